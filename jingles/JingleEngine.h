#pragma once

#include "engine/MatrixProcessor.h"
#include "engine/RoutingSnapshot.h"

#include <vector>

namespace cue
{
/** What the jingle library needs of the engine: the one wait that proves no jingle
    slot reads a decoded buffer any more, and the look at the slots that tells whether
    one still plays a given buffer. Message thread. */
class JingleStopWait
{
public:
    virtual ~JingleStopWait() = default;

    /** Asks every jingle slot to stop and waits (bounded) until all four are free and
        the matrix has moved on. True only when that was confirmed: a buffer may then be
        freed; on false it must be kept. */
    virtual bool stopJinglesAndWait() = 0;

    /** True while a jingle slot may still read the audio whose first channel starts at
        `samples`. Without slots to look at, always: such audio waits for a confirmed
        stop. */
    virtual bool mayReadJingleAudio (const float* samples)
    {
        juce::ignoreUnused (samples);
        return true;
    }
};

/** What the jingle control needs of the audio side. The application implements it over
    its engine and cue transport; tests over a MatrixProcessor they render themselves.
    Message thread only. */
class JingleEngine : public JingleStopWait
{
public:
    /** One of the matrix's four jingle slots (MatrixProcessor::numJingleSlots); the
        control fills a free one with tryStart and otherwise only asks and reads. */
    virtual JingleSlot& getJingleSlot (int index) noexcept = 0;

    /** Publishes the complete route list (player routes first, then jingle routes). */
    virtual void setRoutes (const std::vector<MatrixRoute>& routes) = 0;

    /** The player's STOP, as the STOP button on the player page gives it. */
    virtual void stopPlayer() = 0;

    /** Slot by slot: a slot reads the audio it was filled from only while it is busy,
        and the clock thread marks it free (release) after its last read of it, so a slot
        seen free (acquire) reads nothing any more. Only the message thread fills a slot
        and writes its pointers, so a busy slot's pointer is the one it plays. */
    bool mayReadJingleAudio (const float* samples) override
    {
        for (int i = 0; i < MatrixProcessor::numJingleSlots; ++i)
        {
            auto& slot = getJingleSlot (i);
            if (slot.isBusy() && slot.left.load (std::memory_order_relaxed) == samples)
                return true;
        }
        return false;
    }
};
} // namespace cue
