/*
 * Checks that loudness analysis reads every format that registerAudioFormats adds and gets the
 * same figures from each. The fixture writes a ten-second stereo 16-bit WAV at 48 kHz, and
 * transcode copies it through the framework's writers into AIFF, FLAC and Ogg Vorbis. Integrated
 * loudness and sample peak of each copy are then compared with the WAV's. An MP3 made by an
 * external lame process is checked only when that tool runs. A manager that has only WAV
 * registered must refuse the FLAC copy but still read the WAV.
 */
#include "engine/AudioFileReader.h"
#include "engine/LoudnessAnalysis.h"

#include "support/TestEnvironment.h"
#include "support/WavFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace cue
{
namespace
{
    /** The same programme in every format the analysis reads: lossless ones give the
        WAV's figures, lossy ones figures close to them. */
    class LoudnessFormatsTest : public ::testing::Test
    {
    protected:
        LoudnessFormatsTest()
        {
            registerAudioFormats (formats);
            wav = temp.file ("source.wav");
            // 48000 * 10 frames is ten seconds; channel 0 carries 1 kHz and channel 1 carries 440
            // Hz, at amplitude 0.1 for the first five seconds and 0.3 after.
            EXPECT_TRUE (test::writeWav (wav, 48000.0, 2, test::SampleFormat::int16, 48000 * 10, [] (int c, std::int64_t f)
            {
                const double t = (double) f / 48000.0;
                const double level = t < 5.0 ? 0.1 : 0.3; // two levels, so the gate has work to do
                return (float) (level * std::sin (2.0 * juce::MathConstants<double>::pi * (c == 0 ? 1000.0 : 440.0) * t));
            }));
        }

        /** Copies the WAV into another format through the framework's writer. */
        juce::File transcode (juce::AudioFormat& format, const juce::String& name, int bits, int quality = 0)
        {
            const auto target = temp.file (name);
            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (wav));
            // Every failure path returns a default File, which the caller's existsAsFile assertion
            // then rejects, naming the format.
            if (reader == nullptr)
                return {};
            auto stream = std::make_unique<juce::FileOutputStream> (target);
            if (! stream->openedOk())
                return {};
            std::unique_ptr<juce::AudioFormatWriter> writer (
                format.createWriterFor (stream.get(), reader->sampleRate, reader->numChannels, bits, {}, quality));
            // On this path the stream is still held by its unique_ptr, so it is deleted on return;
            // it is released to the writer only once createWriterFor has succeeded.
            if (writer == nullptr)
                return {};
            stream.release(); // owned by the writer
            if (! writer->writeFromAudioReader (*reader, 0, reader->lengthInSamples))
                return {};
            return target;
        }

        test::TempFolder temp;
        juce::AudioFormatManager formats;
        juce::File wav;
    };

    TEST_F (LoudnessFormatsTest, EveryRegisteredFormatIsMeasuredAlike)
    {
        const auto reference = analyseLoudness (formats, wav, 0.0, 0.0);
        ASSERT_TRUE (reference.ok);

        juce::AiffAudioFormat aiff;
        juce::FlacAudioFormat flac;
        juce::OggVorbisAudioFormat ogg;

        struct Case
        {
            const char* name;
            juce::File file;
            double tolerance;
        };
        // Lossless copies must match the WAV within 1e-9 and Vorbis at quality 6 within 0.1; the
        // peak check allows five times each, so 5e-9 and 0.5 dB.
        for (const auto& c : { Case { "AIFF", transcode (aiff, "copy.aiff", 16), 1e-9 },
                               Case { "FLAC", transcode (flac, "copy.flac", 16), 1e-9 },
                               Case { "Ogg Vorbis", transcode (ogg, "copy.ogg", 16, 6), 0.1 } })
        {
            ASSERT_TRUE (c.file.existsAsFile()) << c.name;
            const auto r = analyseLoudness (formats, c.file, 0.0, 0.0);
            ASSERT_TRUE (r.ok) << c.name;
            EXPECT_NEAR (r.integratedLufs, reference.integratedLufs, c.tolerance) << c.name;
            EXPECT_NEAR (r.samplePeakDb, reference.samplePeakDb, c.tolerance * 5) << c.name;
        }
    }

    TEST_F (LoudnessFormatsTest, Mp3IsMeasured)
    {
        const auto mp3 = temp.file ("copy.mp3");
        juce::ChildProcess lame;
        // A lame that cannot start or exits nonzero skips the test rather than failing it, so the
        // test depends on the tool only when it is present; encoding is given 60 s.
        if (! lame.start (juce::StringArray { "lame", "--quiet", "-b", "256", wav.getFullPathName(), mp3.getFullPathName() }))
            GTEST_SKIP() << "lame is not installed";
        ASSERT_TRUE (lame.waitForProcessToFinish (60000));
        if (lame.getExitCode() != 0)
            GTEST_SKIP() << "lame could not encode the file";

        const auto reference = analyseLoudness (formats, wav, 0.0, 0.0);
        const auto r = analyseLoudness (formats, mp3, 0.0, 0.0);
        ASSERT_TRUE (r.ok);
        EXPECT_NEAR (r.integratedLufs, reference.integratedLufs, 0.1);
        EXPECT_NEAR (r.samplePeakDb, reference.samplePeakDb, 0.5);
    }

    TEST_F (LoudnessFormatsTest, FormatsThatAreNotRegisteredAreNotRead)
    {
        juce::AudioFormatManager wavOnly;
        // The FLAC copy is made with the fixture's full manager, but wavOnly has no FLAC reader,
        // so analysing it must report not ok while the WAV still reads.
        wavOnly.registerFormat (new juce::WavAudioFormat(), true);
        juce::FlacAudioFormat flac;
        const auto file = transcode (flac, "copy.flac", 16);
        EXPECT_FALSE (analyseLoudness (wavOnly, file, 0.0, 0.0).ok);
        EXPECT_TRUE (analyseLoudness (wavOnly, wav, 0.0, 0.0).ok);
    }
} // namespace
} // namespace cue
