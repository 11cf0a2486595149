#pragma once

namespace cue
{
/** libjack reports every client it cannot connect on standard error ("Cannot connect to
    server socket…", "jack server is not running…", and more as it cleans up), and most
    machines run no JACK server: the probe for one at start-up would print those lines at
    every start. While the probe asks, libjack's reports are dropped. They stay dropped
    when no server answered (nothing of JACK is used then) and are given back when one did,
    for the cards that are opened on it.

    A reporter is never handed to libjack as null: the libjack of JACK2 reads null as its
    default, but JACK1's calls whatever pointer it was given at its next message. What is
    given back is a reporter of ours that writes each message as a line on standard error,
    as libjack's own default does.

    Threads: made and given back on the message thread (the device manager's probe).
    libjack may call the reporters from any of its threads; they keep no state. */
class QuietJackReports
{
public:
    using Reporter = void (*) (const char*);
    using SetReporter = void (*) (Reporter);

    /** libjack's two setters; either may be null (no libjack, or a libjack without it). */
    struct Setters
    {
        SetReporter setError = nullptr;
        SetReporter setInfo = nullptr;
    };

    /** The setters of the libjack the framework loads (libjack.so.0), or none. */
    static Setters systemSetters();

    /** Drops libjack's reports from now on. */
    explicit QuietJackReports (Setters setters = systemSetters());

    /** Reports are written on standard error again. */
    void giveBack();

    /** What giveBack hands over: the message as a line on standard error. */
    static void writeToStandardError (const char* message);

private:
    static void drop (const char*);
    void setReporters (Reporter reporter);

    Setters setters;
};
} // namespace cue
