// An MP3 cue's GO once the file's frame index is kept: what it reads, and the worker
// that builds the indexes.

#include "audiofixtures/AudioFixtures.h"
#include "engine/AudioFileReader.h"
#include "engine/Mp3AudioFormat.h"
#include "engine/Mp3IndexBuilder.h"
#include "engine/PlaybackProcessor.h"
#include "support/GatedAudioReader.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace cue
{
namespace
{
namespace fixtures = test::audiofixtures;

/** Bytes this process has read from files so far, on every thread (the kernel's count). */
std::int64_t bytesReadByProcess()
{
    std::ifstream io ("/proc/self/io");
    std::string name;
    std::int64_t value = 0;
    while (io >> name >> value)
        if (name == "rchar:")
            return value;
    ADD_FAILURE() << "no rchar in /proc/self/io";
    return 0;
}

/** Polls until the condition holds, at most `timeoutMs`; its last answer. */
bool waitFor (const std::function<bool()>& condition, int timeoutMs = 30000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return condition();
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return true;
}

/** The file's status. */
struct stat statusOf (const juce::File& file)
{
    struct stat info {};
    EXPECT_EQ (::stat (file.getFullPathName().toRawUTF8(), &info), 0) << file.getFullPathName();
    return info;
}

bool sameTime (const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (! std::equal (a.getReadPointer (c), a.getReadPointer (c) + a.getNumSamples(), b.getReadPointer (c)))
            return false;
    return true;
}

/** A long MP3: the frames of stereo48_notag.mp3 (85 frames of 192 kbit/s, no tag)
    one copy after another, `copies` times. */
juce::File longMp3 (const test::TempFolder& temp, int copies)
{
    juce::MemoryBlock one;
    EXPECT_TRUE (fixtures::fixture ("stereo48_notag.mp3").loadFileAsData (one));
    juce::MemoryOutputStream all;
    for (int i = 0; i < copies; ++i)
        all.write (one.getData(), one.getSize());
    const auto file = temp.file ("long.mp3");
    EXPECT_TRUE (file.replaceWithData (all.getData(), all.getDataSize()));
    return file;
}

//==============================================================================
TEST (Mp3IndexedGo, OnceItsIndexIsBuiltAGoReadsAtMostAMebibyteWhereverItsIn)
{
    test::TempFolder temp;
    const auto file = longMp3 (temp, 120); // about 5.9 MB, 203 s
    ASSERT_GT (file.getSize(), 5 << 20);

    // As the show is opened: the file is handed to a builder, whose worker is done in a
    // moment.
    Mp3IndexBuilder builder;
    builder.add ({ file.getFullPathName() });
    ASSERT_TRUE (waitFor ([] { return Mp3IndexBuilder::workersRunning() == 0; }));
    EXPECT_TRUE (Mp3IndexCache::shared()->holdsIndexOf (file));

    PlaybackProcessor player;
    player.prepareToPlay (48000.0, 1024);
    juce::AudioBuffer<float> block (2, 1024);
    juce::MidiBuffer midi;

    // From the voice's opening of the file to a full read-ahead ring (ten seconds of
    // audio, some 240 kB here): the first frame and the frames from the index entry
    // before IN on, never the rest of the file.
    for (const double inMs : { 0.0, 101'234.0, 195'000.0 })
    {
        SCOPED_TRACE (inMs);
        VoiceRequest request;
        request.file = file;
        request.playFromMs = inMs;

        const auto before = bytesReadByProcess();
        ASSERT_TRUE (player.startVoice (request));
        ASSERT_TRUE (player.waitForReadAhead (20000));
        EXPECT_LE (bytesReadByProcess() - before, 1 << 20);

        player.fadeOutAll (0.0);
        player.processBlock (block, midi);
        player.purgeFinished();
    }
}

TEST (Mp3IndexedGo, AFileChangedSinceItsIndexWasKeptIsScannedAgain)
{
    test::TempFolder temp;
    const auto cache = std::make_shared<Mp3IndexCache>();
    juce::AudioFormatManager keeping, scanning;
    keeping.registerFormat (new Mp3AudioFormat (cache), true);
    scanning.registerFormat (new Mp3AudioFormat(), true);

    juce::MemoryBlock stereo;
    ASSERT_TRUE (fixtures::fixture ("stereo48.mp3").loadFileAsData (stereo));
    // Its first half, then zero bytes to its size.
    const auto writeHalfAgain = [&stereo] (const juce::File& f) {
        {
            juce::FileOutputStream out (f);
            ASSERT_TRUE (out.openedOk());
            out.setPosition (0);
            out.truncate();
            out.write (stereo.getData(), stereo.getSize() / 2);
            out.writeRepeatedByte (0, stereo.getSize() - stereo.getSize() / 2);
        }
        ASSERT_EQ (f.getSize(), (juce::int64) stereo.getSize());
    };
    struct Change
    {
        const char* what;
        std::function<void (const juce::File&)> make;
    };
    const Change changes[] = {
        { "replaced by another file of its format",
          [] (const juce::File& f) { ASSERT_TRUE (fixtures::fixture ("stereo48_notag.mp3").copyFileTo (f)); } },
        { "cut short where it is", [&stereo] (const juce::File& f) {
              juce::FileOutputStream out (f);
              ASSERT_TRUE (out.openedOk());
              out.setPosition (0);
              out.truncate();
              out.write (stereo.getData(), stereo.getSize() / 2);
          } },
        { "written again where it is at the same size (its second half silence bytes)",
          [&] (const juce::File& f) {
              const auto before = f.getLastModificationTime();
              writeHalfAgain (f);
              // Only its modification time tells the new version from the old.
              ASSERT_TRUE (f.setLastModificationTime (before + juce::RelativeTime::seconds (1.0)));
          } },
        { "written again where it is at the same size, its modification time put back (cp -p, touch -r)",
          [&] (const juce::File& f) {
              const auto before = statusOf (f);
              writeHalfAgain (f);
              // Only its change time, which nothing can set, tells the new version from the
              // old. Where the file system's clock is coarse the rewrite may fall in the tick
              // of the old version's change: the times are put back until it moves on.
              const timespec times[2] = { before.st_atim, before.st_mtim };
              ASSERT_TRUE (waitFor ([&] {
                  const bool putBack = ::utimensat (AT_FDCWD, f.getFullPathName().toRawUTF8(), times, 0) == 0;
                  return putBack && ! sameTime (statusOf (f).st_ctim, before.st_ctim);
              }));
              ASSERT_TRUE (sameTime (statusOf (f).st_mtim, before.st_mtim));
          } },
    };

    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.what);
        const auto file = temp.file ("cue.mp3");
        ASSERT_TRUE (file.replaceWithData (stereo.getData(), stereo.getSize()));
        ASSERT_NE (createAudioFileReader (keeping, file), nullptr);
        ASSERT_TRUE (cache->holdsIndexOf (file));

        change.make (file);
        const auto reader = createAudioFileReader (keeping, file);
        const auto scanned = createAudioFileReader (scanning, file);
        ASSERT_NE (reader, nullptr);
        ASSERT_NE (scanned, nullptr);
        EXPECT_EQ (reader->lengthInSamples, scanned->lengthInSamples);
        EXPECT_EQ (reader->numChannels, scanned->numChannels);
        EXPECT_TRUE (sameSamples (fixtures::decodeAll (*reader), fixtures::decodeAll (*scanned)));
        EXPECT_TRUE (cache->holdsIndexOf (file)); // the new version's
    }
}

