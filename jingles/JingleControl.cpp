#include "jingles/JingleControl.h"

#include <algorithm>
#include <cmath>

namespace cue
{
namespace
{
    constexpr auto relaxed = std::memory_order_relaxed;

    /** Seconds as a sample index at 48 kHz, held to [0, length] while still a double. */
    int toSample (double seconds, int length) noexcept
    {
        const double samples = seconds * jingleSampleRate;

        if (! std::isfinite (samples) || samples <= 0.0)
            return 0;

        return samples >= (double) length ? length : (int) samples;
    }

    /** An item's fade, or the show's when the item's is negative, as seconds for the slot. */
    float fadeSeconds (double itemMs, double globalMs) noexcept
    {
        const double ms = itemMs >= 0.0 ? itemMs : globalMs;
        const double seconds = ms / 1000.0;

        if (! std::isfinite (seconds) || seconds <= 0.0)
            return 0.0f;

        return (float) std::min (seconds, JingleControl::maxFadeSeconds);
    }

    /** 10^(dB / 20), silence at -100 dB and below, held to the matrix's bound in double
        so that a huge level is loud rather than infinite. */
    float linearGain (double gainDb) noexcept
    {
        if (! (gainDb > -100.0))
            return 0.0f;

        return (float) std::min (std::pow (10.0, gainDb / 20.0), (double) MatrixProcessor::maxRouteGain);
    }

    /** What a start writes into a free slot for an item and its buffer; the show's global
        fades stand in for the item's negative ones. Seconds become samples at 48 kHz in
        double and are held to the buffer before they become integers: a huge or
        non-finite value from a package never overflows (non-finite counts as 0). */
    JingleSlot::Start makeStart (const JingleItem& item, const juce::AudioBuffer<float>& buffer,
                                 const ShowGlobals& globals) noexcept
    {
        JingleSlot::Start start;
        const int length = buffer.getNumChannels() > 0 ? buffer.getNumSamples() : 0;

        start.left = buffer.getNumChannels() > 0 ? buffer.getReadPointer (0) : nullptr;
        start.right = buffer.getNumChannels() > 1 ? buffer.getReadPointer (1) : nullptr;
        start.length = length;
        start.start = toSample (item.inSec, length);
        start.end = item.outSec > 0.0 ? toSample (item.outSec, length) : 0; // 0: to the end
        start.gain = linearGain (item.gainDb);
        start.fadeInSec = fadeSeconds (item.fadeInMs, globals.globalFadeInMs);
        start.fadeOutSec = fadeSeconds (item.fadeOutMs, globals.globalFadeOutMs);
        start.duck = item.duck;
        start.loop = item.loop;
        return start;
    }

