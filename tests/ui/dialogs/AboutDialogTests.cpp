// The About box and the licence notices as real windows.

#include "support/DialogTestKit.h"
#include "platform/Text.h"
#include "support/WindowInput.h"
#include "ui/dialogs/AboutDialog.h"
#include "ui/dialogs/NoticesWindow.h"

namespace cue
{
namespace
{
    using namespace cue::test;
    using SafeWindow = juce::Component::SafePointer<juce::DialogWindow>;
} // namespace

// An empty fixture so these tests are grouped under their own suite name on top of DialogTest.
class AboutDialog : public DialogTest
{
};

TEST_F (AboutDialog, ShowsNameVersionAndBodyWithoutLogosOrAsio)
{
    // The version string ends up in the title label, as "Ferrolin 2.4.1".
    showAboutDialog ("2.4.1");
    // A SafePointer becomes null once the window is deleted, which is what waitUntilDeleted
    // watches for.
    SafeWindow window = waitForFrontDialog();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), CUE_TR ("O aplikaci"));
    EXPECT_EQ (window->getWidth(), 520);
    EXPECT_EQ (window->getHeight(), 580);
    EXPECT_FALSE (window->isResizable());

    auto* content = window->getContentComponent();
    ASSERT_NE (content, nullptr);
    auto* title = findFirst<juce::Label> (*content);
    ASSERT_NE (title, nullptr);
    EXPECT_EQ (title->getText(), "Ferrolin 2.4.1");
    // 16 px margins on the 520 px content leave 488 px for each row.
    EXPECT_EQ (title->getBoundsInParent(), juce::Rectangle<int> (16, 16, 488, 28));

    auto* body = findFirst<juce::TextEditor> (*content);
    ASSERT_NE (body, nullptr);
    EXPECT_EQ (body->getText(), aboutBodyText());
    EXPECT_EQ (body->getBoundsInParent(), juce::Rectangle<int> (16, 50, 488, 208));
    EXPECT_TRUE (body->getText().contains (CUE_TR ("Postaveno na frameworku JUCE.")));
    EXPECT_FALSE (body->getText().contains ("ASIO"));

    auto* notices = findByText<juce::TextButton> (*content, CUE_TR ("Licence třetích stran…"));
    auto* close = findByText<juce::TextButton> (*content, CUE_TR ("Zavřít"));
    ASSERT_TRUE (notices != nullptr && close != nullptr);
    EXPECT_EQ (notices->getBoundsInParent(), juce::Rectangle<int> (16, 502, 200, 24));
    EXPECT_EQ (close->getBoundsInParent(), juce::Rectangle<int> (404, 534, 100, 30));

    // No logo artwork in this build: the logo area between the body and the notices
    // button is the plain surface, pixel for pixel.
    const juce::Rectangle<int> logoArea (16, 270, 488, 220);
    const auto snapshot = content->createComponentSnapshot (logoArea, true, 1.0f);
    int otherPixels = 0;
    for (int y = 0; y < snapshot.getHeight(); ++y)
        for (int x = 0; x < snapshot.getWidth(); ++x)
            if (snapshot.getPixelAt (x, y) != juce::Colour (palette::darkSurface))
                ++otherPixels;
    EXPECT_EQ (otherPixels, 0);

    // Clicked through the window's peer, like real input, rather than by calling the button.
    ASSERT_TRUE (clickThroughPeer (*close));
    ASSERT_TRUE (waitUntilDeleted (window));
}

TEST_F (AboutDialog, NoticesButtonOpensTheResizableNoticesOverTheAboutBox)
{
    showAboutDialog ("1.0.0");
    SafeWindow about = waitForFrontDialog();
    ASSERT_NE (about, nullptr);
    auto* noticesButton = findByText<juce::TextButton> (*about, CUE_TR ("Licence třetích stran…"));
    ASSERT_NE (noticesButton, nullptr);
    ASSERT_TRUE (clickThroughPeer (*noticesButton));

    SafeWindow notices;
    // The About box is still the front dialog until the notices open, so the short waits are
    // repeated until a different front dialog turns up.
    ASSERT_TRUE (pumpUntil ([&] {
        notices = waitForFrontDialog (100);
        return notices != nullptr && notices.getComponent() != about.getComponent();
    }));
    EXPECT_EQ (notices->getName(), CUE_TR ("Licence třetích stran"));
    EXPECT_EQ (notices->getWidth(), 580);
    EXPECT_EQ (notices->getHeight(), 540);
    EXPECT_TRUE (notices->isResizable());
    auto* body = findFirst<juce::TextEditor> (*notices);
    ASSERT_NE (body, nullptr);
    EXPECT_EQ (body->getText(), noticesText());
    // The notices text is taller than its box, so the editor must scroll.
    EXPECT_GT (body->getTextHeight(), body->getHeight()); // long enough to scroll
    auto* close = findByText<juce::TextButton> (*notices, CUE_TR ("Zavřít"));
    ASSERT_NE (close, nullptr);
    EXPECT_EQ (close->getBoundsInParent(), juce::Rectangle<int> (464, 494, 100, 30));

    // Closing the notices leaves the About box up and in front again.
    ASSERT_TRUE (clickThroughPeer (*close));
    ASSERT_TRUE (waitUntilDeleted (notices));
    ASSERT_NE (about, nullptr);
    // The top of the modal stack is the About box again, so keys go to it.
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getModalComponent (0), about.getComponent());

    ASSERT_TRUE (pressKeyThroughPeer (*about, juce::KeyPress (juce::KeyPress::escapeKey)));
    ASSERT_TRUE (waitUntilDeleted (about));
}

TEST (NoticesText, NamesWhatThisBuildUsesAndNothingItDoesNot)
{
    const auto text = noticesText();
    for (auto* used : { "JUCE 7.0.5", "VST 3 SDK", "qrcodegen", "ALSA", "JACK", "FLAC", "Vorbis", "curl", "FreeType",
                        "OpenSSL", "mpg123", "Permission is hereby granted" })
        EXPECT_TRUE (text.contains (used)) << used;
    for (auto* absent : { "ASIO", "Windows", "WASAPI", "8.0.4", "libsodium" })
        EXPECT_FALSE (text.contains (absent)) << absent;
    // The MP3 decoder, linked from the system, with its licence on its line.
    juce::String decoderLine;
    // The last line that mentions the decoder library is the one checked.
    for (const auto& line : juce::StringArray::fromLines (text))
        if (line.contains ("libmpg123"))
            decoderLine = line;
    EXPECT_TRUE (decoderLine.contains ("LGPL")) << decoderLine;

    // The heading is underlined with a row of "=" as long as the heading.
    const auto lines = juce::StringArray::fromLines (text);
    ASSERT_GE (lines.size(), 2);
    // The underline's length follows the first line's length, so a change of heading needs no
    // change here.
    EXPECT_EQ (lines[1], juce::String::repeatedString ("=", lines[0].length()));
}
} // namespace cue
