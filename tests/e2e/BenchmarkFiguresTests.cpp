// What the benchmark promises about its own figures, checked on the built
// ferrolin_bench: the window groups (each starts an X server of its own and works the
// real main window, cut down to a short file and a few keys) measure every figure
// whether or not the operator's remote port is free on the machine, and their children
// end cleanly; a figure measured on nothing, on a file that could not be made or
// opened, without the tool it needs or on samples of which some failed (a phone request
// without its answer) prints no number: the error output says why, and the run fails.
// The MP3 groups run with an encoder of the test's own on their PATH.

#include "support/HttpTestClient.h"
#include "support/ProgramProcess.h"
#include "support/ShellScript.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace cue
{
namespace
{
    juce::File benchmark()
    {
        const char* dir = std::getenv ("FERROLIN_TEST_BINARY_DIR");
        return dir != nullptr ? juce::File (juce::String (juce::CharPointer_UTF8 (dir))).getChildFile ("bench/ferrolin_bench")
                              : juce::File();
    }

    /** The lines of a run, its figures and its error output in the order printed. */
    struct BenchRun
    {
        std::optional<int> exitCode;
        juce::StringArray lines;

        /** The value of "name: value unit"; none when no such line has a number. */
        std::optional<double> figure (const juce::String& name) const
        {
            for (const auto& line : lines)
                if (line.startsWith (name + ": "))
                {
                    const auto value = line.fromFirstOccurrenceOf (": ", false, false).upToFirstOccurrenceOf (" ", false, false);
                    if (value.containsOnly ("0123456789.-") && value.containsAnyOf ("0123456789"))
                        return value.getDoubleValue();
                }
            return std::nullopt;
        }

        bool hasLineStartingWith (const juce::String& start) const
        {
            for (const auto& line : lines)
                if (line.startsWith (start))
                    return true;
            return false;
        }

        juce::String text() const { return lines.joinIntoString ("\n"); }
    };

    /** The benchmark's run of the groups, with these variables added to its environment. */
    BenchRun runGroups (const juce::StringArray& groups, const std::map<std::string, std::string>& environment)
    {
        test::ProgramProcess bench;
        BenchRun run;
        // The error output joins the figures, so that both can be read.
        if (! bench.start (juce::File ("/bin/sh"), { "-c", "exec \"$0\" " + groups.joinIntoString (" ") + " 2>&1", benchmark().getFullPathName() },
                           environment))
            return run;
        bench.waitForLine ("\x01", 20 * 60 * 1000); // everything it prints, up to its end
        run.exitCode = bench.waitForExit (60000);
        run.lines = bench.getLines();
        return run;
    }

    BenchRun runJinglePage (int keys)
    {
        return runGroups ({ "jingle_page" }, { { "FERROLIN_BENCH_JINGLE_KEYS", std::to_string (keys) } });
    }

    /** The MP3 encoder the MP3 groups find on their PATH, alone there. */
    enum class Encoder
    {
        none,       ///< no encoder at all
        writesNoMp3 ///< one that ends well but writes a file that no MP3 reader takes
    };

    /** A folder for the PATH of a run that holds only the given encoder. */
    class EncoderFolder
    {
    public:
        explicit EncoderFolder (Encoder encoder)
        {
            if (encoder == Encoder::writesNoMp3)
                written = test::writeShellScript (folder.file ("lame"), "for target; do :; done\nprintf 'not an MP3 file' > \"$target\"");
        }

        /** Whether the encoder could be written. */
        ::testing::AssertionResult ready() const { return written; }
        std::string path() const { return folder.getRoot().getFullPathName().toStdString(); }

    private:
        test::TempFolder folder;
        ::testing::AssertionResult written = ::testing::AssertionSuccess();
    };

    class BenchmarkFigures : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            if (benchmark() == juce::File())
                GTEST_SKIP() << "FERROLIN_TEST_BINARY_DIR is not set (ctest sets it)";
            ASSERT_TRUE (benchmark().existsAsFile()) << "the benchmark is not built";
        }
    };
} // namespace

