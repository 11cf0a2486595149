// The phone page end to end: Debian's headless Chromium opens the page from the real main
// window's server as the QR code gives it (token in the fragment), and its taps drive the
// window; what the window plays shows on the phone.

#include "RemoteWindowFixture.h"
#include "engine/AudioEngine.h"
#include "support/Chromium.h"

namespace cue
{
class PhoneToWindow : public test::RemoteWindowTest
{
protected:
    void SetUp() override
    {
        RemoteWindowTest::SetUp();
        browser = std::make_unique<test::Chromium> (temp.file ("chromium"));
        ASSERT_TRUE (browser->isRunning()) << browser->failureText();
        page = std::make_unique<test::ChromiumPage> (*browser);
        ASSERT_TRUE (page->isOpen()) << browser->lastError();
    }

    void TearDown() override
    {
        page.reset();
        browser.reset();
        RemoteWindowTest::TearDown();
    }

    /** Waits until the page's expression is true, the window's messages running meanwhile
        (its status timer serves the phone). */
    bool pageShows (const juce::String& expression, int timeoutMs = 20000)
    {
        return test::pumpUntil ([&] { return page->evaluate (expression) == juce::var (true); }, timeoutMs);
    }

    juce::String text (const juce::String& id)
    {
        return page->evaluate ("document.getElementById('" + id + "').textContent").toString();
    }

    std::unique_ptr<test::Chromium> browser;
    std::unique_ptr<test::ChromiumPage> page;
};

TEST_F (PhoneToWindow, ThePageFiresGoOnTheWindowAndCountsDown)
{
    openWindow (3, 30.0);
    auto& show = content->getShow();
    auto& engine = content->getEngine();
    auto& transport = content->getTransport();
    show.global.mode = PlayMode::cueAuto;
    show.cues[0].description = CUE_TEXT ("úvodní znělka");

    // As the QR code opens it: the token in the fragment, the token required.
    show.global.remoteRequireToken = true;
    content->applyRemoteSettings();
    const auto url = "http://127.0.0.1:" + juce::String (port()) + "/#t=" + show.global.remoteToken;
    ASSERT_TRUE (page->navigate (url)) << browser->lastError();
    ASSERT_TRUE (pageShows ("document.querySelectorAll('#list .row').length === 3", 20000));
    EXPECT_EQ (text ("mode"), "AUTO");
    EXPECT_EQ (text ("curName"), CUE_TEXT ("— nic nehraje —"));

    // GO on the phone starts the first cue in the window.
    ASSERT_TRUE (page->tap ("#go"));
    ASSERT_TRUE (test::pumpUntil ([&] { return engine.getNumActiveVoices() == 1; }, 20000)) << "the phone's GO";
    EXPECT_EQ (transport.getCurrentIndex(), 0);

    // The phone shows what plays and counts its time down.
    ASSERT_TRUE (pageShows ("document.getElementById('curName').textContent === 'cue 0'", 20000));
    EXPECT_EQ (text ("curDesc"), CUE_TEXT ("úvodní znělka"));
    ASSERT_TRUE (pageShows (CUE_TEXT ("document.getElementById('remaining').textContent.startsWith('−0:2')"), 20000));
    const auto firstRemaining = text ("remaining");
    ASSERT_TRUE (pageShows ("document.getElementById('remaining').textContent !== "
                                      + juce::JSON::toString (firstRemaining),
                                  20000))
        << "the countdown moves";
    EXPECT_LT (text ("remaining").compareNatural (firstRemaining), 0);
    EXPECT_TRUE (pageShows ("document.querySelectorAll('#list .row')[0].classList.contains('playing')"));
    EXPECT_TRUE (pageShows ("document.querySelectorAll('#list .row')[1].classList.contains('next')"));

    const auto png = page->screenshot();
    ASSERT_GT (png.getSize(), 0u);
    const auto artifacts = test::buildArtifactFolder();
    ASSERT_TRUE (artifacts.createDirectory().wasOk());
    EXPECT_TRUE (artifacts.getChildFile ("phone-page.png").replaceWithData (png.getData(), png.getSize()));

    // A row makes its cue the next one in the window, the chip cycles the window's mode,
    // STOP stops the window's player.
    ASSERT_TRUE (page->tap ("#list .row:nth-child(3)"));
    EXPECT_TRUE (test::pumpUntil ([&] { return transport.getNextIndex() == 2; }, 20000));
    EXPECT_TRUE (test::pumpUntil ([&] { return content->getCueList().selectedIndex() == 2; }, 20000));

    ASSERT_TRUE (page->tap ("#mode"));
    EXPECT_TRUE (test::pumpUntil ([&] { return show.global.mode == PlayMode::regularPlayer; }, 20000));
    EXPECT_TRUE (pageShows ("document.getElementById('mode').textContent === 'MANUAL'", 20000));

    ASSERT_TRUE (page->tap ("#stop"));
    EXPECT_TRUE (test::pumpUntil ([&] { return engine.getNumActiveVoices() == 0; }, 20000)) << "the phone's STOP";
    EXPECT_TRUE (pageShows ("document.getElementById('curName').textContent === "
                                      + juce::JSON::toString (CUE_TEXT ("— nic nehraje —")),
                                  20000));
}
} // namespace cue
