// The interface language in the real main window: the choice at start-up, the language
// menu through a real X server, the texts after a switch, and every language's texts
// fitting their controls at the window's small, default and large sizes.

#include "app/MainWindow.h"
#include "app/language/LanguageState.h"
#include "model/AppSettings.h"
#include "platform/Text.h"
#include "support/Artifacts.h"
#include "support/DialogTestKit.h"
#include "support/MessagePump.h"
#include "support/PrivateXServerRun.h"
#include "support/WindowTest.h"
#include "support/XTestInput.h"
#include "ui/common/CueLookAndFeel.h"

#include <gtest/gtest.h>

#include <optional>

namespace cue
{
namespace
{
    // The marker the menu test hands to test::ranOnPrivateXServer before it clicks through a
    // separate X server.
    constexpr const char* menuChildMarker = "FERROLIN_LANGUAGE_MENU_CHILD";
    // Upper bound in milliseconds passed to every pumpUntil and clickThroughServer call in this
    // file.
    constexpr int patientMs = 20000;

    juce::Button* findButton (juce::Component& root, const juce::String& text)
    {
        return test::findByText<juce::Button> (root, text);
    }

    juce::Label* findLabel (juce::Component& root, const juce::String& text)
    {
        return test::findByText<juce::Label> (root, text);
    }

    /** A window of the program with the system's language and the settings file as given. */
    class LanguageWindowTest : public test::WindowTest
    {
    protected:
        // Closing the window stops it listening; the next test starts in Czech again
        // (CzechBetweenTests).
        void TearDown() override
        {
            WindowTest::TearDown();
            window.reset();
        }

        // All settings reads and writes in these tests go to this one file under the test's config
        // home.
        juce::File settingsFile() const { return configHome().getChildFile ("Ferrolin/app.xml"); }

        /** The system's language as a locale ("de_AT.UTF-8"), the only variable set. */
        void setSystemLocale (const std::string& locale)
        {
            // These three variables take precedence over LANG in the usual locale lookup. Each is
            // cleared so that a value left by the host or an earlier case cannot decide the
            // language instead of LANG.
            for (auto* name : { "LANGUAGE", "LC_ALL", "LC_MESSAGES" })
                env.unset (name);
            env.set ("LANG", locale);
        }

        /** A settings file with this "lang" value, or none. */
        void setStoredLanguage (const std::optional<juce::String>& lang)
        {
            // The old file is always deleted first, so passing nullopt leaves no settings file at
            // all.
            settingsFile().deleteFile();
            if (! lang)
                return;
            settingsFile().getParentDirectory().createDirectory();
            // The value is inserted into the attribute exactly as given, so it is expected to be a
            // plain code without quotes or ampersands.
            ASSERT_TRUE (settingsFile().replaceWithText ("<FerrolinApp lang=\"" + *lang + "\"/>"));
        }

        MainComponent& open()
        {
            // A previous window is released only after the new one is built. The tests therefore
            // call window.reset() before opening again, so the old window is gone first.
            window = std::make_unique<MainWindow>();
            return *window->getMainComponent();
        }

        juce::String storedLanguage() const
        {
            // A missing or unparsable file gives "(no file)" and a root without lang gives
            // "(none)", so neither case can be mistaken for a stored code.
            const auto xml = juce::XmlDocument::parse (settingsFile());
            return xml != nullptr ? xml->getStringAttribute ("lang", "(none)") : juce::String ("(no file)");
        }

        // Owned by the fixture, so TearDown and the tests can close the window at a chosen moment.
        std::unique_ptr<MainWindow> window;
    };

    //==============================================================================
    /** Why a text does not show whole in its control, drawn as the look and feel draws
        it; nothing when it does. A text fits when every character is laid out (no
        ellipsis, nothing dropped) inside the text area, squeezed no further than the
        drawing allows. */
    std::optional<juce::String> textOverflow (const juce::String& text, const juce::Font& font,
                                              juce::Rectangle<float> area, juce::Justification justification,
                                              int maximumLines, float minimumHorizontalScale)
    {
        // Blank text counts as fitting, since there is nothing to cut.
        if (text.trim().isEmpty())
            return std::nullopt;

        juce::GlyphArrangement glyphs;
        // Lays the text out as the drawing does: wrapped to at most maximumLines and squeezed
        // horizontally no further than minimumHorizontalScale. When the text still does not fit,
        // the layout ends in an ellipsis or drops characters.
        glyphs.addFittedText (font, text, area.getX(), area.getY(), area.getWidth(), area.getHeight(), justification,
                              maximumLines, minimumHorizontalScale);

        // Whitespace is left out of both strings because wrapping turns spaces into line breaks.
        // "Einstellungen und Optionen" laid out on two lines still compares as
        // "EinstellungenundOptionen".
        juce::String laidOut;
        for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
            if (! glyphs.getGlyph (i).isWhitespace())
                laidOut += juce::String::charToString (glyphs.getGlyph (i).getCharacter());
        const auto wanted = text.removeCharacters (" \t\r\n");
        // Any ellipsis glyph or missing character makes the two strings differ.
        if (laidOut != wanted)
            return "cut to \"" + laidOut + "\"";

        // The box spans all glyphs (-1 runs to the end) including whitespace. The half-pixel slack
        // lets glyphs that touch the edge only by float rounding still count as inside.
        const auto box = glyphs.getBoundingBox (0, -1, true);
        if (! area.expanded (0.5f).contains (box))
            return "laid out over " + box.toString() + " in " + area.toString();
        return std::nullopt;
    }