TEST_F (BenchmarkFigures, JingleKeysAreHeardWhileTheOperatorsRemotePortIsTaken)
{
    // Taken by this test, or already by another program on the machine: either way the
    // window cannot listen there.
    juce::StreamingSocket operatorsPort;
    operatorsPort.createListener (8770, "127.0.0.1");

    const auto run = runJinglePage (5);
    EXPECT_EQ (run.exitCode, std::optional<int> (0)) << run.text();
    const auto p50 = run.figure ("jingle_key_to_sound_ms_p50");
    ASSERT_TRUE (p50.has_value()) << run.text();
    EXPECT_GT (*p50, 0.0) << run.text();
    EXPECT_FALSE (run.text().contains ("keys were not heard")) << run.text();
}

TEST_F (BenchmarkFigures, AFigureWithoutSamplesPrintsNoNumberSaysWhyAndFailsTheRun)
{
    const auto run = runJinglePage (0);
    EXPECT_NE (run.exitCode, std::optional<int> (0)) << run.text();
    EXPECT_FALSE (run.figure ("jingle_key_to_sound_ms_p50").has_value()) << run.text();
    EXPECT_FALSE (run.figure ("jingle_key_to_sound_ms_p99").has_value()) << run.text();
    EXPECT_TRUE (run.lines.contains ("jingle_key_to_sound_ms_p50: no value: no space key was typed")) << run.text();

    // The figures that had samples are printed as always.
    EXPECT_TRUE (run.figure ("jingle_page_refresh_ms_p99").has_value()) << run.text();
    EXPECT_TRUE (run.figure ("jingle_page_show_ms").has_value()) << run.text();
}

TEST_F (BenchmarkFigures, AnMp3FileThatNoReaderOpensIsLetGoOnce)
{
    // Each reader is offered a file it refuses: the stream it was given is deleted by
    // whoever still owns it, and only once.
    const EncoderFolder encoder (Encoder::writesNoMp3);
    ASSERT_TRUE (encoder.ready());
    const auto run = runGroups ({ "mp3" }, { { "PATH", encoder.path() } });
    ASSERT_TRUE (run.exitCode.has_value()) << run.text();
    EXPECT_LT (*run.exitCode, 128) << "ended by signal " << *run.exitCode - 128 << "\n" << run.text();
}

TEST_F (BenchmarkFigures, WhatAReaderCouldNotOpenHasNoNumber)
{
    // The encoder "succeeds", and every figure of its file has nothing to measure.
    struct Row
    {
        const char* group;
        std::vector<juce::String> withoutValue;
        std::vector<juce::String> measured; // of the files the group wrote itself
    };
    const Row rows[] {
        { "mp3",
          { "mp3_decode_x_realtime_framework", "mp3_decode_x_realtime", "mp3_decode_vs_framework_x", "mp3_open_ms_10min",
            "mp3_open_ms_10min_indexed", "mp3_decoder_delay_frames", "mp3_decoder_delay_frames_framework" },
          {} },
        { "loudness", { "loudness_x_realtime_mp3", "loudness_cancel_ms_mp3" }, { "loudness_x_realtime_wav48", "loudness_cancel_ms" } },
    };
    const EncoderFolder encoder (Encoder::writesNoMp3);
    ASSERT_TRUE (encoder.ready());
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.group);
        const auto run = runGroups ({ row.group }, { { "PATH", encoder.path() } });
        EXPECT_EQ (run.exitCode, std::optional<int> (1)) << run.text();
        for (const auto& name : row.withoutValue)
        {
            EXPECT_FALSE (run.figure (name).has_value()) << name << "\n" << run.text();
            EXPECT_TRUE (run.hasLineStartingWith (name + ": no value: ")) << name << "\n" << run.text();
        }
        for (const auto& name : row.measured)
            EXPECT_TRUE (run.figure (name).has_value()) << name << "\n" << run.text();
    }
}

