#pragma once

#include "jingles/JingleLibrary.h"
#include "model/MatrixConfig.h"
#include "support/AudioWav.h"
#include "support/JingleEngines.h"
#include "support/TestEnvironment.h"
#include "support/WavFixture.h"

#include <gtest/gtest.h>

namespace cue::test
{
/** A jingle list with decoded audio and a routing with zones, for the page's parts. */
class JingleListTest : public IsolatedTest
{
protected:
    /** Appends a jingle of `seconds` of 48 kHz stereo audio named after the file. */
    JingleItem& addJingle (const juce::String& name, double seconds, float level = 0.5f)
    {
        const auto file = writeAudioWav (temp, name, seconds, level);
        EXPECT_EQ (library.addFile (file, -1), juce::String());
        return *library.find (library.getItems().back().id);
    }

    /** Appends a zone with the given name and colour. */
    juce::Uuid addZone (const juce::String& name, juce::uint32 colour = 0xff9fc1e8)
    {
        const auto id = zones.addZone();
        zones.findZone (id)->name = name;
        zones.findZone (id)->colour = juce::Colour (colour);
        return id;
    }

    FakeStopWait stopWait;
    JingleLibrary library { stopWait };
    MatrixConfig zones;
};
} // namespace cue::test
