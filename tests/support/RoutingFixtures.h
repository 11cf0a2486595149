#pragma once

#include "model/AppSettings.h"
#include "model/MatrixConfig.h"
#include "platform/Text.h"
#include "support/FakeCards.h"

#include <gtest/gtest.h>

#include <tuple>

// Routings that window tests start the program with, on the fake cards "Card A" (two
// outputs) and "Card B" (four), and the one the real-time runs use on a JACK server.

namespace cue::test
{
inline const juce::Uuid foyerZone ("f0000000000000000000000000000001");
inline const juce::Uuid hallZone ("f0000000000000000000000000000002");

inline const juce::Uuid jackZone ("5a0e0000000000000000000000000001");

/** One stereo zone "PA" on the JACK card "system" that the playlist feeds at 0 dB, the
    master on no card. */
inline MatrixConfig zoneOnTheJackCard()
{
    MatrixConfig c;
    c.master.device = MatrixMaster::noDevice;
    MatrixZone z;
    z.id = jackZone;
    z.name = "PA";
    z.device = "system";
    z.deviceType = "JACK";
    z.stereo = true;
    c.zones.push_back (z);
    c.playlistSource();
    return c;
}

/** Two zones on two fake cards, the master on none: Foyer a pair on card A, Sál the
    third channel of card B. */
inline MatrixConfig twoCardRouting()
{
    MatrixConfig c;
    c.master.device = MatrixMaster::noDevice;
    for (const auto& [id, name, card, ch, stereo] : { std::tuple { foyerZone, CUE_TEXT ("Foyer"), "Card A", 0, true },
                                                      std::tuple { hallZone, CUE_TEXT ("Sál"), "Card B", 2, false } })
    {
        MatrixZone z;
        z.id = id;
        z.name = name;
        z.device = card;
        z.deviceType = FakeCardDevice::typeName;
        z.ch = ch;
        z.stereo = stereo;
        c.zones.push_back (z);
    }
    c.playlistSource();
    return c;
}

/** A settings file that holds only this routing. */
inline void writeRoutingSettings (const MatrixConfig& routing, const juce::File& settingsFile)
{
    AppSettings s;
    s.matrixJson = routing.toText();
    ASSERT_TRUE (saveAppSettings (s, settingsFile).wasOk());
}
} // namespace cue::test
