// The waveform group of the built ferrolin_bench on a machine without the MP3 encoder:
// the figures of the MP3 it could not make have no value, say why, and fail the run.

#include "support/ProgramProcess.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace cue
{
TEST (WaveformBenchmark, WithoutTheEncoderTheStallFiguresHaveNoValueAndTheRunFails)
{
    const char* dir = std::getenv ("FERROLIN_TEST_BINARY_DIR");
    if (dir == nullptr)
        GTEST_SKIP() << "FERROLIN_TEST_BINARY_DIR is not set (ctest sets it)";
    const auto benchmark = juce::File (juce::String (juce::CharPointer_UTF8 (dir))).getChildFile ("bench/ferrolin_bench");
    ASSERT_TRUE (benchmark.existsAsFile()) << "the benchmark is not built";

    // A PATH of an empty folder: no lame (the X server is started by its full path).
    const test::TempFolder emptyPath;
    test::ProgramProcess bench;
    ASSERT_TRUE (bench.start (juce::File ("/bin/sh"), { "-c", "exec \"$0\" waveform 2>&1", benchmark.getFullPathName() },
                              { { "PATH", emptyPath.getRoot().getFullPathName().toStdString() } }));
    bench.waitForLine ("\x01", 10 * 60 * 1000); // everything it prints, up to its end
    const auto exitCode = bench.waitForExit (60000);
    const auto lines = bench.getLines();
    const auto text = lines.joinIntoString ("\n");

    EXPECT_EQ (exitCode, std::optional<int> (1)) << text;
    for (const auto* name : { "waveform_ui_stall_ms_max", "waveform_ui_stall_ms_p99", "waveform_ui_busy_ms_max", "waveform_ui_busy_ms_p99" })
        EXPECT_TRUE (lines.contains (juce::String (name) + ": no value: lame could not encode the MP3 (is lame installed?)"))
            << name << "\n" << text;
    // The WAV's figure needs no encoder.
    const auto wavFigure = std::find_if (lines.begin(), lines.end(), [] (const juce::String& line) {
        return line.startsWith ("waveform_thumbnail_ms_60min_wav: ") && line.endsWith (" ms");
    });
    EXPECT_NE (wavFigure, lines.end()) << text;
}
} // namespace cue
