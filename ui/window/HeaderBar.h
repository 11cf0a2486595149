#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace cue
{
/** The window's header: the logo, the title, the File, Settings and About buttons, the
    page switch, the remote address, the language and the window's own buttons. It
    knows no model: texts and states go in through the setters, gestures come out
    through the callbacks. A button whose callback is empty is disabled (its feature
    is not there yet). Presses on its background and on the title fall through to the
    parent, which drags the window by them.

    Message thread only. */
class HeaderBar : public juce::Component
{
public:
    HeaderBar();

    /** Where the parts go, in the parent's coordinates; the bar covers them all. */
    struct Layout
    {
        juce::Rectangle<int> logo, title, fileButton, settingsButton, aboutButton, pageButton, remoteButton,
            languageButton, minimiseButton, maximiseButton, closeButton;
    };
    void place (const Layout& layout);

    /** The page switch's state and text, without notification. */
    void showPage (bool jingles);
    /** The current language's code, shown in capitals. */
    void setLanguageCode (const juce::String& code);
    /** The remote status on its button: the colour every time, the text only when it
        differs from the one shown. */
    void setRemoteStatus (const juce::String& text, juce::Colour colour);

    /** The button texts and tooltips in the current language; the page switch keeps its
        text until the page changes, the language button shows a code. */
    void updateTexts();

    /** Enables each button whose callback is set; called after the callbacks change. */
    void updateEnablement();

    enum class MenuButton
    {
        file,
        settings,
        about,
        language
    };
    /** Shows the menu under its button and returns at once; onResult gets the chosen
        item's id later (0 when the menu was dismissed). */
    void showMenuUnder (MenuButton button, juce::PopupMenu menu, std::function<void (int itemId)> onResult);

    std::function<void()> onFileMenu, onSettingsMenu, onAboutMenu, onRemote, onLanguageMenu;
    std::function<void()> onMinimise, onMaximise, onClose;
    /** The page switch was clicked: true for the jingle page. */
    std::function<void (bool jingles)> onPageChanged;

    void paint (juce::Graphics&) override;

    /** The program's logo (256 x 256), also its icon for the desktop. */
    static juce::Image createLogoImage();

private:
    juce::Image logoImage;
    juce::Rectangle<int> logoBounds;
    juce::Label titleLabel;
    juce::TextButton fileButton, settingsButton, aboutButton;
    juce::TextButton pageButton;
    juce::TextButton remoteButton, languageButton, minimiseButton, maximiseButton, closeButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeaderBar)
};
} // namespace cue