TEST_F (BenchmarkFigures, AGroupWithoutAToolItNeedsSaysSoAndFailsTheRun)
{
    // An empty PATH: no encoder makes the MP3 files, no wrk loads the phone server.
    struct Row
    {
        const char* group;
        std::vector<juce::String> missing; // "<what>: no value: <why>", each
        std::vector<juce::String> measured;
    };
    const Row rows[] {
        { "mp3", { "mp3: no value: could not make the MP3 file" }, {} },
        { "loudness",
          { "loudness_x_realtime_mp3: no value: could not encode the MP3 file",
            "loudness_cancel_ms_mp3: no value: could not encode the MP3 file" },
          {} },
        { "remote_server",
          { "remote_state_rps: no value: wrk is not on the PATH", "remote_state_p99_ms: no value: wrk is not on the PATH" },
          { "remote_go_delay_ms_with_slow_clients", "remote_go_delay_ms_with_slow_clients_p50" } },
        // The X server is started by its full path; the WAV's figure needs no encoder.
        { "waveform",
          { "waveform_ui_stall_ms_max: no value: lame could not encode the MP3 (is lame installed?)",
            "waveform_ui_stall_ms_p99: no value: lame could not encode the MP3 (is lame installed?)",
            "waveform_ui_busy_ms_max: no value: lame could not encode the MP3 (is lame installed?)",
            "waveform_ui_busy_ms_p99: no value: lame could not encode the MP3 (is lame installed?)" },
          { "waveform_thumbnail_ms_60min_wav" } },
    };
    const EncoderFolder encoder (Encoder::none);
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.group);
        const auto run = runGroups ({ row.group }, { { "PATH", encoder.path() } });
        EXPECT_EQ (run.exitCode, std::optional<int> (1)) << run.text();
        for (const auto& line : row.missing)
            EXPECT_TRUE (run.hasLineStartingWith (line)) << line << "\n" << run.text();
        for (const auto& name : row.measured)
            EXPECT_TRUE (run.figure (name).has_value()) << name << "\n" << run.text();
    }
}

TEST_F (BenchmarkFigures, PhoneRequestsThatFailGiveNoNumber)
{
    // Every request of the phones goes to a port that refuses it: a few polls and GOs.
    const int refusing = test::findFreePort();
    ASSERT_GT (refusing, 0);
    const auto run = runGroups ({ "remote_window" }, { { "FERROLIN_BENCH_PHONE_PORT", std::to_string (refusing) },
                                                      { "FERROLIN_BENCH_PHONE_SECONDS", "1" },
                                                      { "FERROLIN_BENCH_PHONE_GOS", "3" } });
    EXPECT_EQ (run.exitCode, std::optional<int> (1)) << run.text();
    const std::pair<const char*, const char*> missing[] {
        { "remote_phones_state_rps", "wrk did not end well" },
        { "remote_phones_poll_p50_ms", "" }, // as many of as many polls as the phones made
        { "remote_phones_poll_p99_ms", "" },
        { "remote_go_to_sound_ms_p50", "3 of 3 GOs got no answer or were not heard within 2 s" },
        { "remote_go_to_sound_ms_p99", "3 of 3 GOs got no answer or were not heard within 2 s" },
    };
    for (const auto& [name, why] : missing)
    {
        EXPECT_FALSE (run.figure (name).has_value()) << name << "\n" << run.text();
        EXPECT_TRUE (run.hasLineStartingWith (juce::String (name) + ": no value: " + why)) << name << "\n" << run.text();
    }
    EXPECT_TRUE (run.text().contains (" polls got no full state document")) << run.text();

    // What the window does without the phones is measured as always.
    EXPECT_TRUE (run.figure ("remote_state_build_ms_p50").has_value()) << run.text();
}

TEST_F (BenchmarkFigures, TheCueListWindowGroupNamedAloneMeasuresTheWindow)
{
    const auto run = runGroups ({ "cue_list_window" }, {});
    EXPECT_EQ (run.exitCode, std::optional<int> (0)) << run.text();
    for (const auto* name : { "cue_list_frame_ms_p50", "cue_list_frame_ms_p99", "cue_drop_1000_files_ms", "cue_drop_1000_files_ms_max" })
        EXPECT_TRUE (run.figure (name).has_value()) << name << "\n" << run.text();
}