    std::optional<juce::String> overflowOf (juce::TextButton& b)
    {
        // As the framework's drawButtonText lays out a button's text.
        auto& lf = b.getLookAndFeel();
        const auto font = lf.getTextButtonFont (b, b.getHeight());
        // The vertical inset is 30% of the height, capped at 4. A 30-pixel button gives
        // proportionOfHeight 9, so the inset is 4.
        const int yIndent = juce::jmin (4, b.proportionOfHeight (0.3f));
        const int cornerSize = juce::jmin (b.getHeight(), b.getWidth()) / 2;
        const int fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
        // With cornerSize 15 (a 30-pixel-high button), each side indent is at most 2 + 15 / 2 = 9,
        // or 2 + 15 / 4 = 5 on a side connected to another button, and never more than 60% of the
        // font height.
        const int leftIndent = juce::jmin (fontHeight, 2 + cornerSize / (b.isConnectedOnLeft() ? 4 : 2));
        const int rightIndent = juce::jmin (fontHeight, 2 + cornerSize / (b.isConnectedOnRight() ? 4 : 2));
        // The usable height for a 30-pixel button is 30 - 2 * 4 = 22.
        const juce::Rectangle<int> area (leftIndent, yIndent, b.getWidth() - leftIndent - rightIndent,
                                         b.getHeight() - yIndent * 2);
        // Indents wider than the button leave no room. That is reported as an overflow instead of
        // being passed to the layout.
        if (area.getWidth() <= 0)
            return juce::String ("no room at all");
        // Buttons get at most two lines and 0 as the minimum horizontal scale.
        return textOverflow (b.getButtonText(), font, area.toFloat(), juce::Justification::centred, 2, 0.0f);
    }

    std::optional<juce::String> overflowOf (juce::Label& label)
    {
        // As the framework's drawLabel lays out a label's text.
        if (label.isBeingEdited())
            return std::nullopt;
        auto& lf = label.getLookAndFeel();
        const auto font = lf.getLabelFont (label);
        const auto area = lf.getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
        // As many whole lines as the height holds, at least one: an area 30 high with a 12-pixel
        // font allows 2 lines, and anything lower than one font height still allows 1.
        const int lines = juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight()));
        return textOverflow (label.getText(), font, area.toFloat(), label.getJustificationType(), lines,
                             label.getMinimumHorizontalScale());
    }

    /** Every showing text button and label inside root whose text does not fit. */
    void collectOverflows (juce::Component& root, juce::StringArray& found)
    {
        for (auto* child : root.getChildren())
        {
            // Hidden and zero-size components are skipped together with their children, since none
            // of them can be seen.
            if (! child->isShowing() || child->getBounds().isEmpty())
                continue;
            std::optional<juce::String> problem;
            juce::String text;
            // Components other than text buttons and labels are not measured themselves, but their
            // children are still searched.
            if (auto* b = dynamic_cast<juce::TextButton*> (child))
            {
                problem = overflowOf (*b);
                text = b->getButtonText();
            }
            else if (auto* l = dynamic_cast<juce::Label*> (child))
            {
                problem = overflowOf (*l);
                text = l->getText();
            }
            if (problem)
                found.add ("\"" + text + "\" (" + juce::String (child->getWidth()) + " x "
                           + juce::String (child->getHeight()) + "): " + *problem);
            collectOverflows (*child, found);
        }
    }
} // namespace

