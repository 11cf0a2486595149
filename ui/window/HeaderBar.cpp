/*
 * Builds the window's header component: a title, a drawn logo, menu buttons, remote and language
 * buttons, a page toggle and window buttons, each wired to an optional std::function the owner
 * sets. A button stays disabled while its callback is empty, so updateEnablement must be called
 * again once the owner has set them; updateTexts re-reads the translated labels and tooltips. The
 * owner positions the children through place with a Layout, which also fixes where paint draws the
 * logo, and mirrors outside state through showPage, setLanguageCode and setRemoteStatus.
 */
#include "ui/window/HeaderBar.h"

#include "platform/Text.h"
#include "ui/common/CueLookAndFeel.h"
#include "ui/common/Placement.h"

namespace cue
{
namespace
{
    // The given opacity replaces the one packed in the ARGB value.
    juce::Colour alpha (juce::uint32 argb, float a) { return juce::Colour (argb).withAlpha (a); }

    /** Runs the callback when one is set. */
    void call (const std::function<void()>& f)
    {
        if (f)
            f();
    }
} // namespace

HeaderBar::HeaderBar()
{
    // Clicks on the bar itself fall through to what lies beneath; its child buttons still receive
    // theirs.
    setInterceptsMouseClicks (false, true);
    // Drawn once here; paint only scales it into logoBounds.
    logoImage = createLogoImage();

    titleLabel.setText ("Ferrolin", juce::dontSendNotification);
    titleLabel.setFont (uiFont (17.0f, true));
    titleLabel.setColour (juce::Label::textColourId, juce::Colour (palette::text));
    // The title ignores the mouse too, so a click on it passes through the header.
    titleLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (titleLabel);

    fileButton.onClick = [this] { call (onFileMenu); };
    settingsButton.onClick = [this] { call (onSettingsMenu); };
    aboutButton.onClick = [this] { call (onAboutMenu); };
    for (auto* b : { &fileButton, &settingsButton, &aboutButton })
        addAndMakeVisible (*b);

    // A transparent background, so the remote state shows only through the text colour
    // setRemoteStatus sets.
    remoteButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0x00000000));
    remoteButton.setColour (juce::TextButton::textColourOffId, juce::Colour (palette::accentBlue));
    remoteButton.onClick = [this] { call (onRemote); };
    addAndMakeVisible (remoteButton);

    languageButton.setColour (juce::TextButton::buttonColourId, alpha (palette::darkSurface, 0.6f));
    languageButton.setColour (juce::TextButton::textColourOffId, juce::Colour (palette::mutedText));
    languageButton.onClick = [this] { call (onLanguageMenu); };
    addAndMakeVisible (languageButton);

    closeButton.setButtonText (CUE_TEXT ("✕"));
    closeButton.setColour (juce::TextButton::buttonColourId, alpha (palette::dangerRed, 0.25f));
    minimiseButton.setButtonText (CUE_TEXT ("–"));
    maximiseButton.setButtonText (CUE_TEXT ("□"));
    for (auto* b : { &minimiseButton, &maximiseButton })
    {
        b->setColour (juce::TextButton::buttonColourId, juce::Colours::white.withAlpha (0.06f));
        b->setColour (juce::TextButton::textColourOffId, juce::Colour (palette::text));
    }
    closeButton.onClick = [this] { call (onClose); };
    minimiseButton.onClick = [this] { call (onMinimise); };
    maximiseButton.onClick = [this] { call (onMaximise); };
    for (auto* b : { &closeButton, &minimiseButton, &maximiseButton })
        addAndMakeVisible (*b);

    pageButton.setButtonText (juce::translate ("PLAYER"));
    // A click flips the toggle itself; onClick then reports the new state, true meaning the
    // jingles page as in showPage.
    pageButton.setClickingTogglesState (true);
    pageButton.setColour (juce::TextButton::buttonColourId, juce::Colour (palette::accentBlue));
    pageButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (palette::amber));
    pageButton.setColour (juce::TextButton::textColourOffId, juce::Colours::black);
    pageButton.setColour (juce::TextButton::textColourOnId, juce::Colours::black);
    pageButton.onClick = [this] {
        if (onPageChanged)
            onPageChanged (pageButton.getToggleState());
    };
    addAndMakeVisible (pageButton);

    // The window's keys belong to the window, not to its header buttons.
    for (auto* b : { &fileButton, &settingsButton, &aboutButton, &remoteButton, &languageButton, &closeButton })
        b->setWantsKeyboardFocus (false);

    // Run last, once every button exists; with no callbacks set yet, updateEnablement leaves all
    // of them disabled.
    updateTexts();
    updateEnablement();
}