TEST_F (BenchmarkFigures, AddsThatBroughtNoAudioGiveNoStallFigure)
{
    // A file of no audio at all, which the page refuses: the message thread was
    // watched, but no add happened.
    const auto run = runGroups ({ "jingle_add" }, { { "FERROLIN_BENCH_JINGLE_ADD_SECONDS", "0" } });
    EXPECT_NE (run.exitCode, std::optional<int> (0)) << run.text();
    for (const auto* name : { "jingle_add_ui_stall_ms_max", "jingle_add_audio_ms" })
    {
        EXPECT_FALSE (run.figure (name).has_value()) << name << "\n" << run.text();
        EXPECT_TRUE (run.hasLineStartingWith (juce::String (name) + ": no value: no add brought the audio")) << name << "\n" << run.text();
    }
}

TEST_F (BenchmarkFigures, ARunOfEveryGroupLeavesOutWhatMeasuresOnlyAsAChild)
{
    // What `make bench` (no group names) runs: the phone window's group, which starts its
    // child itself, but not the child's part, which measures nothing in the first process
    // and would fail a run in which every figure was measured.
    const auto all = runGroups ({ "--list" }, {});
    EXPECT_EQ (all.exitCode, std::optional<int> (0)) << all.text();
    EXPECT_TRUE (all.lines.contains ("remote_window")) << all.text();
    EXPECT_TRUE (all.lines.contains ("cue_list_window")) << all.text();
    EXPECT_FALSE (all.lines.contains ("remote_window_child")) << all.text();

    // Named, a group runs whatever it is.
    const auto named = runGroups ({ "--list", "remote_window_child", "mp3" }, {});
    EXPECT_EQ (named.text().toStdString(), "mp3\nremote_window_child");
}

TEST_F (BenchmarkFigures, TheRemoteWindowGroupEndsItsChildCleanly)
{
    // Its GO-to-sound figure listens to the matrix through a tap of its own; the clock
    // must have stopped writing into the tap before the tap goes.
    const auto run = runGroups ({ "remote_window" }, {});
    EXPECT_EQ (run.exitCode, std::optional<int> (0)) << run.text();
    EXPECT_FALSE (run.hasLineStartingWith ("remote_window: no value: the child on the private display exited with")) << run.text();
    EXPECT_TRUE (run.figure ("remote_go_to_sound_ms_p50").has_value()) << run.text();
}

TEST_F (BenchmarkFigures, EveryWindowFigureIsMeasuredWhileTheOperatorsRemotePortIsTaken)
{
    // Taken by this test, or already by another program on the machine: a window that
    // listened there would put up its message about the port in front of the figure.
    juce::StreamingSocket operatorsPort;
    operatorsPort.createListener (8770, "127.0.0.1");

    // The groups that open windows, cut down to a minute's file and a few keys, and the
    // real program's GO by key.
    const auto run = runGroups ({ "jingle_add", "cue_list_window", "language_switch", "ducking_dialog", "effects_chain", "jingle_page",
                                  "show_program" },
                                { { "FERROLIN_BENCH_JINGLE_ADD_SECONDS", "60" }, { "FERROLIN_BENCH_JINGLE_KEYS", "5" } });
    EXPECT_EQ (run.exitCode, std::optional<int> (0)) << run.text();
    for (const auto* name : { "jingle_add_ui_stall_ms_max", "jingle_add_audio_ms", "cue_list_frame_ms_p50", "cue_list_frame_ms_p99",
                              "cue_drop_1000_files_ms", "cue_drop_1000_files_ms_max", "language_switch_ms", "ducking_dialog_cpu_percent",
                              "effects_chain_edit_ms_p50", "effects_chain_edit_ms_p99", "effects_chain_edit_sync_ms_p99", "jingle_page_show_ms",
                              "jingle_key_to_sound_ms_p50", "jingle_key_to_sound_ms_p99", "jingle_page_refresh_ms_p99",
                              "go_key_to_voice_ms_p50", "go_key_to_voice_ms_p99" })
        EXPECT_TRUE (run.figure (name).has_value()) << name << "\n" << run.text();
}
} // namespace cue