//==============================================================================
TEST_F (LanguageWindowTest, StartsInTheStoredLanguageElseTheSystemsElseEnglish)
{
    struct Case
    {
        const char* what;
        std::string systemLocale;
        std::optional<juce::String> stored;
        const char* code;
        const char* fileButton;
    };
    // A stored value wins over the system. "CS" is no code, so it gives English instead of falling
    // through to the Czech system. A file without lang falls back to the system's German.
    // "de_AT.UTF-8" keeps only its "de".
    const Case cases[] = {
        { "an Austrian German system, no settings", "de_AT.UTF-8", std::nullopt, "de", "Datei" },
        { "a Slovak system, no settings", "sk_SK.UTF-8", std::nullopt, "en", "File" },
        { "a system without a language", "C.UTF-8", std::nullopt, "en", "File" },
        { "a Czech system", "cs_CZ.UTF-8", std::nullopt, "cs", "Soubor" },
        { "\"CS\" in capitals is no code", "cs_CZ.UTF-8", juce::String ("CS"), "en", "File" },
        { "the stored language over the system's", "de_DE.UTF-8", juce::String ("pl"), "pl", nullptr },
        { "a settings file without a language", "de_DE.UTF-8", juce::String(), "de", "Datei" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        setSystemLocale (c.systemLocale);
        // An empty stored value stands for a settings file that exists but has no lang attribute.
        // It is written by hand because setStoredLanguage would write lang="".
        if (c.stored && c.stored->isEmpty())
        {
            settingsFile().getParentDirectory().createDirectory();
            ASSERT_TRUE (settingsFile().replaceWithText ("<FerrolinApp mode=\"manual\"/>"));
        }
        else
        {
            ASSERT_NO_FATAL_FAILURE (setStoredLanguage (c.stored));
        }

        auto& content = open();
        EXPECT_EQ (LanguageState::instance().code, c.code);
        // The language button shows the current code in capitals: "de" gives "DE".
        EXPECT_NE (findButton (content, juce::String (c.code).toUpperCase()), nullptr) << "the language button";
        if (c.fileButton != nullptr)
        {
            EXPECT_NE (findButton (content, CUE_TEXT (c.fileButton)), nullptr);
        }
        // Every text of the window went through the table that was installed.
        EXPECT_NE (findButton (content, juce::translate ("Settings")), nullptr);
        // The count label is "0" plus the translated key, e.g. "0 tracks" in English. It matches
        // only if the key's leading space survives translation.
        EXPECT_NE (findLabel (content, "0" + CUE_TR (" skladeb")), nullptr) << "the count with its space";
        EXPECT_NE (findButton (content, content.getRemote().statusLook().text), nullptr) << "the remote status";
        // Each case closes its window, so the next case opens with its own LANG and settings file.
        window.reset();
    }
}

TEST_F (LanguageWindowTest, ASwitchRewritesTheWindowButLeavesThePageButtonUntilThePageChanges)
{
    setSystemLocale ("cs_CZ.UTF-8");
    auto& content = open();
    // The jingle page is opened before the switch so the test can show that its page button keeps
    // "JINGLY" until the page changes.
    content.showJinglePage (true);
    ASSERT_NE (findButton (content, "JINGLY"), nullptr);

    int changes = 0;
    // The window's own listener is wrapped so that the switch is counted while the texts are still
    // applied.
    auto applyTexts = LanguageState::instance().onChange;
    ASSERT_TRUE (applyTexts != nullptr) << "the window listens";
    LanguageState::instance().onChange = [&] {
        ++changes;
        applyTexts();
    };

    LanguageState::setLanguage ("de");
    EXPECT_EQ (changes, 1);
    // The plain listener goes back at once, so no lambda capturing the local counter stays
    // installed.
    LanguageState::instance().onChange = applyTexts;

    EXPECT_NE (findButton (content, "Datei"), nullptr);
    EXPECT_NE (findButton (content, "Einstellungen"), nullptr);
    EXPECT_NE (findButton (content, "DE"), nullptr);
    EXPECT_NE (findButton (content, CUE_TR ("+ Přidat jingle")), nullptr) << "the jingle page's own texts";
    EXPECT_NE (CUE_TR ("+ Přidat jingle"), CUE_TEXT ("+ Přidat jingle"));
    EXPECT_NE (findButton (content, "JINGLY"), nullptr) << "the page button keeps its text";
    EXPECT_EQ (findButton (content, "JINGLES"), nullptr);
    EXPECT_NE (findButton (content, "GO"), nullptr);
    EXPECT_NE (findButton (content, "STOP"), nullptr);

    // Tooltips follow at once.
    auto* language = findButton (content, "DE");
    ASSERT_NE (language, nullptr);
    EXPECT_EQ (language->getTooltip(), CUE_TR ("Jazyk / Language"));
    // The GO tooltip is checked only to differ from its Czech source text.
    EXPECT_NE (findButton (content, "GO")->getTooltip(), CUE_TEXT ("Spustí další skladbu. Klávesa: mezerník."));

    content.showJinglePage (false);
    content.showJinglePage (true);
    EXPECT_NE (findButton (content, "JINGLES"), nullptr) << "the next page switch translates it";

    content.showJinglePage (false);
    EXPECT_NE (findButton (content, "CUE AUTO"), nullptr) << "the mode names stay";
    EXPECT_NE (findLabel (content, "MASTER"), nullptr);
    // In German the count label reads "0 Titel": "0" followed by the table's text for " skladeb".
    EXPECT_NE (findLabel (content, "0 Titel"), nullptr);

    // Back in Czech: every text as written.
    LanguageState::setLanguage ("cs");
    // Czech is the language the keys are written in, so each expected text is the key itself.
    for (const auto* text : { "Soubor", "Nastavení", "O aplikaci", "CS" })
        EXPECT_NE (findButton (content, CUE_TEXT (text)), nullptr) << text;
    EXPECT_NE (findLabel (content, CUE_TEXT ("0 skladeb")), nullptr);
}

TEST_F (LanguageWindowTest, TheLanguageMenuSwitchesAndTheChoiceComesBackAfterARestart)
{
    // The menu is a window of its own and the pointer the server's: the test runs on a
    // server of its own.
    if (test::ranOnPrivateXServer (menuChildMarker))
        return;

    test::XTestInput input;
    ASSERT_TRUE (input.isAvailable());
    // The system says German through LANGUAGE and no settings file exists, so the first window
    // opens in German with a "DE" button.
    env.set ("LANGUAGE", "de");
    ASSERT_NO_FATAL_FAILURE (setStoredLanguage (std::nullopt));

    // Opens the menu from the button labelled buttonText and clicks the item-th of the seven
    // entries. item is one-based like the menu IDs, so item 2 expects supportedLanguageCodes()[1].
    const auto choose = [&] (MainComponent& content, const juce::String& buttonText, int item) {
        const auto wanted = supportedLanguageCodes()[item - 1];
        auto* button = findButton (content, buttonText);
        ASSERT_NE (button, nullptr) << buttonText;
        ASSERT_TRUE (button->isEnabled());
        ASSERT_TRUE (test::clickThroughServer (input, *button, patientMs));
        juce::Component* menu = nullptr;
        // The menu appears as a window of its own, so it is searched for until it shows up.
        ASSERT_TRUE (test::pumpUntil ([&] { return (menu = test::findPopupMenu (*window)) != nullptr; }, patientMs));
        const auto items = test::popupMenuItems (*menu);
        ASSERT_EQ (items.size(), 7u) << "the seven languages";
        ASSERT_TRUE (test::clickThroughServer (input, *items[(size_t) item - 1], patientMs));
        // Wait for what the operator sees change. (Polling the menu's window right after
        // the click has been seen to lose the click under Xvfb.)
        ASSERT_TRUE (test::pumpUntil ([&] { return LanguageState::instance().code == wanted; }, patientMs)) << wanted;
        // Waiting for the menu to close as well keeps the next choose call from finding the old
        // popup.
        ASSERT_TRUE (test::pumpUntil ([&] { return test::findPopupMenu (*window) == nullptr; }, patientMs));
    };

    {
        auto& content = open();
        // The window has the keyboard: a menu of a program in the background closes at once.
        ASSERT_TRUE (test::pumpUntil ([&] { return window->getPeer() != nullptr && window->getPeer()->isFocused(); }, patientMs));
        EXPECT_EQ (LanguageState::instance().code, "de");

        int changes = 0;
        auto applyTexts = LanguageState::instance().onChange;
        LanguageState::instance().onChange = [&] {
            ++changes;
            applyTexts();
        };

        // An ASSERT inside the lambda only leaves the lambda. Each call is therefore wrapped in
        // ASSERT_NO_FATAL_FAILURE, so a failed step stops the test.
        ASSERT_NO_FATAL_FAILURE (choose (content, "DE", 2)); // English
        EXPECT_EQ (changes, 1) << "one switch, one change";
        EXPECT_EQ (LanguageState::instance().code, "en");
        EXPECT_NE (findButton (content, "EN"), nullptr);
        EXPECT_NE (findButton (content, "File"), nullptr);
        // The choice is written to the settings file while the window is still open, not when it
        // closes.
        EXPECT_EQ (storedLanguage(), "en");

        ASSERT_NO_FATAL_FAILURE (choose (content, "EN", 1)); // Czech
        EXPECT_EQ (changes, 2);
        for (const auto* text : { "Soubor", "Nastavení", "O aplikaci", "CS" })
            EXPECT_NE (findButton (content, CUE_TEXT (text)), nullptr) << text;
        EXPECT_EQ (storedLanguage(), "cs");
        // The plain listener is restored before the window closes, so the wrapper with its local
        // counter does not remain.
        LanguageState::instance().onChange = applyTexts;
    }

    // The next start takes the saved choice, not the system's German.
    window.reset();
    EXPECT_TRUE (LanguageState::instance().onChange == nullptr) << "the window stopped listening";
    auto& content = open();
    // Czech comes from the settings file written by the last choice, even though LANGUAGE still
    // says German.
    EXPECT_EQ (LanguageState::instance().code, "cs");
    EXPECT_NE (findButton (content, "Soubor"), nullptr);
}

TEST (TextFit, SeesATextThatTheDrawingWouldCut)
{
    // The program's own look and feel supplies the fonts, so each control is measured as the
    // window draws it. Each control is detached from it again before going out of scope.
    CueLookAndFeel lookAndFeel;
    struct Case
    {
        const char* text;
        int width;
        bool fits;
    };
    // Widths are for buttons 30 pixels high. The same long text fails in 82 pixels but fits in
    // 400, and the empty text fits even in 10 because blank text is never measured.
    const Case buttons[] = {
        { "Datei", 74, true },
        { "Einstellungen", 82, true },                  // squeezed, as far as the drawing allows
        { "Einstellungen und Optionen", 82, true },     // two smaller lines, as the drawing wraps it
        { "Einstellungen und weitere Optionen des Programms", 82, false }, // cut even on two lines
        { "Einstellungen und weitere Optionen des Programms", 400, true },
        { "", 10, true },
    };
    for (const auto& c : buttons)
    {
        juce::TextButton b (c.text);
        b.setLookAndFeel (&lookAndFeel);
        b.setSize (c.width, 30);
        EXPECT_EQ (! overflowOf (b).has_value(), c.fits) << c.text << " in " << c.width;
        b.setLookAndFeel (nullptr);
    }

    // At 86 x 32 with a 12-point font the label holds "0 Titel"; at 20 wide the drawing shortens
    // it.
    juce::Label label ({}, "0 Titel");
    label.setLookAndFeel (&lookAndFeel);
    label.setFont (uiFont (12.0f));
    label.setSize (86, 32);
    EXPECT_FALSE (overflowOf (label).has_value());
    label.setSize (20, 32);
    EXPECT_TRUE (overflowOf (label).has_value()) << "cut to an ellipsis";
    label.setLookAndFeel (nullptr);
}

TEST_F (LanguageWindowTest, EveryLanguagesTextsFitTheirControlsAtEverySize)
{
    setSystemLocale ("cs_CZ.UTF-8");
    auto& content = open();
    // collectOverflows skips components that are not showing, so the window must be on screen
    // before any measuring.
    ASSERT_TRUE (test::pumpUntil ([&] { return window->isShowing(); }, patientMs));

    // The minimum window size, a middle size and a large one. Only the middle size also saves a
    // picture.
    const juce::Point<int> sizes[] = { { MainWindow::minimumWidth, MainWindow::minimumHeight }, { 1160, 680 }, { 1600, 900 } };
    // Seven languages times two pages times three sizes give 42 layouts, each checked for every
    // text button and label.
    for (const auto& code : supportedLanguageCodes())
    {
        LanguageState::setLanguage (code);
        for (const bool jingles : { false, true })
        {
            content.showJinglePage (jingles);
            for (const auto& size : sizes)
            {
                window->setSize (size.x, size.y);
                // The content has to take the window's full width; otherwise the layout measured
                // would not be the size asked for.
                ASSERT_EQ (content.getWidth(), size.x);
                // Messages are pumped so the resize and the layout settle before measuring.
                test::pumpMessages (20);

                juce::StringArray overflows;
                collectOverflows (content, overflows);
                EXPECT_TRUE (overflows.isEmpty()) << code << (jingles ? " jingle page " : " player page ") << size.x
                                                  << " x " << size.y << ":\n" << overflows.joinIntoString ("\n");

                if (size.x == 1160)
                {
                    // Extra pumping before the picture is saved.
                    test::pumpMessages (100);
                    EXPECT_TRUE (test::saveArtifactPicture (*window, "language-" + code + (jingles ? "-jingles" : "")
                                                                         + ".png"));
                }
            }
        }
        // Each language returns to the player page, so the next one starts from the same page as
        // the first.
        content.showJinglePage (false);
    }
}
} // namespace cue
