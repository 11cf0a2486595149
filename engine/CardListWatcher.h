#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace cue
{
/** Notices sound cards coming and going where the audio system itself says nothing
    (ALSA reports no hot-plug): every interval it reads the kernel's card list and calls
    onChanged when the text differs from the previous reading, or whenever keepLooking
    says so. The first reading only sets the baseline. A missing or unreadable list
    reads as empty text.

    Message thread: the timer, poll and the callback. */
class CardListWatcher : private juce::Timer
{
public:
    static constexpr int defaultIntervalMs = 2000;

    explicit CardListWatcher (juce::File listFile = juce::File ("/proc/asound/cards"));
    ~CardListWatcher() override;

    /** Takes the baseline reading and polls every intervalMs from now on. */
    void start (int intervalMs = defaultIntervalMs);
    void stop();
    bool isWatching() const noexcept { return watching; }

    /** One reading; true (after calling onChanged) when the text changed, or when
        keepLooking answers true. */
    bool poll();

    std::function<void()> onChanged;
    /** Asked at every poll: while it answers true, every poll counts as a change. Some
        cards come back unannounced and outside the kernel's list (a JACK server that is
        started again), so while one is missing the owner looks at every poll. */
    std::function<bool()> keepLooking;

private:
    void timerCallback() override { poll(); }
    juce::String readList() const;

    juce::File listFile;
    juce::String lastText;
    bool haveBaseline = false;
    bool watching = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CardListWatcher)
};
} // namespace cue
