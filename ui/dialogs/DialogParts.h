#pragma once

#include "ui/common/CueLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The pieces every dialog content of the program shares: the dark surface, the title
// label, the read-only body, the button styles and the one way a dialog is launched.
// Message thread only.

namespace cue::dialogs
{
enum class ButtonStyle
{
    accent,          // blue face, black text
    accentWhiteText, // blue face, white text
    danger,          // red face, white text: the action destroys something
    neutral,         // the surface a little brighter, light text
    linkLike         // no face, blue text
};

/** The face and text colours of a style. */
struct ButtonColours
{
    juce::Colour background, text;
};
ButtonColours buttonColours (ButtonStyle);

void styleButton (juce::TextButton&, ButtonStyle);

/** The bold light title of a dialog. */
void styleTitle (juce::Label&, const juce::String& text, float fontHeight);

/** The muted, read-only, word-wrapped body text without caret, face or rim. */
void styleBody (juce::TextEditor&, const juce::String& text, float fontHeight, bool scrollBarsShown);

/** One labelled slider of a settings dialog: what the slider offers and shows. */
struct SliderRowSpec
{
    juce::String label;   ///< translated
    double minimum = 0.0;
    double maximum = 1.0;
    double step = 0.0;
    juce::String suffix;  ///< after the number in the text box
    int decimals = -1;    ///< decimals shown; -1 leaves the slider's own choice
};

/** The muted bold caption of a row or section. */
void styleCaption (juce::Label&, const juce::String& text, float fontHeight);

/** A horizontal slider with an editable text box on its right, set up from the row.
    Text typed into the box that holds no finite number at its start ("nan", "inf",
    "1e999", letters) leaves the value as it is; a number outside the range is taken
    to the nearer end. */
void setUpSliderRow (juce::Slider&, const SliderRowSpec& row, int textBoxWidth, int textBoxHeight);

/** The value typed text asks for: the number at its start (the suffix already taken
    off by the slider), or the current value when it holds no finite number. */
double sliderValueFromText (const juce::String& text, double currentValue);

/** A component that fills its whole area with the dark surface. */
class DialogContent : public juce::Component
{
public:
    void paint (juce::Graphics&) override;
};

/** Whether the Escape key closes a dialog (the title bar's close button always does). */
enum class EscapeKey
{
    closes,
    ignored
};

/** Shows the content in a new asynchronous modal dialog window that owns it and
    deletes itself and the content when dismissed; returns at once. Escape (unless
    ignored) and the title bar's close button dismiss the window without telling the
    content. When it closes, the keyboard goes back to the component that had it before
    (unless another dialog is up by then). The window is returned for an owner that
    must close it before something the content refers to goes away. */
juce::DialogWindow* launchDialog (const juce::String& title, std::unique_ptr<juce::Component> content, bool resizable,
                                  EscapeKey escape = EscapeKey::closes);
} // namespace cue::dialogs
