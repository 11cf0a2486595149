/*
 * Starts headless Chromium as a child process that speaks the DevTools protocol over two pipes,
 * which the child sees as descriptors 3 and 4, with each message ended by a NUL byte. The
 * constructor spawns the browser and starts a reader thread that parses each message. Replies that
 * carry an id go into a map, and call() waits on that map through a condition variable. Everything
 * else is queued as an event for takeEvents() or waitForEvent(). ChromiumPage opens a tab,
 * attaches a flattened session and sends every command through the shared browser with that
 * session id, building navigation, script evaluation, taps and screenshots on call().
 */
#include "support/Chromium.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

extern char** environ;

namespace cue::test
{
namespace
{
    // Builds a JSON object var from name/value pairs; the returned var holds the DynamicObject
    // through its reference count.
    juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        auto* o = new juce::DynamicObject();
        for (const auto& [name, value] : properties)
            o->setProperty (name, value);
        return juce::var (o);
    }

    // Returns the first of the fixed install paths that exists as a file, or a default File when
    // none does, which the constructor reports as Chromium missing.
    juce::File findChromium()
    {
        for (auto* path : { "/usr/bin/chromium", "/usr/lib/chromium/chromium", "/usr/bin/chromium-browser" })
            if (juce::File (path).existsAsFile())
                return juce::File (path);
        return {};
    }
} // namespace

