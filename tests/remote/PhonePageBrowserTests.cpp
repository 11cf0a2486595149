// The phone page in Debian's headless Chromium, as a phone shows it, against the real
// server on 127.0.0.1 serving the page built into the program and a state set here.
// What the page requests is read from the browser's own network events.
//
// The tests named PhonePageTiming* measure the page's own pacing (the extra poll after
// a tap, the slider's rate); they run on their own (serially) and assert only with
// wide margins.

#include "platform/Text.h"
#include "remote/PhonePage.h"
#include "remote/RemoteControlServer.h"
#include "support/Chromium.h"
#include "support/HttpTestClient.h"
#include "support/LocalHttpServer.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>

namespace cue
{
namespace
{
    using test::Chromium;
    using test::ChromiumEvent;
    using test::ChromiumPage;

    /** One cue of a state document. */
    struct StateCue
    {
        juce::String name;
        juce::String desc;
        double durMs = 60000;
        bool loop = false;
    };

    /** The keys of the state document that the page reads, and the others. */
    struct State
    {
        bool playing = false;
        int nextRow = 0;
        double elapsedMs = 0, totalMs = 0;
        juce::var masterDb { 0.0 };
        juce::String mode { "manual" };
        int currentRow = -1;
        juce::String currentName, currentDesc;
        std::vector<StateCue> cues;

        juce::String json() const
        {
            juce::Array<juce::var> list;
            for (size_t i = 0; i < cues.size(); ++i)
            {
                auto* c = new juce::DynamicObject();
                c->setProperty ("i", (int) i);
                c->setProperty ("id", juce::String::repeatedString ("a", 31) + juce::String ((int) i % 10));
                c->setProperty ("name", cues[i].name);
                c->setProperty ("desc", cues[i].desc);
                c->setProperty ("durMs", cues[i].durMs);
                c->setProperty ("loop", cues[i].loop);
                list.add (juce::var (c));
            }
            auto* o = new juce::DynamicObject();
            o->setProperty ("playing", playing);
            o->setProperty ("nextRow", nextRow);
            o->setProperty ("elapsedMs", elapsedMs);
            o->setProperty ("totalMs", totalMs);
            o->setProperty ("masterDb", masterDb);
            o->setProperty ("mode", mode);
            o->setProperty ("repeatAll", false);
            o->setProperty ("moveNextAuto", false);
            o->setProperty ("duckEnabled", false);
            o->setProperty ("currentRow", currentRow);
            o->setProperty ("currentName", currentName);
            o->setProperty ("currentDesc", currentDesc);
            o->setProperty ("currentId", juce::String());
            o->setProperty ("remainingMs", std::max (0.0, totalMs - elapsedMs));
            o->setProperty ("cues", list);
            o->setProperty ("jingles", juce::Array<juce::var>());
            return juce::JSON::toString (juce::var (o));
        }
    };

    State threeCues()
    {
        State s;
        s.cues = { { CUE_TEXT ("Úvod"), CUE_TEXT ("fanfára"), 61500, false }, { "Dialog", {}, 30000, true }, { {}, {}, 5000, false } };
        return s;
    }

    juce::File artifactFolder()
    {
        const char* dir = std::getenv ("FERROLIN_TEST_BINARY_DIR");
        const juce::File build = dir != nullptr ? juce::File (juce::String (juce::CharPointer_UTF8 (dir)))
                                                : juce::File::getCurrentWorkingDirectory();
        return build.getChildFile ("artifacts");
    }

