#pragma once

#include "engine/AudioEngine.h"
#include "support/AudioEngineTestAccess.h"
#include "jingles/JingleEngine.h"
#include "jingles/JingleLibrary.h"

#include <functional>
#include <vector>

namespace cue::test
{
/** The library's view of the engine, answering its stop-and-wait as the test says. */
struct FakeStopWait : JingleStopWait
{
    bool answer = true;
    int calls = 0;

    bool stopJinglesAndWait() override
    {
        ++calls;
        return answer;
    }
};

/** The jingle control's engine over a matrix that the test (or a clock) renders: routes
    are published to the matrix with the test's own taps, the player's STOP is counted.
    `stopAndWait` answers the library's wait (default: ask every slot to stop, true). */
class MatrixJingleEngine : public JingleEngine
{
public:
    MatrixJingleEngine (MatrixProcessor& m, std::vector<SecondaryTap> t = {}) : matrix (m), taps (std::move (t)) {}

    JingleSlot& getJingleSlot (int index) noexcept override { return matrix.getJingleSlot (index); }

    void setRoutes (const std::vector<MatrixRoute>& routes) override
    {
        published = routes;
        ++publications;
        matrix.publishRouting (routes, taps);
    }

    bool stopJinglesAndWait() override
    {
        if (stopAndWait)
            return stopAndWait();

        for (int i = 0; i < MatrixProcessor::numJingleSlots; ++i)
            matrix.getJingleSlot (i).requestStop();
        return true;
    }

    void stopPlayer() override { ++playerStops; }

    MatrixProcessor& matrix;
    std::vector<SecondaryTap> taps;
    std::vector<MatrixRoute> published;
    int publications = 0;
    int playerStops = 0;
    std::function<bool()> stopAndWait;
};

/** The names of the library's jingles in list order. */
inline std::vector<juce::String> jingleNames (const JingleLibrary& library)
{
    std::vector<juce::String> names;
    for (const auto& item : library.getItems())
        names.push_back (item.name);
    return names;
}

/** How many of the four jingle slots are busy (playing, held or stopping). */
template <typename SlotOwner>
int busyJingleSlots (SlotOwner& owner)
{
    int busy = 0;
    for (int i = 0; i < MatrixProcessor::numJingleSlots; ++i)
        busy += owner.getJingleSlot (i).isBusy() ? 1 : 0;
    return busy;
}

/** The engine's matrix, for tests that publish routes with taps of their own. */
inline MatrixProcessor& matrixOf (AudioEngine& engine) { return *AudioEngineTestAccess::graph (engine).matrix; }

/** The jingle control's engine over a running AudioEngine, as the application wires it,
    except that the routes go to the engine's matrix with the test's own taps (the card
    side is the test's) and the player's STOP is counted. */
class RunningEngineJingles : public JingleEngine
{
public:
    RunningEngineJingles (AudioEngine& e, std::vector<SecondaryTap> t) : engine (e), taps (std::move (t)) {}

    JingleSlot& getJingleSlot (int index) noexcept override { return engine.getJingleSlot (index); }
    void setRoutes (const std::vector<MatrixRoute>& routes) override { matrixOf (engine).publishRouting (routes, taps); }
    bool stopJinglesAndWait() override { return engine.stopJinglesAndWait(); }
    void stopPlayer() override { ++playerStops; }

    AudioEngine& engine;
    std::vector<SecondaryTap> taps;
    int playerStops = 0;
};
} // namespace cue::test
