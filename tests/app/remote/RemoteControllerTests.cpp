#include "FakeRemoteTarget.h"
#include "app/remote/RemoteController.h"
#include "platform/Text.h"
#include "support/HttpTestClient.h"

#include <gtest/gtest.h>

namespace cue
{
using test::exchangeRequest;
using test::getRequest;
using test::parseReply;

/** A controller over a real server on a free port of 127.0.0.1, with a fake window and
    engine, a LAN address the test sets and tokens "token-1", "token-2", ... */
class RemoteControllerTest : public ::testing::Test
{
protected:
    // The callbacks only record, so tests can read what was shown and how many saves were asked
    // for.
    RemoteControllerTest()
    {
        CueItem cue;
        cue.name = "Intro";
        show.addCue (cue);
        show.global.remoteEnabled = true;
        show.global.remotePort = 0; // any free port

        controller.showMessage = [this] (const juce::String& title, const juce::String& text) { messages.add (title + ": " + text); };
        controller.saveSettings = [this] { ++saves; };
    }

    // The lambdas read lanAddress and tokensMade through this each time they are called, so a test
    // changes the network by assigning lanAddress. Both fields are declared before controller,
    // which takes environment() in its initializer, so they are initialized first.
    RemoteEnvironment environment()
    {
        RemoteEnvironment e;
        e.lanAddress = [this] { return lanAddress; };
        // Gives two fixed addresses for any port, whatever the LAN address; serverView is checked
        // against them.
        e.urls = [] (int port) { return juce::StringArray { "http://10.0.0.5:" + juce::String (port), "http://192.168.1.20:" + juce::String (port) }; };
        e.newToken = [this] { return "token-" + juce::String (++tokensMade); };
        e.pageHtml = "<p>phone</p>";
        return e;
    }

    // Sends one GET for target to the server's current port, with optional extra header lines, and
    // splits the reply into status line and body.
    test::HttpReply get (const std::string& target, const std::vector<std::string>& headers = {})
    {
        return parseReply (exchangeRequest (server.port, getRequest (server.port, target, headers)));
    }