Chromium::Chromium (const juce::File& profileFolder)
{
    const auto program = findChromium();
    if (program == juce::File())
    {
        failure = "Chromium is missing: scripts/install-deps.sh installs the package chromium";
        return;
    }
    // Must exist before the spawn, because the child's log is opened inside it and the browser
    // keeps its profile there.
    profileFolder.createDirectory();

    // commands carries text from the test to the browser and answers carries it back; O_CLOEXEC
    // keeps these descriptors out of the child except the two copies dup2 makes at 3 and 4, since
    // dup2 clears the flag on the copy.
    int commands[2], answers[2];
    if (::pipe2 (commands, O_CLOEXEC) != 0 || ::pipe2 (answers, O_CLOEXEC) != 0)
    {
        failure = "no pipes";
        return;
    }

    std::vector<std::string> args { program.getFullPathName().toStdString(),
                                    "--headless",
                                    "--no-sandbox",
                                    "--disable-gpu",
                                    "--disable-quic",
                                    "--no-first-run",
                                    "--no-default-browser-check",
                                    "--disable-background-networking",
                                    "--disable-component-update",
                                    "--disable-sync",
                                    "--disable-extensions",
                                    "--disable-dev-shm-usage",
                                    "--mute-audio",
                                    "--hide-scrollbars",
                                    "--remote-debugging-pipe",
                                    "--user-data-dir=" + profileFolder.getFullPathName().toStdString(),
                                    "about:blank" };
    // argv points into the strings in args, so args must outlive the spawn; the trailing null ends
    // the list as execve requires.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    const auto log = profileFolder.getChildFile ("chromium.log").getFullPathName().toStdString();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // stdin reads /dev/null, and stdout and stderr both go to chromium.log in the profile, which
    // the constructor quotes when the browser does not answer.
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2 (&actions, 1, 2);
    posix_spawn_file_actions_adddup2 (&actions, commands[0], 3); // the browser reads commands on 3
    posix_spawn_file_actions_adddup2 (&actions, answers[1], 4);  // and writes on 4

    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    // A new process group whose id is the child's pid lets the destructor end the browser and
    // every helper it starts with one killpg.
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup (&attributes, 0);

    // Afterwards the parent closes its copies of the child's pipe ends; if it kept the write end
    // of answers, the reader would never see end-of-file once the browser exits.
    const int spawned = ::posix_spawn (&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);
    ::close (commands[0]);
    ::close (answers[1]);

    if (spawned != 0)
    {
        pid = -1;
        ::close (commands[1]);
        ::close (answers[0]);
        failure = "cannot start " + program.getFullPathName();
        return;
    }
    toBrowser = commands[1];
    fromBrowser = answers[0];
    // Started only after both descriptors are stored; the reader runs until the answers pipe gives
    // end-of-file or an error.
    reader = std::thread ([this] { readMessages(); });

    // A first Browser.getVersion, allowed 60 seconds, proves the browser answers; on failure the
    // last 2000 characters of its log are appended to the reason.
    if (call ("Browser.getVersion", {}, {}, 60'000).isVoid())
        failure = "the browser does not answer: " + error + "\n" + juce::File (log).loadFileAsString().getLastCharacters (2000);
}

Chromium::~Chromium()
{
    if (pid > 0)
    {
        // Browser.close is only asked for when startup succeeded, and it waits at most 5 seconds;
        // the whole process group is killed in either case.
        if (failure.isEmpty())
            call ("Browser.close", {}, {}, 5'000);
        ::killpg (pid, SIGKILL);
        int status = 0;
        // Reaps the child, retrying whenever a signal interrupts waitpid.
        while (::waitpid (pid, &status, 0) < 0 && errno == EINTR)
        {
        }
    }
    if (toBrowser >= 0)
        ::close (toBrowser);
    if (reader.joinable())
        reader.join(); // ends with the pipe's end
    if (fromBrowser >= 0)
        ::close (fromBrowser);
}

// Read under the mutex because the reader thread sets closed.
bool Chromium::isRunning() const
{
    std::lock_guard<std::mutex> l (mutex);
    return pid > 0 && ! closed && failure.isEmpty();
}

bool Chromium::send (const juce::String& text)
{
    // Each message is the JSON text followed by one NUL byte. A partial write continues from where
    // it stopped and EINTR retries, while any other error or a zero-byte write returns false.
    const std::string bytes = text.toStdString() + '\0';
    std::size_t sent = 0;
    while (sent < bytes.size())
    {
        const auto n = ::write (toBrowser, bytes.data() + sent, bytes.size() - sent);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += (std::size_t) n;
    }
    return true;
}

void Chromium::readMessages()
{
    // Bytes accumulate here because one read may hold part of a message or several. Each complete
    // NUL-ended message is parsed and erased from the front, and a trailing partial message waits
    // for the next read.
    std::string buffer;
    char chunk[65536];
    for (;;)
    {
        const auto n = ::read (fromBrowser, chunk, sizeof (chunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        buffer.append (chunk, (std::size_t) n);

        std::size_t end;
        while ((end = buffer.find ('\0')) != std::string::npos)
        {
            const auto message = juce::JSON::parse (juce::String::fromUTF8 (buffer.data(), (int) end));
            buffer.erase (0, end + 1);

            std::lock_guard<std::mutex> l (mutex);
            // Messages with an id are replies, kept for the call() waiting on that id; all others
            // are events, queued in arrival order.
            if (message.hasProperty ("id"))
                replies[(int) message["id"]] = message;
            else
                events.push_back ({ message["method"].toString(), message["params"], message["sessionId"].toString() });
            // Wakes both call() and waitForEvent(), which share this one condition variable.
            arrived.notify_all();
        }
    }
    // On end-of-file or a read error, closed is set so that every waiter stops at once instead of
    // running to its time-out.
    std::lock_guard<std::mutex> l (mutex);
    closed = true;
    arrived.notify_all();
}

juce::var Chromium::call (const juce::String& method, const juce::var& params, const juce::String& sessionId, int timeoutMs)
{
    // Ids count up from 1 and are taken only on the test thread, so nextId needs no lock.
    const int id = nextId++;
    auto message = object ({ { "id", id }, { "method", method } });
    // Params that are not an object, including the default void var, are sent as an empty object.
    message.getDynamicObject()->setProperty ("params", params.isObject() ? params : object ({}));
    if (sessionId.isNotEmpty())
        message.getDynamicObject()->setProperty ("sessionId", sessionId);

    if (toBrowser < 0 || ! send (juce::JSON::toString (message, true)))
    {
        error = method + ": the browser is gone";
        return {};
    }

    std::unique_lock<std::mutex> l (mutex);
    // The wait ends on this id's reply, on closed, or on the time-out; the predicate is checked
    // before the first wait, so a reply that is already in the map is found.
    const bool answered = arrived.wait_for (l, std::chrono::milliseconds (timeoutMs), [&] { return replies.count (id) > 0 || closed; });
    if (! answered || replies.count (id) == 0)
    {
        error = method + (closed ? ": the browser closed" : ": no answer in time");
        return {};
    }
    // The reply is erased once taken, so each id is answered once and the map does not keep it.
    const auto reply = replies[id];
    replies.erase (id);
    if (reply.hasProperty ("error"))
    {
        error = method + ": " + juce::JSON::toString (reply["error"], true);
        return {};
    }
    // Cleared on success, so lastError() describes only the most recent failing call.
    error = {};
    return reply["result"];
}

std::vector<ChromiumEvent> Chromium::takeEvents()
{
    std::lock_guard<std::mutex> l (mutex);
    // Copying and clearing under one lock means no event arriving meanwhile is lost or handed out
    // twice.
    std::vector<ChromiumEvent> taken (events.begin(), events.end());
    events.clear();
    return taken;
}

// Events that fail the condition are popped and discarded. The condition runs with the mutex held,
// so it must not call back into this object. One fixed deadline bounds the whole wait across any
// number of wake-ups; a void event means the browser closed or time ran out.
ChromiumEvent Chromium::waitForEvent (const std::function<bool (const ChromiumEvent&)>& condition, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    std::unique_lock<std::mutex> l (mutex);
    for (;;)
    {
        while (! events.empty())
        {
            auto event = events.front();
            events.pop_front();
            if (condition (event))
                return event;
        }
        if (closed || arrived.wait_until (l, deadline) == std::cv_status::timeout)
            return {};
    }
}

//==============================================================================
ChromiumPage::ChromiumPage (Chromium& b) : browser (b)
{
    // Each step returns early on failure and leaves sessionId empty, so isOpen() is false; once
    // targetId is set, the destructor still closes the tab. With flatten, the tab's commands
    // travel on the browser pipe tagged with sessionId.
    const auto target = browser.call ("Target.createTarget", object ({ { "url", "about:blank" } }));
    targetId = target["targetId"].toString();
    if (targetId.isEmpty())
        return;
    sessionId = browser.call ("Target.attachToTarget", object ({ { "targetId", targetId }, { "flatten", true } }))["sessionId"].toString();
    if (sessionId.isEmpty())
        return;

    // Enabling Page, Runtime and Network lets their events reach the queue; the metrics then lay
    // the tab out as a 390 by 844 CSS-pixel phone at twice the pixel density, with one touch
    // point.
    call ("Page.enable");
    call ("Runtime.enable");
    call ("Network.enable");
    call ("Emulation.setDeviceMetricsOverride",
          object ({ { "width", 390 }, { "height", 844 }, { "deviceScaleFactor", 2 }, { "mobile", true } }));
    call ("Emulation.setTouchEmulationEnabled", object ({ { "enabled", true }, { "maxTouchPoints", 1 } }));
}

ChromiumPage::~ChromiumPage()
{
    // Closes the tab only when one was created, waiting at most 5 seconds.
    if (targetId.isNotEmpty())
        browser.call ("Target.closeTarget", object ({ { "targetId", targetId } }), {}, 5'000);
}

juce::var ChromiumPage::call (const juce::String& method, const juce::var& params)
{
    return browser.call (method, params, sessionId);
}

bool ChromiumPage::navigate (const juce::String& url)
{
    if (call ("Page.navigate", object ({ { "url", url } })).isVoid())
        return false;
    // Counts as loaded only when the script sees both a complete readyState and the new address,
    // so the previous page's finished state does not pass; allows up to 30 seconds.
    return waitUntil ("document.readyState === 'complete' && location.href === " + juce::JSON::toString (url), 30'000);
}

juce::var ChromiumPage::evaluate (const juce::String& expression)
{
    // returnByValue brings the value back as JSON rather than as a remote handle. A thrown
    // exception gives a void var, and so does a failed call, since its void result has no nested
    // value.
    const auto result = call ("Runtime.evaluate", object ({ { "expression", expression }, { "returnByValue", true }, { "awaitPromise", true } }));
    if (result.hasProperty ("exceptionDetails"))
        return {};
    return result["result"]["value"];
}

bool ChromiumPage::waitUntil (const juce::String& expression, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    do
    {
        // The double negation turns any truthy value into true. A throwing expression or a void
        // result counts as false, so polling goes on every 20 ms, at least once even with a zero
        // time-out.
        if ((bool) evaluate ("!!(" + expression + ")"))
            return true;
        juce::Thread::sleep (20);
    } while (juce::Time::getMillisecondCounterHiRes() < deadline);
    return false;
}

juce::Point<double> ChromiumPage::centreOf (const juce::String& selector)
{
    // With no matching element, querySelector returns null and the script throws, so evaluate
    // returns void; the point (-1, -1) then marks the failure, which tap() tests through x below
    // 0.
    const auto r = evaluate ("(() => { const r = document.querySelector(" + juce::JSON::toString (selector)
                             + ").getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()");
    return r.isArray() ? juce::Point<double> ((double) r[0], (double) r[1]) : juce::Point<double> (-1, -1);
}

void ChromiumPage::mouse (const juce::String& type, juce::Point<double> point, bool buttonDown)
{
    // Presses and releases use the left button with clickCount 1. A move uses button none and
    // clickCount 0 unless buttonDown makes it a drag with the left button. buttons is the mask of
    // held buttons, 1 for the left.
    call ("Input.dispatchMouseEvent", object ({ { "type", type },
                                                { "x", point.x },
                                                { "y", point.y },
                                                { "button", buttonDown || type != "mouseMoved" ? "left" : "none" },
                                                { "buttons", buttonDown ? 1 : 0 },
                                                { "clickCount", type == "mouseMoved" ? 0 : 1 } }));
}

void ChromiumPage::tapAt (juce::Point<double> point)
{
    mouse ("mousePressed", point, true);
    // The release passes buttonDown false, so buttons is 0 once the tap ends.
    mouse ("mouseReleased", point, false);
}

bool ChromiumPage::tap (const juce::String& selector)
{
    const auto point = centreOf (selector);
    if (point.x < 0)
        return false;
    tapAt (point);
    return true;
}

juce::MemoryBlock ChromiumPage::screenshot()
{
    juce::MemoryBlock png;
    // The image arrives as base64 in result.data; when the call fails that string is empty, and
    // the returned block is empty too.
    const auto result = call ("Page.captureScreenshot", object ({ { "format", "png" } }));
    juce::MemoryOutputStream out (png, false);
    juce::Base64::convertFromBase64 (out, result["data"].toString());
    return png;
}
} // namespace cue::test