    /** A request the page made, as the browser reported it. */
    struct Request
    {
        juce::String path; ///< with the query
        double at = 0;     ///< seconds on the browser's monotonic clock
        juce::var headers;
    };
} // namespace

/** One browser for all the tests; a fresh tab and a fresh server for each. */
class PhonePageTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        profile = std::make_unique<test::TempFolder>();
        browser = std::make_unique<Chromium> (profile->file ("chromium"));
    }

    static void TearDownTestSuite()
    {
        browser.reset();
        profile.reset();
    }

    void SetUp() override
    {
        ASSERT_TRUE (browser->isRunning()) << browser->failureText();
        server.setPageHtml (remote::phonePageHtml());
        server.setStateJson (threeCues().json());
        ASSERT_TRUE (server.start (0));
        page = std::make_unique<ChromiumPage> (*browser);
        ASSERT_TRUE (page->isOpen()) << browser->lastError();
        browser->takeEvents();
    }

    void TearDown() override
    {
        page.reset();
        server.stop();
    }

    juce::String address (const juce::String& fragment = {}) const
    {
        return "http://127.0.0.1:" + juce::String (server.port) + "/" + fragment;
    }

    /** Opens the page and waits until it has shown a state. */
    void open (const juce::String& fragment = {})
    {
        ASSERT_TRUE (page->navigate (address (fragment))) << browser->lastError();
        ASSERT_TRUE (page->waitUntil ("document.getElementById('mode').textContent !== '—'", 20000));
    }

    /** Sets the state and waits until the page shows it (the condition is a script). */
    void show (const State& state, const juce::String& shown)
    {
        server.setStateJson (state.json());
        ASSERT_TRUE (page->waitUntil (shown, 20000)) << shown;
    }

    juce::String text (const juce::String& id) { return page->evaluate ("document.getElementById('" + id + "').textContent").toString(); }
    juce::String colour (const juce::String& id)
    {
        return page->evaluate ("getComputedStyle(document.getElementById('" + id + "')).color").toString();
    }
    bool disabled (const juce::String& id) { return (bool) page->evaluate ("document.getElementById('" + id + "').disabled"); }
    int rowCount() { return (int) page->evaluate ("document.querySelectorAll('#list .row').length"); }

    /** Requests of this tab among the events received since the last call. */
    std::vector<Request> requests()
    {
        std::vector<Request> found;
        for (const auto& e : browser->takeEvents())
            if (e.sessionId == page->session() && e.method == "Network.requestWillBeSent")
            {
                const auto url = e.params["request"]["url"].toString();
                found.push_back ({ url.fromFirstOccurrenceOf (juce::String (server.port), false, false), (double) e.params["timestamp"],
                                   e.params["request"]["headers"] });
            }
        return found;
    }

    /** Waits for the next request of this tab whose path starts with the text. */
    Request nextRequest (const juce::String& pathStart, int timeoutMs = 10000)
    {
        const auto port = juce::String (server.port);
        const auto e = browser->waitForEvent (
            [&] (const ChromiumEvent& event) {
                return event.sessionId == page->session() && event.method == "Network.requestWillBeSent"
                       && event.params["request"]["url"].toString().fromFirstOccurrenceOf (port, false, false).startsWith (pathStart);
            },
            timeoutMs);
        return { e.params["request"]["url"].toString().fromFirstOccurrenceOf (port, false, false), (double) e.params["timestamp"],
                 e.params["request"]["headers"] };
    }

    inline static std::unique_ptr<test::TempFolder> profile;
    inline static std::unique_ptr<Chromium> browser;
    RemoteControlServer server;
    std::unique_ptr<ChromiumPage> page;
};

TEST_F (PhonePageTest, TheTokenComesFromTheFragment)
{
    server.setToken ("x", true);
    struct Case
    {
        const char* fragment;
        bool sendsToken;
    };
    for (const auto& c : { Case { "#t=x", true }, Case { "#a=1&t=x&b", true }, Case { "#xt=x", false }, Case { "", false } })
    {
        SCOPED_TRACE (c.fragment);
        ASSERT_TRUE (page->navigate ("about:blank"));
        browser->takeEvents();
        open (c.fragment);

        const auto poll = nextRequest ("/state");
        ASSERT_EQ (poll.path, "/state");
        if (c.sendsToken)
        {
            EXPECT_EQ (poll.headers["X-Auth-Token"].toString(), "x");
            EXPECT_TRUE (page->waitUntil ("document.querySelectorAll('#list .row').length === 3"));
        }
        else
        {
            // Every poll gets 401, whose body is JSON too: an empty, idle page, and the dot stays green.
            EXPECT_FALSE (poll.headers.hasProperty ("X-Auth-Token"));
            EXPECT_EQ (rowCount(), 0);
            EXPECT_EQ (text ("curName"), CUE_TEXT ("— nic nehraje —"));
            EXPECT_TRUE (disabled ("go"));
            EXPECT_EQ (page->evaluate ("document.getElementById('dot').className").toString(), "");
        }
    }
}

