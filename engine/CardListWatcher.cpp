/*
 * Watches a list file's text: start reads a baseline and starts the timer, then poll compares each
 * read with the last and calls onChanged on a difference.
 */
#include "engine/CardListWatcher.h"

namespace cue
{
CardListWatcher::CardListWatcher (juce::File file) : listFile (std::move (file)) {}

CardListWatcher::~CardListWatcher() { stop(); }

void CardListWatcher::start (int intervalMs)
{
    lastText = readList();
    haveBaseline = true;
    watching = true;
    startTimer (juce::jmax (1, intervalMs));
}

void CardListWatcher::stop()
{
    stopTimer();
    watching = false;
}

bool CardListWatcher::poll()
{
    const auto text = readList();

    // A poll before any baseline only records one and reports nothing.
    if (! haveBaseline)
    {
        lastText = text;
        haveBaseline = true;
        return false;
    }

    // A set keepLooking that answers true reports a change even for identical text.
    if (text == lastText && ! (keepLooking && keepLooking()))
        return false;

    lastText = text;
    if (onChanged)
        onChanged();
    return true;
}

juce::String CardListWatcher::readList() const
{
    // Files under /proc report a size of 0, so read the stream to its end.
    juce::FileInputStream in (listFile);
    // An unopenable file reads as empty text, so its disappearance counts as a change.
    if (! in.openedOk())
        return {};
    return in.readEntireStreamAsString();
}
} // namespace cue
