/*
 * Builds the player page's toolbar and hands each gesture to its callback, which is looked up only
 * at the moment of the click, so the page may wire or replace the callbacks at any time after
 * construction. The setters push state in without notification, so showing a state never fires a
 * callback back out. Every control starts disabled because no callback is set yet; the page must
 * call updateEnablement after wiring them, and updateTexts again when the language changes.
 */
#include "ui/player/PlayerToolbar.h"

#include "platform/Text.h"
#include "ui/common/CueLookAndFeel.h"
#include "ui/common/Placement.h"

namespace cue
{
namespace
{
    // Calling an empty std::function throws, so every gesture passes through this guard, and a
    // control without a callback does nothing.
    void call (const std::function<void()>& f)
    {
        if (f)
            f();
    }

    // Leaves the button alone when it already shows the state, and changes it without
    // notification, so a state that came from the model fires no callback.
    void setToggle (juce::Button& b, bool on)
    {
        if (b.getToggleState() != on)
            b.setToggleState (on, juce::dontSendNotification);
    }
} // namespace

PlayerToolbar::PlayerToolbar()
{
    // The toolbar itself takes no clicks while its children still do, so a press between the
    // controls reaches the component below.
    setInterceptsMouseClicks (false, true);

    // Shared setup of the four glyph buttons: the text they draw, its size, and adding them as
    // children.
    const auto glyph = [this] (GlyphButton& b, const juce::String& text, float size) {
        b.glyph = text;
        b.fontSize = size;
        addAndMakeVisible (b);
    };
    glyph (addButton, "+", 24.0f);
    glyph (removeButton, CUE_TEXT ("−"), 24.0f);
    glyph (moveUpButton, CUE_TEXT ("↑"), 21.0f);
    glyph (moveDownButton, CUE_TEXT ("↓"), 21.0f);
    // The callbacks are read when the button is clicked, not when the lambda is made, so assigning
    // onAdd and the rest later still takes effect.
    addButton.onClick = [this] { call (onAdd); };
    removeButton.onClick = [this] { call (onRemove); };
    moveUpButton.onClick = [this] { call (onMoveUp); };
    moveDownButton.onClick = [this] { call (onMoveDown); };

    modeButton.setColour (juce::TextButton::textColourOffId, juce::Colour (palette::text));
    modeButton.onClick = [this] { call (onMode); };
    addAndMakeVisible (modeButton);

    // Pairs each toggle with the address of its callback member, so one loop wires all four the
    // same way.
    const std::pair<IconToggleButton*, std::function<void (bool)>*> toggles[] = {
        { &moveNextToggle, &onMoveNext }, { &duckToggle, &onDucking }, { &repeatToggle, &onRepeat }, { &toneToggle, &onTone }
    };
    for (const auto& [toggle, callback] : toggles)
    {
        // Captures pointers rather than the callbacks themselves, so the callback is looked up at
        // click time; it receives the toggle state read at the moment of the click.
        toggle->onClick = [toggle = toggle, callback = callback] {
            if (*callback)
                (*callback) (toggle->getToggleState());
        };
        addAndMakeVisible (*toggle);
    }

    masterLabel.setText ("MASTER", juce::dontSendNotification);
    masterLabel.setFont (uiFont (11.0f, true));
    masterLabel.setColour (juce::Label::textColourId, juce::Colour (palette::mutedText));
    masterLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (masterLabel);

    // Runs from -60 to 0 dB in 0.1 dB steps; the skew puts -18 dB at the middle of the travel, so
    // the top 18 dB get half of it.
    masterSlider.setRange (-60.0, 0.0, 0.1);
    masterSlider.setSkewFactorFromMidPoint (-18.0);
    masterSlider.setTextValueSuffix (" dB");
    masterSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 62, 22);
    masterSlider.wheelStep = 0.1;
    masterSlider.shiftWheelStep = 1.0;
    // Fires on the operator's moves only; setMasterGainDb sets the value without notification, so
    // the model's own value does not come back through onMasterGain.
    masterSlider.onValueChange = [this] {
        if (onMasterGain)
            onMasterGain (masterSlider.getValue());
    };
    addAndMakeVisible (masterSlider);
    addAndMakeVisible (masterMeter);

    countLabel.setFont (uiFont (12.0f));
    countLabel.setColour (juce::Label::textColourId, juce::Colour (palette::mutedText));
    countLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (countLabel);