TEST_F (PhonePageTest, WhatTheStateShows)
{
    open();
    // The list, numbered from 1, with descriptions, loops and lengths.
    ASSERT_EQ (rowCount(), 3);
    const auto rows = page->evaluate (
        "[...document.querySelectorAll('#list .row')].map(r => [r.querySelector('.num').textContent, "
        "r.querySelector('.name').textContent, r.querySelector('.desc') ? r.querySelector('.desc').textContent : null, "
        "!!r.querySelector('.loop'), r.querySelector('.dur').textContent])");
    const auto expectedRows = CUE_TEXT ("[[\"1\",\"Úvod\",\"fanfára\",false,\"1:01\"],[\"2\",\"Dialog\",null,true,\"0:30\"],"
                                        "[\"3\",\"(bez názvu)\",null,false,\"0:05\"]]");
    EXPECT_EQ (juce::JSON::toString (rows, true), juce::JSON::toString (juce::JSON::parse (expectedRows), true));

    // Nothing plays: dimmed, no name, STOP disabled, GO enabled (there are cues).
    EXPECT_EQ (page->evaluate ("document.getElementById('now').className").toString(), "idle");
    EXPECT_EQ (text ("curName"), CUE_TEXT ("— nic nehraje —"));
    EXPECT_EQ (text ("remaining"), CUE_TEXT ("−0:00"));
    EXPECT_TRUE (disabled ("stop"));
    EXPECT_FALSE (disabled ("go"));

    // The remaining time's colour by what is left.
    const juce::String red = "rgb(255, 90, 106)", amber = "rgb(255, 192, 97)", normal = "rgb(232, 234, 240)";
    struct Case
    {
        double remainingMs;
        juce::String shown, colour;
    };
    for (const auto& c : { Case { 9900, CUE_TEXT ("−0:09"), red }, Case { 10000, CUE_TEXT ("−0:10"), red },
                           Case { 15000, CUE_TEXT ("−0:15"), amber }, Case { 20000, CUE_TEXT ("−0:20"), amber },
                           Case { 25000, CUE_TEXT ("−0:25"), normal } })
    {
        auto s = threeCues();
        s.playing = true;
        s.totalMs = 61500;
        s.elapsedMs = 61500 - c.remainingMs;
        s.currentRow = 0;
        s.currentName = CUE_TEXT ("Úvod");
        show (s, "document.getElementById('remaining').textContent === " + juce::JSON::toString (c.shown));
        EXPECT_EQ (colour ("remaining"), c.colour) << c.remainingMs;
    }

    // 61,500 ms elapsed reads 1:01; playing, named, described, not dimmed, both buttons on.
    auto s = threeCues();
    s.playing = true;
    s.elapsedMs = 61500;
    s.totalMs = 123000;
    s.currentRow = 0;
    s.nextRow = 0; // the playing cue is also the next one
    s.currentName = CUE_TEXT ("Úvod");
    s.currentDesc = CUE_TEXT ("fanfára");
    show (s, "document.getElementById('elapsed').textContent === '1:01'");
    EXPECT_EQ (text ("curName"), CUE_TEXT ("Úvod"));
    EXPECT_EQ (text ("curDesc"), CUE_TEXT ("fanfára"));
    EXPECT_FALSE ((bool) page->evaluate ("document.getElementById('curDesc').hidden"));
    EXPECT_EQ (page->evaluate ("document.getElementById('now').className").toString(), "");
    EXPECT_EQ (page->evaluate ("document.getElementById('fill').style.width").toString(), "50%");
    EXPECT_FALSE (disabled ("stop"));
    EXPECT_FALSE (disabled ("go"));

    const auto marks = [this] {
        return juce::JSON::toString (page->evaluate ("[...document.querySelectorAll('#list .row')].map(r => "
                                                     "[r.classList.contains('playing'), r.classList.contains('next'), "
                                                     "getComputedStyle(r.querySelector('.tag')).display !== 'none'])"),
                                     true);
    };
    EXPECT_EQ (marks(), "[[true, false, false], [false, false, false], [false, false, false]]");
    s.nextRow = 2;
    show (s, "document.querySelectorAll('#list .row')[2].classList.contains('next')");
    EXPECT_EQ (marks(), "[[true, false, false], [false, false, false], [false, true, true]]");

    juce::MemoryBlock png = page->screenshot();
    if (artifactFolder().createDirectory().wasOk())
        artifactFolder().getChildFile ("phone-page-states.png").replaceWithData (png.getData(), png.getSize());

    // The bar is held to 0..100 %, and 0 without a length.
    for (const auto& [elapsed, total, width] : { std::tuple { 90000.0, 60000.0, "100%" }, std::tuple { -5000.0, 60000.0, "0%" },
                                                 std::tuple { 5000.0, 0.0, "0%" } })
    {
        s.elapsedMs = elapsed;
        s.totalMs = total;
        show (s, juce::String ("document.getElementById('fill').style.width === '") + width + "'");
    }

    // An empty name while playing shows a dash; an empty description is hidden.
    s.currentName = {};
    s.currentDesc = {};
    show (s, CUE_TEXT ("document.getElementById('curName').textContent === '—'"));
    EXPECT_TRUE ((bool) page->evaluate ("document.getElementById('curDesc').hidden"));

    // No cues: GO is disabled.
    State empty;
    show (empty, "document.querySelectorAll('#list .row').length === 0");
    EXPECT_TRUE (disabled ("go"));
    EXPECT_TRUE (disabled ("stop"));
}