    ShowDocument show;
    RemoteControlServer server;
    test::FakeRemoteTarget target;
    juce::String lanAddress { "192.168.1.20" };
    int tokensMade = 0;
    RemoteController controller { server, show, target, environment() };
    juce::StringArray messages;
    int saves = 0;
};

TEST_F (RemoteControllerTest, ApplyStartsTheServerWithTokenPageAndState)
{
    controller.applySettings();
    ASSERT_TRUE (server.isRunning());
    EXPECT_EQ (show.global.remoteToken, "token-1"); // made because there was none
    EXPECT_EQ (controller.getLanAddress(), "192.168.1.20");
    EXPECT_TRUE (messages.isEmpty());

    EXPECT_EQ (get ("/").body, "<p>phone</p>");
    const auto state = get ("/state");
    EXPECT_EQ (state.statusLine, "HTTP/1.1 200 OK");
    // /state serves exactly what buildStateJson returns.
    EXPECT_EQ (state.body, controller.buildStateJson().toStdString());
    EXPECT_TRUE (juce::JSON::parse (juce::String (state.body))["cues"][0]["name"] == juce::var ("Intro"));

    // The token is required only when the settings say so; an existing token stays.
    show.global.remoteRequireToken = true;
    controller.applySettings();
    EXPECT_EQ (show.global.remoteToken, "token-1");
    // With the token required, /state answers 401 without the X-Auth-Token header, while the page
    // at / stays open.
    EXPECT_EQ (get ("/state").statusLine, "HTTP/1.1 401 Unauthorized");
    EXPECT_EQ (get ("/state", { "X-Auth-Token: token-1" }).statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ (get ("/").statusLine, "HTTP/1.1 200 OK");

    show.global.remoteEnabled = false;
    controller.applySettings();
    EXPECT_FALSE (server.isRunning());
    EXPECT_EQ (saves, 0); // applying is not saving
}

TEST_F (RemoteControllerTest, APortThatIsTakenIsToldAndLeavesTheServerStopped)
{
    // A listener on a free port makes that port busy for the controller.
    juce::StreamingSocket other;
    ASSERT_TRUE (other.createListener (0));
    show.global.remotePort = other.getBoundPort();

    controller.applySettings();
    EXPECT_FALSE (server.isRunning());
    ASSERT_EQ (messages.size(), 1);
    EXPECT_EQ (messages[0], CUE_TEXT ("Vzdálené ovládání: Nepodařilo se otevřít port ") + juce::String (other.getBoundPort())
                                + CUE_TEXT (". Port je nejspíš obsazený — zkus jiný (např. 8770, 8090, 7000)."));
    EXPECT_EQ (controller.statusLook().text, CUE_TEXT ("●  OFFLINE"));
}

TEST_F (RemoteControllerTest, TickRunsTheQueueInOrderAndPublishesOnEveryFourthTick)
{
    controller.applySettings();
    ASSERT_TRUE (server.isRunning());
    // /select?row=abc is still answered ok, because commands are queued unchecked and only checked
    // when a tick runs them.
    for (auto* path : { "/go", "/select?row=0", "/select?row=abc", "/stop" })
        ASSERT_EQ (get (path).body, "{\"ok\":true}");
    EXPECT_EQ (target.callText(), ""); // nothing runs on the server's thread

    controller.tick();
    EXPECT_EQ (target.callText(), "go, select 0, stop");
    // Four repaints for three calls: the refused select repaints too.
    EXPECT_EQ (target.repaints, 4);

    // The playing state reaches "/state" only with the fourth tick.
    const auto before = get ("/state").body;
    // The fake now reports the cue playing, but ticks two and three leave /state unchanged.
    target.playing = { true, show.cues[0].id, 500.0, 2000.0 };
    for (int tick = 2; tick <= 3; ++tick)
    {
        controller.tick();
        EXPECT_EQ (get ("/state").body, before) << tick;
    }
    controller.tick();
    const auto after = juce::JSON::parse (juce::String (get ("/state").body));
    EXPECT_EQ (after["playing"], juce::var (true));
    EXPECT_EQ (after["currentName"], juce::var ("Intro"));
}

TEST_F (RemoteControllerTest, NothingIsTakenOrPublishedWhileTheServerIsStopped)
{
    controller.applySettings();
    // After the stop, the queue is filled directly under the server's lock.
    server.stop();
    {
        RemoteCommand go;
        go.path = "/go";
        const juce::ScopedLock sl (server.lock);
        server.queue.add (go);
    }
    const auto stateBefore = server.stateJson;
    target.playing = { true, show.cues[0].id, 500.0, 2000.0 };

    for (int i = 0; i < 8; ++i)
        controller.tick();
    EXPECT_EQ (target.callText(), "");
    EXPECT_EQ (server.queue.size(), 1);
    EXPECT_EQ (server.stateJson, stateBefore);

    // The ticks while stopped did not count towards the next document either.
    ASSERT_TRUE (server.start (0));
    // After a restart, three ticks still leave the state alone and the fourth changes it, so the
    // count starts again.
    for (int i = 0; i < 3; ++i)
        controller.tick();
    EXPECT_EQ (server.stateJson, stateBefore);
    controller.tick();
    EXPECT_NE (server.stateJson, stateBefore);
}

TEST_F (RemoteControllerTest, HeaderQrAddressReadsTheNetworkAnew)
{
    EXPECT_EQ (controller.headerQrUrl(), std::nullopt); // stopped: the settings dialog opens instead

    controller.applySettings();
    const auto port = juce::String (server.port);
    EXPECT_EQ (controller.headerQrUrl(), "http://192.168.1.20:" + port + "/#t=token-1");

    lanAddress = "10.1.2.3";
    // The address is read again on each call, not kept from applySettings.
    EXPECT_EQ (controller.headerQrUrl(), "http://10.1.2.3:" + port + "/#t=token-1");

    lanAddress = {};
    EXPECT_EQ (controller.headerQrUrl(), std::nullopt); // no network
    EXPECT_EQ (controller.statusLook().text, CUE_TEXT ("●  Poslouchám na portu ") + port + CUE_TEXT ("  (bez sítě)"));
}

TEST_F (RemoteControllerTest, SettingsDialogValuesAndApply)
{
    show.global.remoteEnabled = false;
    show.global.remotePort = 8770;

    // Opening makes a token at once; it is saved with the next save, not now.
    const auto opened = controller.settingsForDialog();
    // Opening the dialog makes the token and stores it in the show without saving; a second
    // opening keeps the same token.
    EXPECT_EQ (opened.token, "token-1");
    EXPECT_EQ (show.global.remoteToken, "token-1");
    EXPECT_FALSE (opened.enabled);
    EXPECT_EQ (opened.port, 8770);
    EXPECT_EQ (saves, 0);
    EXPECT_EQ (controller.settingsForDialog().token, "token-1");

    // Each applyFromDialog call saves once and applies the given values to the server.
    controller.applyFromDialog ({ true, 0, "token-1", true });
    ASSERT_TRUE (server.isRunning());
    EXPECT_EQ (saves, 1);
    EXPECT_TRUE (show.global.remoteRequireToken);
    EXPECT_EQ (get ("/state", { "X-Auth-Token: token-1" }).statusLine, "HTTP/1.1 200 OK");

    // After a new token the old one is refused.
    controller.applyFromDialog ({ true, 0, controller.newToken(), true });
    // newToken gave token-2 from the fake source, and applying it makes token-1 refused.
    EXPECT_EQ (show.global.remoteToken, "token-2");
    EXPECT_EQ (get ("/state", { "X-Auth-Token: token-1" }).statusLine, "HTTP/1.1 401 Unauthorized");
    EXPECT_EQ (get ("/state", { "X-Auth-Token: token-2" }).statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ (saves, 2);

    // serverView builds its addresses from the port passed in, not the server's port; with the
    // remote disabled it lists none.
    const auto view = controller.serverView (1234);
    EXPECT_TRUE (view.enabled);
    EXPECT_TRUE (view.running);
    EXPECT_EQ (view.urls, juce::StringArray ({ "http://10.0.0.5:1234", "http://192.168.1.20:1234" }));

    controller.applyFromDialog ({ false, 8770, "token-2", true });
    EXPECT_FALSE (server.isRunning());
    EXPECT_TRUE (controller.serverView (8770).urls.isEmpty());
}

TEST (RemoteStatus, HeaderTexts)
{
    struct Case
    {
        bool running;
        juce::String address;
        juce::String text;
        juce::uint32 colour;
    };
    const Case cases[] = {
        { true, "192.168.1.20", CUE_TEXT ("●  Poslouchám na  http://192.168.1.20:8770"), 0xff3dd68c },
        { true, "", CUE_TEXT ("●  Poslouchám na portu 8770  (bez sítě)"), 0xff3dd68c },
        { false, "192.168.1.20", CUE_TEXT ("●  OFFLINE"), 0xff8a8d99 },
        { false, "", CUE_TEXT ("●  OFFLINE"), 0xff8a8d99 },
    };
    for (const auto& c : cases)
    {
        // The text depends on both the running flag and the address, the colour only on the
        // running flag; a stopped server shows OFFLINE whatever the address.
        const auto look = describeRemoteStatus (c.running, c.address, 8770);
        EXPECT_EQ (look.text, c.text);
        EXPECT_EQ (look.colour, juce::Colour (c.colour));
    }

    EXPECT_EQ (phoneUrl ("192.168.1.20", 8770), "http://192.168.1.20:8770");
    // phoneUrlWithToken appends /#t= and the token to the base address, the form the QR address
    // takes.
    EXPECT_EQ (phoneUrlWithToken ("http://192.168.1.20:8770", "abc"), "http://192.168.1.20:8770/#t=abc");
}
} // namespace cue