    // The window's keys belong to the window, not to these buttons.
    for (auto* c : std::initializer_list<juce::Component*> { &addButton, &removeButton, &moveUpButton, &moveDownButton,
                                                             &modeButton, &moveNextToggle, &duckToggle, &repeatToggle,
                                                             &toneToggle })
        c->setWantsKeyboardFocus (false);

    // Both run once here: with every callback still empty, updateEnablement disables all controls
    // until the page wires them and calls it again.
    updateTexts();
    updateEnablement();
}

void PlayerToolbar::updateTexts()
{
    addButton.setTooltip (CUE_TR ("Přidat skladby do seznamu."));
    removeButton.setTooltip (CUE_TR ("Odebrat vybranou skladbu (nebo Delete)."));
    moveUpButton.setTooltip (CUE_TR ("Posunout skladbu nahoru."));
    moveDownButton.setTooltip (CUE_TR ("Posunout skladbu dolů."));
    modeButton.setTooltip (CUE_TR ("CUE MANUAL: GO spustí / GO ukončí. CUE AUTO: GO = crossfade na další. REGULAR PLAYER: "
                                   "přehrává skladby po sobě automaticky (auto-GO na konci / T-fade out)."));
    moveNextToggle.setTooltip (CUE_TR ("Move next auto (jen CUE MANUAL): po spuštění cue posune výběr na další. Vypnuto = "
                                       "zůstává na téže cue (GO spustí, GO zastaví, GO zas spustí – ideální na jingle dokola)."));
    duckToggle.setTooltip (CUE_TR ("Ducking (voiceover) – zapnout/vypnout. Klíčuje i z jinglů; podrobné nastavení v "
                                   "Nastavení → Ducking."));
    repeatToggle.setTooltip (CUE_TR ("Opakovat vše – po poslední skladbě pokračovat zase od první (CUE AUTO / Regular player)."));
    toneToggle.setTooltip (CUE_TR ("Referenční tón 1 kHz (−18 dBFS) pro nastavení úrovně do pultu. Obchází fader i ducking."));
    masterSlider.setTooltip (CUE_TR ("Master hlasitost (−60…0 dB), jen stahuje výstup."));
}

void PlayerToolbar::updateEnablement()
{
    // A control counts as usable exactly when its callback is set; an empty std::function compares
    // equal to nullptr.
    addButton.setEnabled (onAdd != nullptr);
    removeButton.setEnabled (onRemove != nullptr);
    moveUpButton.setEnabled (onMoveUp != nullptr);
    moveDownButton.setEnabled (onMoveDown != nullptr);
    modeButton.setEnabled (onMode != nullptr);
    moveNextToggle.setEnabled (onMoveNext != nullptr);
    duckToggle.setEnabled (onDucking != nullptr);
    repeatToggle.setEnabled (onRepeat != nullptr);
    toneToggle.setEnabled (onTone != nullptr);
    masterSlider.setEnabled (onMasterGain != nullptr);
}

void PlayerToolbar::place (const Layout& l)
{
    placePanel (*this, { { &addButton, l.addButton },         { &removeButton, l.removeButton },
                         { &moveUpButton, l.moveUpButton },   { &moveDownButton, l.moveDownButton },
                         { &modeButton, l.modeButton },       { &moveNextToggle, l.moveNextToggle },
                         { &duckToggle, l.duckToggle },       { &repeatToggle, l.repeatToggle },
                         { &toneToggle, l.toneToggle },       { &masterLabel, l.masterLabel },
                         { &masterSlider, l.masterSlider },   { &masterMeter, l.masterMeter },
                         { &countLabel, l.countLabel } });
}

void PlayerToolbar::setModeLook (const juce::String& text, juce::Colour buttonColour)
{
    modeButton.setButtonText (text);
    modeButton.setColour (juce::TextButton::buttonColourId, buttonColour);
}

void PlayerToolbar::setCountText (const juce::String& text) { countLabel.setText (text, juce::dontSendNotification); }
void PlayerToolbar::setMoveNext (bool on)                   { setToggle (moveNextToggle, on); }
void PlayerToolbar::setDucking (bool on)                    { setToggle (duckToggle, on); }
void PlayerToolbar::setRepeat (bool on)                     { setToggle (repeatToggle, on); }
void PlayerToolbar::setTone (bool on)                       { setToggle (toneToggle, on); }
void PlayerToolbar::setMasterGainDb (double db)             { masterSlider.setValue (db, juce::dontSendNotification); }

void PlayerToolbar::pushMeterPeaks (float left, float right)
{
    // Repaints only when pushPeaks returns true, not on every tick.
    if (masterMeter.pushPeaks (left, right))
        masterMeter.repaint();
}
} // namespace cue