TEST_F (PhonePageTest, TheModeChip)
{
    // Before the first state arrives the chip shows a dash: the first poll is held back.
    page->call ("Fetch.enable", juce::JSON::parse ("{\"patterns\":[{\"urlPattern\":\"*/state*\"}]}"));
    ASSERT_TRUE ((bool) page->call ("Page.navigate", juce::JSON::parse ("{\"url\":\"" + address() + "\"}")).isObject());
    const auto paused = browser->waitForEvent ([&] (const ChromiumEvent& e) { return e.sessionId == page->session() && e.method == "Fetch.requestPaused"; });
    ASSERT_EQ (paused.method, "Fetch.requestPaused");
    EXPECT_EQ (text ("mode"), CUE_TEXT ("—"));
    EXPECT_EQ (text ("curName"), CUE_TEXT ("— nic nehraje —"));
    EXPECT_EQ (text ("db"), "0.0 dB");
    EXPECT_TRUE (disabled ("go"));
    page->call ("Fetch.disable");

    struct Case
    {
        const char* mode;
        const char* chip;
        bool accent;
    };
    for (const auto& c : { Case { "auto", "AUTO", true }, Case { "manual", "MANUAL", false }, Case { "regular", "MANUAL", false },
                           Case { "auto", "AUTO", true } })
    {
        auto s = threeCues();
        s.mode = c.mode;
        show (s, juce::String ("document.getElementById('mode').textContent === '") + c.chip + "'");
        EXPECT_EQ (page->evaluate ("getComputedStyle(document.getElementById('mode')).backgroundColor").toString(),
                   c.accent ? "rgb(90, 160, 255)" : "rgb(30, 34, 44)")
            << c.mode;
    }
}

TEST_F (PhonePageTest, TextsFromTheStateNeverBecomeMarkup)
{
    open();
    const juce::String attack = "<img src=x onerror=\"window.__pwned=1\">";
    auto s = threeCues();
    s.cues[0].name = attack;
    s.cues[0].desc = "<b>bold</b>";
    s.playing = true;
    s.totalMs = 1000;
    s.currentRow = 0;
    s.currentName = attack;
    s.currentDesc = "<script>window.__pwned=2</script>";
    show (s, "document.getElementById('curName').textContent === " + juce::JSON::toString (attack));

    EXPECT_EQ (page->evaluate ("document.querySelector('#list .row .name').textContent").toString(), attack);
    EXPECT_EQ (page->evaluate ("document.querySelector('#list .row .desc').textContent").toString(), "<b>bold</b>");
    EXPECT_EQ (text ("curDesc"), "<script>window.__pwned=2</script>");
    page->evaluate ("new Promise(r => setTimeout(r, 300))"); // an image's error would have fired by now
    EXPECT_EQ ((int) page->evaluate ("document.querySelectorAll('img, b, #now script').length"), 0);
    EXPECT_EQ (page->evaluate ("typeof window.__pwned").toString(), "undefined");
}

