#pragma once

#include "jingles/JingleEngine.h"
#include "jingles/JingleLibrary.h"
#include "model/ShowDocument.h"

#include <array>
#include <map>
#include <vector>

namespace cue
{
/** Plays the jingle list through the matrix's four jingle slots: starts a jingle in a
    free slot, holds and resumes it, asks it to stop, seeks it, pushes its loop and duck
    flags while it plays, reads back its progress, level and held state, remembers which
    jingle filled which slot, and publishes the routes that carry each busy slot into
    the zones. The main component's jingle operations forward here.

    Threads: every operation runs on the message thread; the clock thread renders the
    slots (MatrixProcessor). The hand-off is the slot's own (see JingleSlot): a slot is
    filled only through tryStart, after the routes that carry it were published, which
    writes the fields of a free slot and its state last with release ordering; a stop is the slot's compare-and-swap from playing to
    stop-requested, so it never revives a finished slot; a seek is one store that the
    clock thread takes by exchange; hold, loop and duck are single stores read once per
    block. Reads of the state, range, position and peak may be one block old. The slot
    owners and everything else here belong to the message thread alone. Nothing blocks,
    and nothing is allocated apart from the route list handed to the engine. */
class JingleControl
{
public:
    static constexpr int numSlots = MatrixProcessor::numJingleSlots;
    /** The longest fade a jingle plays with: what the fade editors allow. A longer
        stored value (a hand-made package) would keep a jingle from ever stopping. */
    static constexpr double maxFadeSeconds = 10.0;

    JingleControl (JingleLibrary& library, JingleEngine& engine, const ShowDocument& show);

    //==============================================================================
    /** Starts the jingle, or resumes its held instances (and then does nothing else).
        An exclusive jingle first asks every slot to stop. The routes are published with
        the first free slot counted as the jingle's, then that slot is filled (none free:
        nothing starts) and, for a stop-player jingle, the player is stopped. So the
        jingle's first block reaches only its own zones. A jingle without decoded audio
        does nothing. */
    void playJingle (const juce::Uuid& id);

    /** No busy slot of the jingle: playJingle. Otherwise holds all its busy slots when
        one of them plays, else resumes them all. */
    void toggleJingle (const juce::Uuid& id);

    /** Asks the jingle's playing slots to fade out and stop. */
    void requestJingleStop (const juce::Uuid& id);

    /** Asks all four slots to stop, whoever owns them. */
    void stopAllJingles();

    /** Moves the jingle's busy slots to `fraction` (0..1) of its current play range. */
    void seekJingle (const juce::Uuid& id, float fraction);

    /** Copies loop and duck of each busy slot's jingle into the slot. */
    void pushJingleFlagsToSlots();

    //==============================================================================
    /** Position in the play range of the jingle's first busy slot: 0 when none is busy,
        else within [0.001, 1]. */
    float jingleProgress (const juce::Uuid& id) const;

    /** Peak of the first busy slot's last block; 0 when none is busy. */
    float jingleLevel (const juce::Uuid& id) const;

    /** True when one of the jingle's busy slots is held. */
    bool isJinglePaused (const juce::Uuid& id) const;

    /** True when a slot filled by this jingle is still busy (playing, held or stopping). */
    bool isJinglePlaying (const juce::Uuid& id) const;

    /** Samples from the position to the end of the first busy slot of the jingle, at
        least 0; 0 when none is busy. */
    int jingleRemainingSamples (const juce::Uuid& id) const;

    /** Forgets which jingle filled each slot (a package replaced the list). */
    void resetSlotOwners();

    //==============================================================================
    /** The routing that the jingle routes are built on, from every application of the
        audio configuration and every change of the player's gains: the player's routes
        and where each zone plays. `zoneBindings` maps a zone id's text to its binding:
        the routing plan's ZoneBinding map, or any map whose values have deviceIndex,
        channel and stereo. Publishes nothing by itself. */
    template <typename ZoneBindings>
    void setRouting (const std::vector<MatrixRoute>& baseRoutes, const ZoneBindings& zoneBindings)
    {
        std::map<juce::String, MatrixRoute> destinations;

        for (const auto& [zone, binding] : zoneBindings)
        {
            MatrixRoute destination;
            destination.deviceIndex = binding.deviceIndex;
            destination.channel = binding.channel;
            destination.stereo = binding.stereo;
            destinations[zone] = destination;
        }

        setRoutingDestinations (baseRoutes, std::move (destinations));
    }

    /** Publishes the player's routes followed by one route per switched-on send of each
        jingle in a busy slot (slot order, then send order). A send to a zone without a
        binding gives no route. A slot that finishes later keeps its routes until the next
        publication; the matrix mixes them only while the slot is busy, and a start
        replaces them before the slot plays again. */
    void updateJingleRoutes();

    /** Every jingle gets one send per zone of the configuration (see JingleLibrary::syncSends). */
    void syncJingleSends (const MatrixConfig& config) { library.syncSends (config); }

private:
    /** `destinations`: per zone id text, a route holding only where the zone plays. */
    void setRoutingDestinations (const std::vector<MatrixRoute>& baseRoutes,
                                 std::map<juce::String, MatrixRoute> destinations);

    /** updateJingleRoutes, with the slot `startingSlot` (-1: none) counted as busy: the
        routes of a jingle about to start. */
    void publishRoutes (int startingSlot);

    /** The slot's state is not free and its owner is this jingle. */
    bool isOwnedBusy (int slot, const juce::Uuid& id) const;
    JingleSlot& slot (int index) const noexcept { return engine.getJingleSlot (index); }

    JingleLibrary& library;
    JingleEngine& engine;
    const ShowDocument& show;
    std::array<juce::Uuid, numSlots> slotOwners;

    std::vector<MatrixRoute> baseRoutes;
    std::map<juce::String, MatrixRoute> zoneDestinations;
};
} // namespace cue
