#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

// Debian's headless Chromium driven through the DevTools protocol over a pipe (no
// port, no network): for tests of the phone page as a phone's browser shows it.

namespace cue::test
{
/** One protocol event: its method ("Network.requestWillBeSent"), parameters and the
    session (page) it came from. */
struct ChromiumEvent
{
    juce::String method;
    juce::var params;
    juce::String sessionId;
};

/** A headless Chromium with a fresh profile in a folder of its own. The process and
    everything it starts run in their own process group, which the destructor ends.

    Threads: one test thread calls everything; a reader thread of its own takes the
    browser's messages. */
class Chromium
{
public:
    /** Starts the browser; check isRunning() afterwards (and failureText() when not). */
    explicit Chromium (const juce::File& profileFolder);
    ~Chromium();
    Chromium (const Chromium&) = delete;
    Chromium& operator= (const Chromium&) = delete;

    bool isRunning() const;
    juce::String failureText() const { return failure; }

    /** Sends a command and waits for its answer: the "result" object, or a void var
        with the reason in lastError() (an error answer, a time-out or a browser gone). */
    juce::var call (const juce::String& method, const juce::var& params = {}, const juce::String& sessionId = {},
                    int timeoutMs = 30'000);
    juce::String lastError() const { return error; }

    /** Every event received since the last call, oldest first. */
    std::vector<ChromiumEvent> takeEvents();

    /** Waits until an event satisfies the condition (events before it are dropped from
        the queue, the matching one is returned). A void method when none came. */
    ChromiumEvent waitForEvent (const std::function<bool (const ChromiumEvent&)>& condition, int timeoutMs = 30'000);

private:
    void readMessages();
    bool send (const juce::String& text);

    int pid = -1;
    int toBrowser = -1, fromBrowser = -1;
    juce::String failure, error;
    int nextId = 1;

    mutable std::mutex mutex;
    std::condition_variable arrived;
    std::map<int, juce::var> replies;
    std::deque<ChromiumEvent> events;
    bool closed = false;
    std::thread reader;
};

/** One tab of the browser, attached for the protocol, as a phone shows it (390 x 844
    CSS pixels, touch, mobile layout). */
class ChromiumPage
{
public:
    explicit ChromiumPage (Chromium& browser);
    ~ChromiumPage();
    ChromiumPage (const ChromiumPage&) = delete;
    ChromiumPage& operator= (const ChromiumPage&) = delete;

    bool isOpen() const { return sessionId.isNotEmpty(); }
    const juce::String& session() const { return sessionId; }

    /** A command for this tab. */
    juce::var call (const juce::String& method, const juce::var& params = {});

    /** Loads the address and waits for the load event. */
    bool navigate (const juce::String& url);

    /** The value of a script expression (awaited when it is a promise); void with the
        reason in the browser's lastError() when it throws. */
    juce::var evaluate (const juce::String& expression);

    /** Evaluates the expression until it is true or the time-out passes. */
    bool waitUntil (const juce::String& expression, int timeoutMs = 10'000);

    /** The centre of the first element matching the selector, in CSS pixels. */
    juce::Point<double> centreOf (const juce::String& selector);

    /** A mouse press and release at a point, as a finger's tap ends up. */
    void tapAt (juce::Point<double> point);
    bool tap (const juce::String& selector);

    void mouse (const juce::String& type, juce::Point<double> point, bool buttonDown);

    /** A PNG of what the tab shows. */
    juce::MemoryBlock screenshot();

private:
    Chromium& browser;
    juce::String targetId, sessionId;
};
} // namespace cue::test