TEST_F (PhonePageTest, TheDotIsRedWhileTheServerIsDown)
{
    open();
    const auto dot = "document.getElementById('dot').className";
    EXPECT_EQ (page->evaluate (dot).toString(), "");
    EXPECT_EQ (page->evaluate ("getComputedStyle(document.getElementById('dot')).backgroundColor").toString(), "rgb(55, 214, 122)");

    const int port = server.port;
    server.stop();
    ASSERT_TRUE (page->waitUntil (juce::String (dot) + " === 'off'", 20000));
    EXPECT_EQ (page->evaluate ("getComputedStyle(document.getElementById('dot')).backgroundColor").toString(), "rgb(255, 90, 106)");
    EXPECT_EQ (rowCount(), 3); // everything else stays as it was

    ASSERT_TRUE (server.start (port));
    ASSERT_TRUE (page->waitUntil (juce::String (dot) + " === ''", 20000));

    // A reply that is not JSON counts as a failed poll as well.
    server.setStateJson ("<html>proxy error</html>");
    ASSERT_TRUE (page->waitUntil (juce::String (dot) + " === 'off'", 20000));
    EXPECT_EQ (rowCount(), 3);
}

TEST_F (PhonePageTest, ACommandThatIsNotTakenTurnsTheDotRedUntilOneIsTaken)
{
    open();
    const juce::String dot = "document.getElementById('dot').className";
    ASSERT_EQ (page->evaluate (dot).toString(), "");

    // Other clients have filled the queue, and nobody takes it.
    for (int i = 0; i < RemoteControlServer::maxQueuedCommands; ++i)
        ASSERT_EQ (test::parseReply (test::exchangeRequest (server.port, test::getRequest (server.port, "/stop"))).body,
                   "{\"ok\":true}");

    // GO is refused: the dot turns red and stays so while the polls go on arriving.
    ASSERT_TRUE (page->tap ("#go"));
    ASSERT_TRUE (page->waitUntil (dot + " === 'off'", 20000));
    EXPECT_EQ (page->evaluate ("getComputedStyle(document.getElementById('dot')).backgroundColor").toString(), "rgb(255, 90, 106)");
    EXPECT_EQ (server.getDroppedCommands(), 1);
    auto s = threeCues();
    s.mode = "auto";
    show (s, "document.getElementById('mode').textContent === 'AUTO'");
    EXPECT_EQ (page->evaluate (dot).toString(), "off") << "a poll that arrives does not hide the refused GO";

    // With room again, the next GO is taken and the dot turns green.
    server.takeCommands();
    ASSERT_TRUE (page->tap ("#go"));
    ASSERT_TRUE (page->waitUntil (dot + " === ''", 20000));
    const auto queued = server.takeCommands();
    ASSERT_EQ (queued.size(), 1);
    EXPECT_EQ (queued[0].path, "/go");
    EXPECT_EQ (server.getDroppedCommands(), 1);
}

TEST_F (PhonePageTest, APageOfAnotherPortOnThisMachineCannotCommandButThePhonePageCan)
{
    // A stranger's page served from 127.0.0.1 on another port fires commands as images
    // and no-cors fetches under a no-referrer policy: no Origin, no Referer, and the
    // browser labels them "same-site" (same host, another port).
    const auto target = "http://127.0.0.1:" + juce::String (server.port);
    test::LocalHttpServer stranger;
    ASSERT_TRUE (stranger.isListening());
    test::LocalHttpServer::Reply strangerPage;
    strangerPage.contentType = "text/html; charset=utf-8";
    strangerPage.body = ("<!doctype html><meta charset=\"utf-8\"><meta name=\"referrer\" content=\"no-referrer\"><script>"
                         "window.settled = 0;"
                         "['/go', '/mode', '/master?db=-60'].forEach(function (path) {"
                         "  var image = new Image();"
                         "  image.referrerPolicy = 'no-referrer';"
                         "  image.onload = image.onerror = function () { window.settled++; };"
                         "  image.src = '" + target + "' + path;"
                         "  fetch('" + target + "' + path + (path.indexOf('?') < 0 ? '?' : '&') + 'f', "
                         "        { mode: 'no-cors', cache: 'no-store', referrerPolicy: 'no-referrer' })"
                         "    .then(function () { window.settled++; }, function () { window.settled++; });"
                         "});"
                         "</script>").toStdString();
    stranger.setReply ("/stranger.html", strangerPage);

    browser->takeEvents();
    ASSERT_TRUE (page->navigate (juce::String (stranger.url ("/stranger.html")))) << browser->lastError();
    ASSERT_TRUE (page->waitUntil ("window.settled === 6", 20000)) << "every request has had its answer";

    // What the browser sent, for the record when something was acted on.
    std::map<juce::String, juce::String> urls;
    juce::StringArray sent;
    for (const auto& e : browser->takeEvents())
    {
        if (e.method == "Network.requestWillBeSent")
            urls[e.params["requestId"].toString()] = e.params["request"]["url"].toString();
        else if (e.method == "Network.requestWillBeSentExtraInfo" && urls[e.params["requestId"].toString()].startsWith (target))
            if (auto* headers = e.params["headers"].getDynamicObject())
            {
                juce::StringArray named;
                for (const auto& property : headers->getProperties())
                    if (property.name.toString().startsWithIgnoreCase ("sec-fetch-site") || property.name.toString().equalsIgnoreCase ("origin")
                        || property.name.toString().equalsIgnoreCase ("referer"))
                        named.add (property.name.toString() + ": " + property.value.toString());
                sent.add (urls[e.params["requestId"].toString()] + " [" + named.joinIntoString (", ") + "]");
            }
    }
    juce::StringArray acted;
    for (const auto& command : server.takeCommands())
        acted.add (command.path);
    EXPECT_TRUE (acted.isEmpty()) << "acted on: " << acted.joinIntoString (" ") << "\nsent:\n" << sent.joinIntoString ("\n");

    // The phone page, served by the server itself, still commands.
    open();
    ASSERT_TRUE (page->tap ("#go"));
    ASSERT_TRUE (page->tap ("#mode"));
    juce::StringArray paths;
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 20000;
    while (paths.size() < 2 && juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        for (const auto& command : server.takeCommands())
            paths.add (command.path);
        juce::Thread::sleep (20);
    }
    EXPECT_EQ (paths.joinIntoString (" "), "/go /mode");
    EXPECT_TRUE (page->waitUntil ("document.getElementById('dot').className === ''", 20000)) << "both were taken";
}

