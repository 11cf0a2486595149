// The preview on the real engine: its graph rendered directly in blocks of a millisecond,
// so the show's fade under a starting preview is measured sample by sample.

#include "app/inspector/PreviewPlayer.h"
#include "engine/AudioEngine.h"
#include "engine/PlaybackProcessor.h"

#include "support/AudioEngineTestAccess.h"
#include "support/TestEnvironment.h"
#include "support/WavFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace cue
{
namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 48; // one millisecond

    class PreviewOnTheEngine : public test::IsolatedTest
    {
    protected:
        void SetUp() override
        {
            AudioEngineTestAccess::prepareToRenderDirectly (engine, rate, block);

            test::WavSpec spec;
            spec.frames = (std::int64_t) (rate * 4);
            spec.level = 0.5f;
            ASSERT_TRUE (test::writeWav (showFile, spec));
            spec.level = 0.0f; // the preview is silent: what sounds is the show's cue
            ASSERT_TRUE (test::writeWav (previewFile, spec));
        }

        /** Renders blocks and returns the left channel's last sample of each. */
        std::vector<float> render (int blocks)
        {
            std::vector<float> levels;
            juce::AudioBuffer<float> buffer (2, block);
            for (int i = 0; i < blocks; ++i)
            {
                AudioEngineTestAccess::renderBlock (engine, buffer);
                levels.push_back (std::abs (buffer.getSample (0, block - 1)));
            }
            return levels;
        }

        bool readAhead() { return AudioEngineTestAccess::graph (engine).playback->waitForReadAhead (10000); }

        /** A show cue playing steadily. */
        void playShowCue()
        {
            VoiceRequest request;
            request.cueId = showCue;
            request.file = showFile;
            request.fadeOutMs = 1500.0;
            ASSERT_TRUE (engine.startVoice (request));
            ASSERT_TRUE (readAhead());
            const auto settled = render (100); // the routes' and the master's ramps settle
            ASSERT_NEAR (settled.back(), 0.5f, 1.0e-3f);
        }

        juce::File showFile = temp.file ("show.wav"), previewFile = temp.file ("preview.wav");
        juce::Uuid showCue;
        AudioEngine engine;
        ShowDocument show;
        PreviewPlayer preview { engine, show };
    };
} // namespace

TEST_F (PreviewOnTheEngine, StartingAPreviewFadesThePlayingShowCueOutOverFifteenMilliseconds)
{
    playShowCue();

    ASSERT_TRUE (preview.start (previewFile, 1000.0, 0.0, -3.0));
    ASSERT_TRUE (readAhead());
    const auto levels = render (30);

    // A fade, not a cut: 4 ms in the cue is still above half its level, and it is gone
    // once 15 ms have passed.
    EXPECT_GT (levels[3], 0.25f);
    EXPECT_LT (levels[3], 0.5f);
    EXPECT_LT (levels[13], 0.1f);
    for (size_t ms = 15; ms < levels.size(); ++ms)
        EXPECT_LT (levels[ms], 1.0e-4f) << ms << " ms";

    EXPECT_EQ (engine.getNumActiveVoices(), 1);
    const auto now = engine.getNowPlaying();
    ASSERT_TRUE (now.active);
    EXPECT_EQ (now.cueId, preview.getCueId());
    EXPECT_NE (now.cueId, showCue);
}

TEST_F (PreviewOnTheEngine, ThePositionCountsFromTheFileStartAndReadsMinusOneAfterTheStop)
{
    EXPECT_EQ (preview.getPositionMs(), -1.0);

    ASSERT_TRUE (preview.start (previewFile, 1000.0, 3000.0, 0.0));
    ASSERT_TRUE (readAhead());
    render (100);
    EXPECT_NEAR (preview.getPositionMs(), 1100.0, 2.0);

    preview.stop();
    render (10);
    EXPECT_GE (preview.getPositionMs(), 1100.0); // still fading
    render (10);
    EXPECT_EQ (preview.getPositionMs(), -1.0);
    EXPECT_EQ (engine.getNumActiveVoices(), 0);

    // A show cue started after the preview is not the preview.
    playShowCue();
    EXPECT_EQ (preview.getPositionMs(), -1.0);
}

TEST_F (PreviewOnTheEngine, AFileThatIsNotThereStartsNothingAndStopsNothing)
{
    playShowCue();
    EXPECT_FALSE (preview.start (temp.file ("gone.wav"), 0.0, 0.0, 0.0));
    EXPECT_FALSE (preview.start (temp.getRoot(), 0.0, 0.0, 0.0));
    const auto levels = render (30);
    EXPECT_NEAR (levels.back(), 0.5f, 1.0e-3f);
    EXPECT_EQ (preview.getPositionMs(), -1.0);

    // An unreadable file plays nothing.
    const auto garbage = temp.file ("garbage.wav");
    ASSERT_TRUE (garbage.replaceWithText ("not audio"));
    EXPECT_FALSE (preview.start (garbage, 0.0, 0.0, 0.0));
    EXPECT_EQ (preview.getPositionMs(), -1.0);
}

TEST_F (PreviewOnTheEngine, TheEditorsCallbacksDoNothingOnceThePlayerIsGone)
{
    auto player = std::make_unique<PreviewPlayer> (engine, show);
    const auto play = player->playCallback();
    const auto stop = player->stopCallback();
    const auto position = player->positionCallback();

    play (previewFile, 0.0, 0.0, 0.0);
    ASSERT_TRUE (readAhead());
    render (5);
    EXPECT_GE (position(), 0.0);

    player.reset();
    EXPECT_EQ (position(), -1.0);
    stop();
    play (previewFile, 0.0, 0.0, 0.0);
    EXPECT_EQ (engine.getNumActiveVoices(), 1);
}
} // namespace cue
