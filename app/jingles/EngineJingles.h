#pragma once

#include "engine/AudioEngine.h"
#include "engine/CueTransport.h"
#include "jingles/JingleEngine.h"

namespace cue
{
/** The jingles' view of the running program: the engine's four jingle slots, its route
    publication and its stop-and-wait, and the cue transport's STOP (the player page's
    STOP) for a jingle that stops the player.

    Message thread only, as every caller of JingleEngine. */
class EngineJingles : public JingleEngine
{
public:
    EngineJingles (AudioEngine& e, CueTransport& t) : engine (e), transport (t) {}

    JingleSlot& getJingleSlot (int index) noexcept override { return engine.getJingleSlot (index); }
    void setRoutes (const std::vector<MatrixRoute>& routes) override { engine.setRoutes (routes); }
    bool stopJinglesAndWait() override { return engine.stopJinglesAndWait(); }
    void stopPlayer() override { transport.stop(); }

private:
    AudioEngine& engine;
    CueTransport& transport;
};
} // namespace cue