TEST_F (PhonePageTest, RowsSurviveAPollOfAnUnchangedList)
{
    open();
    ASSERT_EQ (rowCount(), 3);
    page->evaluate ("document.querySelectorAll('#list .row').forEach(r => r.__kept = true)");

    // Several polls of the same list, then a change of what plays only: the rows stay.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ (nextRequest ("/state").path, "/state");
    auto s = threeCues();
    s.playing = true;
    s.totalMs = 30000;
    s.currentRow = 1;
    s.nextRow = 2;
    show (s, "document.querySelectorAll('#list .row')[1].classList.contains('playing')");
    EXPECT_TRUE ((bool) page->evaluate ("[...document.querySelectorAll('#list .row')].every(r => r.__kept)"));

    // A changed list is built anew.
    s.cues[2].name = "Finale";
    show (s, "document.querySelectorAll('#list .row .name')[2].textContent === 'Finale'");
    EXPECT_FALSE ((bool) page->evaluate ("[...document.querySelectorAll('#list .row')].some(r => r.__kept)"));
    EXPECT_TRUE ((bool) page->evaluate ("document.querySelectorAll('#list .row')[1].classList.contains('playing')"));
}

TEST_F (PhonePageTest, TapsSendTheirRoutes)
{
    auto s = threeCues();
    s.playing = true;
    s.totalMs = 30000;
    s.currentRow = 0;
    server.setStateJson (s.json());
    open();
    ASSERT_TRUE (page->waitUntil ("!document.getElementById('stop').disabled"));
    server.takeCommands();

    struct Case
    {
        const char* selector;
        const char* path;
    };
    for (const auto& c : { Case { "#go", "/go" }, Case { "#stop", "/stop" }, Case { "#mode", "/mode" },
                           Case { "#list .row:nth-child(3)", "/select?row=2" }, Case { "#list .row:nth-child(1) .dur", "/select?row=0" } })
    {
        SCOPED_TRACE (c.path);
        browser->takeEvents();
        ASSERT_TRUE (page->tap (c.selector));
        EXPECT_EQ (nextRequest (juce::String (c.path).upToFirstOccurrenceOf ("?", false, false)).path, c.path);
    }

    // The browser reported each request as it set out; the server has them once they arrive.
    juce::StringArray paths;
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 20000;
    while (paths.size() < 5 && juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        for (const auto& command : server.takeCommands()) // (no "/favicon.ico": the page names its icon)
            paths.add (command.path + (command.row >= 0 ? "?row=" + juce::String (command.row) : juce::String()));
        juce::Thread::sleep (20);
    }
    EXPECT_EQ (paths.joinIntoString (" "), "/go /stop /mode /select?row=2 /select?row=0");
}

//==============================================================================
// Pacing, on the browser's own clock.

using PhonePageTiming = PhonePageTest;