void HeaderBar::updateTexts()
{
    fileButton.setButtonText (CUE_TR ("Soubor"));
    settingsButton.setButtonText (juce::translate ("Settings"));
    aboutButton.setButtonText (juce::translate ("About"));

    fileButton.setTooltip (CUE_TR ("Uložit / Uložit jako / Otevřít show (.tambrel)."));
    settingsButton.setTooltip (CUE_TR ("VST3 na masteru, Audio výstup, fade in/out, klávesové zkratky, vzdálené ovládání."));
    aboutButton.setTooltip (CUE_TR ("O programu, licence a poznámky k vydání."));
    remoteButton.setTooltip (CUE_TR ("Adresa vzdáleného ovládání. Klikněte pro QR kód a nastavení."));
    languageButton.setTooltip (CUE_TR ("Jazyk / Language"));
    pageButton.setTooltip (CUE_TR ("Přepnout mezi hlavním přehrávačem a jingly — GO/STOP i zkratky patří zobrazené stránce"));
}

void HeaderBar::updateEnablement()
{
    // Pairs each button with the callback it runs, so its enablement follows whether that callback
    // is set.
    const std::pair<juce::Button*, const std::function<void()>*> buttons[] = {
        { &fileButton, &onFileMenu },   { &settingsButton, &onSettingsMenu }, { &aboutButton, &onAboutMenu },
        { &remoteButton, &onRemote },   { &languageButton, &onLanguageMenu }, { &minimiseButton, &onMinimise },
        { &maximiseButton, &onMaximise }, { &closeButton, &onClose },
    };
    for (const auto& [button, callback] : buttons)
        button->setEnabled (*callback != nullptr);
    pageButton.setEnabled (onPageChanged != nullptr);
}

void HeaderBar::showMenuUnder (MenuButton which, juce::PopupMenu menu, std::function<void (int)> onResult)
{
    // Any value other than file, settings or about opens under the language button.
    auto& button = which == MenuButton::file       ? fileButton
                   : which == MenuButton::settings ? settingsButton
                   : which == MenuButton::about    ? aboutButton
                                                   : languageButton;
    // Returns at once; onResult runs later with the chosen item id, 0 when the menu is dismissed.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&button), std::move (onResult));
}

void HeaderBar::place (const Layout& l)
{
    // The logo rectangle goes to placePanel too, and the origin it returns is subtracted from that
    // rectangle for paint.
    const auto origin = placePanel (*this,
                                    { { &titleLabel, l.title },         { &fileButton, l.fileButton },
                                      { &settingsButton, l.settingsButton }, { &aboutButton, l.aboutButton },
                                      { &pageButton, l.pageButton },     { &remoteButton, l.remoteButton },
                                      { &languageButton, l.languageButton }, { &minimiseButton, l.minimiseButton },
                                      { &maximiseButton, l.maximiseButton }, { &closeButton, l.closeButton } },
                                    l.logo);
    // An empty logo rectangle clears logoBounds, so paint skips the logo.
    logoBounds = l.logo.isEmpty() ? juce::Rectangle<int>() : l.logo - origin;
    repaint();
}

void HeaderBar::showPage (bool jingles)
{
    // dontSendNotification keeps this from calling onPageChanged back while the owner mirrors its
    // own state.
    pageButton.setToggleState (jingles, juce::dontSendNotification);
    pageButton.setButtonText (jingles ? juce::translate ("JINGLY") : juce::translate ("PLAYER"));
}

void HeaderBar::setLanguageCode (const juce::String& code)
{
    languageButton.setButtonText (code.toUpperCase());
}

void HeaderBar::setRemoteStatus (const juce::String& text, juce::Colour colour)
{
    remoteButton.setColour (juce::TextButton::textColourOffId, colour);
    if (remoteButton.getButtonText() != text)
        remoteButton.setButtonText (text);
}

void HeaderBar::paint (juce::Graphics& g)
{
    // Nothing is drawn until place has given a non-empty logo rectangle.
    if (logoImage.isValid() && ! logoBounds.isEmpty())
    {
        g.setColour (juce::Colour (0xffedeff3));
        g.fillRoundedRectangle (logoBounds.toFloat(), 5.0f);
        g.drawImage (logoImage, logoBounds.reduced (1).toFloat(), juce::RectanglePlacement::centred);
    }
}

juce::Image HeaderBar::createLogoImage()
{
    // A stylised level meter on a light tile.
    juce::Image image (juce::Image::ARGB, 256, 256, true);
    // Drawn on a 256 x 256 transparent image; paint scales it down into the tile.
    juce::Graphics g (image);
    const float heights[] = { 0.35f, 0.7f, 0.5f, 0.9f, 0.6f };
    for (int i = 0; i < 5; ++i)
    {
        const float h = 200.0f * heights[i];
        g.setColour (i == 3 ? juce::Colour (palette::goGreen) : juce::Colour (palette::accentBlue));
        // Bars 32 px wide every 42 px from x 28, all ending at y 228, e.g. the fourth, green bar
        // is 200 x 0.9 = 180 px tall.
        g.fillRoundedRectangle (28.0f + (float) i * 42.0f, 228.0f - h, 32.0f, h, 10.0f);
    }
    return image;
}
} // namespace cue