TEST (Mp3IndexedGo, AStoppedBuilderLeavesAScanWithoutWaitingForItAndKeepsNothing)
{
    test::TempFolder temp;
    const auto file = longMp3 (temp, 40);
    const auto cache = std::make_shared<Mp3IndexCache>();

    // Every read of the scan passes the gate, as on a disk that may stall.
    const auto gate = std::make_shared<test::ReadGate>();
    auto builder = std::make_unique<Mp3IndexBuilder> ([gate, cache] (std::function<bool()> shouldStop) {
        auto formats = std::make_unique<juce::AudioFormatManager>();
        formats->registerFormat (new Mp3AudioFormat (cache, [gate, shouldStop] {
                                     gate->pass();
                                     return shouldStop();
                                 }),
                                 true);
        return formats;
    });

    gate->admit (10);
    builder->add ({ file.getFullPathName() });
    ASSERT_TRUE (waitFor ([&] { return gate->readsWaiting() == 1; })) << "the scan never came to the closed gate";

    // The scan is held in the middle of the file: the builder goes at once all the same.
    auto destroyed = std::async (std::launch::async, [&builder] { builder.reset(); });
    EXPECT_EQ (destroyed.wait_for (std::chrono::seconds (20)), std::future_status::ready)
        << "the builder waited for the scan it was told to stop";

    // Let go, the scan ends at its next read and keeps nothing.
    gate->open();
    destroyed.wait();
    EXPECT_TRUE (waitFor ([] { return Mp3IndexBuilder::workersRunning() == 0; }));
    EXPECT_FALSE (cache->holdsIndexOf (file));
    EXPECT_FALSE (gate->timedOut());
}
} // namespace
} // namespace cue