TEST_F (PhonePageTiming, ATapIsFollowedByOnePollSoonAfter)
{
    open();
    // Taps made just after a regular poll, so the next regular one is ~400 ms away and
    // the extra one (90 ms after the tap) stands apart. An attempt that a pause of the
    // machine delayed too much is made again.
    int measured = 0;
    for (int attempt = 0; attempt < 12 && measured < 3; ++attempt)
    {
        browser->takeEvents();
        const auto regular = nextRequest ("/state");
        ASSERT_EQ (regular.path, "/state");
        ASSERT_TRUE (page->tap ("#go"));
        const auto go = nextRequest ("/go");
        ASSERT_EQ (go.path, "/go");
        if (go.at - regular.at > 0.150)
            continue;

        const auto extra = nextRequest ("/state");
        ASSERT_EQ (extra.path, "/state");
        const double delayMs = (extra.at - go.at) * 1000.0;
        EXPECT_GE (delayMs, 50.0);
        EXPECT_LE (delayMs, 300.0) << "the regular poll came first: no extra poll after the tap";
        ++measured;
        juce::Thread::sleep (400);
    }
    EXPECT_GE (measured, 1);
}

TEST_F (PhonePageTiming, ADragSendsAtMostNineValuesASecondAndTheLastOnRelease)
{
    auto s = threeCues();
    s.masterDb = -20.0;
    server.setStateJson (s.json());
    open();
    ASSERT_TRUE (page->waitUntil ("document.getElementById('slider').value === '-20'"));
    page->evaluate ("document.getElementById('slider').addEventListener('change', () => window.__releasedAt = performance.now(), true)");

    const auto box = page->evaluate ("(() => { const r = document.getElementById('slider').getBoundingClientRect(); "
                                     "return [r.left, r.width, r.top + r.height / 2]; })()");
    const double left = box[0], width = box[1], y = box[2];
    const auto xFor = [&] (double db) { return left + 16 + (width - 32) * (db + 60.0) / 60.0; };

    browser->takeEvents();
    page->mouse ("mouseMoved", { xFor (-20), y }, false);
    page->mouse ("mousePressed", { xFor (-20), y }, true);
    for (int step = 1; step <= 40; ++step)
    {
        page->mouse ("mouseMoved", { xFor (-20 - step * 0.75), y }, true);
        juce::Thread::sleep (40);
    }
    // Held still: the last value has gone out by the timer.
    juce::Thread::sleep (400);
    const auto during = requests();
    page->mouse ("mouseReleased", { xFor (-50), y }, false);
    const auto finalValue = page->evaluate ("document.getElementById('slider').value").toString();
    EXPECT_EQ (text ("db"), juce::String (finalValue.getDoubleValue(), 1) + " dB"); // the text followed the finger

    std::vector<double> sent;
    for (const auto& r : during)
        if (r.path.startsWith ("/master?db="))
            sent.push_back (r.at);
    ASSERT_GE (sent.size(), 3u) << "values go out while the finger moves";
    const double spanSeconds = sent.back() - sent.front();
    EXPECT_LE ((double) sent.size(), spanSeconds / 0.110 + 2.0) << sent.size() << " values in " << spanSeconds << " s";

    // The release sends the final value once more, at once.
    const auto release = nextRequest ("/master");
    EXPECT_EQ (release.path, "/master?db=" + finalValue);

    // The polled master (-20) does not pull the slider back for 700 ms after the touch.
    bool pulledBack = false;
    for (int i = 0; i < 100 && ! pulledBack; ++i)
    {
        const auto sample = page->evaluate ("[performance.now() - window.__releasedAt, document.getElementById('slider').value]");
        const double since = sample[0];
        const auto value = sample[1].toString();
        if (value == "-20")
        {
            EXPECT_GE (since, 700.0) << "pulled back too early";
            pulledBack = true;
        }
        else
        {
            EXPECT_EQ (value, finalValue);
        }
        juce::Thread::sleep (40);
    }
    EXPECT_TRUE (pulledBack || page->waitUntil ("document.getElementById('slider').value === '-20'", 5000));
    EXPECT_EQ (text ("db"), "-20.0 dB");

    juce::String lastSent;
    for (const auto& command : server.takeCommands())
        if (command.path == "/master")
            lastSent = command.dbText;
    EXPECT_EQ (lastSent, finalValue);
}
} // namespace cue
