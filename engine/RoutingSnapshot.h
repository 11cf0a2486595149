#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

namespace cue
{
class OutputTap;

/** One published route: a source (the program or a jingle slot) added into one or
    two channels of the engine's own device or of one secondary output. */
struct MatrixRoute
{
    juce::Uuid zone;        ///< the output zone (a fresh id by default; jingle routes keep it)
    int channel = 0;        ///< first destination channel
    bool stereo = false;    ///< true: channel and channel + 1; false: one channel fed with the mono sum
    bool enabled = false;
    float gain = 1.0f;      ///< linear
    int deviceIndex = 0;    ///< 0: the engine's own device; k >= 1: tap k - 1 (the k-th secondary output)
    int source = -1;        ///< -1: the program; 0..3: a jingle slot
};

/** A secondary output as the matrix sees it: the sink and its opened channel count. */
struct SecondaryTap
{
    OutputTap* output = nullptr;
    int channels = 0;
};

/** One buffer of the triple-buffered routing hand-off. Filled completely on the
    message thread before it is published; read-only on the clock thread. */
struct RoutingSnapshot
{
    static constexpr int maxRoutes = 256;
    static constexpr int maxTaps = 4;

    int routeCount = 0;
    std::array<MatrixRoute, maxRoutes> routes;
    int tapCount = 0;
    std::array<SecondaryTap, maxTaps> taps;

    /** Publication number (1, 2, 3 ...; 0 = never published): tells the clock thread
        that the routing changed and the meters which routing their peaks belong to. */
    std::uint32_t serial = 0;
};
} // namespace cue