    /** The play range a seek targets, from the item's current points; unlike a start, an
        out point before the in point gives an empty range. */
    void seekRange (const JingleItem* item, int length, int& start, int& end) noexcept
    {
        start = 0;
        end = length;

        if (item == nullptr)
            return;

        start = toSample (item->inSec, length);

        if (item->outSec > 0.0)
            end = std::max (toSample (item->outSec, length), start);
    }
} // namespace

JingleControl::JingleControl (JingleLibrary& l, JingleEngine& e, const ShowDocument& s)
    : library (l), engine (e), show (s)
{
    resetSlotOwners();
}

//==============================================================================
bool JingleControl::isOwnedBusy (int index, const juce::Uuid& id) const
{
    return ! id.isNull() && slotOwners[(size_t) index] == id && slot (index).isBusy();
}

void JingleControl::playJingle (const juce::Uuid& id)
{
    const auto* item = library.find (id);
    const auto* buffer = library.bufferFor (id);

    if (item == nullptr || buffer == nullptr || buffer->getNumSamples() < 1 || buffer->getNumChannels() < 1)
        return;

    // A held instance is resumed instead, and that is all.
    bool resumed = false;
    for (int i = 0; i < numSlots; ++i)
    {
        if (isOwnedBusy (i, id) && slot (i).hold.load (relaxed))
        {
            slot (i).setHold (false);
            resumed = true;
        }
    }

    if (resumed)
        return;

    if (item->exclusive)
        stopAllJingles();

    const auto start = makeStart (*item, *buffer, show.global);

    for (int i = 0; i < numSlots; ++i)
    {
        // Only this thread fills a slot, so a free one stays free until tryStart. The
        // jingle's routes go out first: its first block is mixed only into its own
        // zones, never through the routes the slot's previous occupant left published.
        if (slot (i).isBusy())
            continue;

        slotOwners[(size_t) i] = id;
        const bool stopsPlayer = item->stopPlayer;
        publishRoutes (i);

        if (! slot (i).tryStart (start))
        {
            publishRoutes (-1);
            return;
        }

        if (stopsPlayer)
            engine.stopPlayer();
        return;
    }
}

void JingleControl::toggleJingle (const juce::Uuid& id)
{
    bool anyBusy = false;
    bool anyPlaying = false;

    for (int i = 0; i < numSlots; ++i)
    {
        if (isOwnedBusy (i, id))
        {
            anyBusy = true;
            anyPlaying = anyPlaying || ! slot (i).hold.load (relaxed);
        }
    }

    if (! anyBusy)
    {
        playJingle (id);
        return;
    }

    for (int i = 0; i < numSlots; ++i)
        if (isOwnedBusy (i, id))
            slot (i).setHold (anyPlaying);
}

void JingleControl::requestJingleStop (const juce::Uuid& id)
{
    for (int i = 0; i < numSlots; ++i)
        if (! id.isNull() && slotOwners[(size_t) i] == id)
            slot (i).requestStop(); // playing -> stop requested only
}

void JingleControl::stopAllJingles()
{
    for (int i = 0; i < numSlots; ++i)
        slot (i).requestStop();
}

void JingleControl::seekJingle (const juce::Uuid& id, float fraction)
{
    const auto* buffer = library.bufferFor (id);

    if (buffer == nullptr)
        return;

    int start = 0, end = 0;
    seekRange (library.find (id), buffer->getNumSamples(), start, end);

    const float f = std::isfinite (fraction) ? std::clamp (fraction, 0.0f, 1.0f) : 0.0f;
    const int target = std::max (start + (int) ((float) (end - start) * f), 0);

    for (int i = 0; i < numSlots; ++i)
        if (isOwnedBusy (i, id))
            slot (i).requestSeek (target);
}

void JingleControl::pushJingleFlagsToSlots()
{
    for (int i = 0; i < numSlots; ++i)
    {
        if (! slot (i).isBusy())
            continue;

        if (const auto* item = library.find (slotOwners[(size_t) i]))
        {
            slot (i).setLoop (item->loop);
            slot (i).setDuck (item->duck);
        }
    }
}

//==============================================================================
float JingleControl::jingleProgress (const juce::Uuid& id) const
{
    for (int i = 0; i < numSlots; ++i)
    {
        if (! isOwnedBusy (i, id))
            continue;

        const auto& s = slot (i);
        const int start = s.start.load (relaxed);
        const int end = s.end.load (relaxed);
        const int position = s.position.load (relaxed);

        if (end - start <= 0)
            return 0.001f;

        const float fraction = (float) (position - start) / (float) (end - start);
        return fraction < 0.0f ? 0.001f : std::max (std::min (fraction, 1.0f), 0.001f);
    }

    return 0.0f;
}

float JingleControl::jingleLevel (const juce::Uuid& id) const
{
    for (int i = 0; i < numSlots; ++i)
        if (isOwnedBusy (i, id))
            return slot (i).peak.load (relaxed);

    return 0.0f;
}

bool JingleControl::isJinglePaused (const juce::Uuid& id) const
{
    for (int i = 0; i < numSlots; ++i)
        if (isOwnedBusy (i, id) && slot (i).hold.load (relaxed))
            return true;

    return false;
}

bool JingleControl::isJinglePlaying (const juce::Uuid& id) const
{
    for (int i = 0; i < numSlots; ++i)
        if (isOwnedBusy (i, id))
            return true;

    return false;
}

int JingleControl::jingleRemainingSamples (const juce::Uuid& id) const
{
    for (int i = 0; i < numSlots; ++i)
        if (isOwnedBusy (i, id))
            return std::max (slot (i).end.load (relaxed) - slot (i).position.load (relaxed), 0);

    return 0;
}

void JingleControl::resetSlotOwners()
{
    slotOwners.fill (juce::Uuid::null());
}

//==============================================================================
void JingleControl::setRoutingDestinations (const std::vector<MatrixRoute>& routes,
                                            std::map<juce::String, MatrixRoute> destinations)
{
    baseRoutes = routes;
    zoneDestinations = std::move (destinations);
}

void JingleControl::updateJingleRoutes()
{
    publishRoutes (-1);
}

void JingleControl::publishRoutes (int startingSlot)
{
    auto routes = baseRoutes;

    for (int i = 0; i < numSlots; ++i)
    {
        if (i != startingSlot && ! slot (i).isBusy())
            continue;

        const auto* item = library.find (slotOwners[(size_t) i]);

        if (item == nullptr)
            continue;

        for (const auto& send : item->sends)
        {
            if (! send.on)
                continue;

            const auto destination = zoneDestinations.find (send.zone.toString());

            if (destination == zoneDestinations.end())
                continue;

            MatrixRoute route; // a fresh zone id: jingle routes are not matched by zone
            route.channel = destination->second.channel;
            route.stereo = destination->second.stereo;
            route.enabled = true;
            route.gain = linearGain (send.gainDb);
            route.deviceIndex = destination->second.deviceIndex;
            route.source = i;
            routes.push_back (route);
        }
    }

    engine.setRoutes (routes);
}
} // namespace cue
