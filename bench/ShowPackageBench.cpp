// Save and open speed of a show package against a plain copy of the same media.

#include "bench/Bench.h"

#include "model/ShowPackage.h"
#include "platform/Paths.h"
#include "support/WavFixture.h"

#include <chrono>
#include <limits>
#include <string>
#include <fcntl.h>
#include <unistd.h>

namespace
{
// Wall-clock seconds of one run of the work, taken on the steady clock so that a change of the
// system time during a round cannot shorten or stretch a figure.
double secondsOf (const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

/** Forces a copied file to disk, as a save does with its package. */
bool syncFile (const juce::File& file)
{
    // Opened read-only, because fsync on any descriptor of the file flushes the data the copy
    // wrote earlier; ok is false when either the open or the fsync fails, and the descriptor is
    // closed only when the open gave one.
    const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    const auto ok = fd >= 0 && ::fsync (fd) == 0;
    if (fd >= 0)
        ::close (fd);
    return ok;
}
} // namespace

FERROLIN_BENCH (show_package)
{
    // 20 cues of 25 MB of float stereo WAV each: 500 MB.
    constexpr int numCues = 20;
    // Float stereo takes 2 channels of 4 bytes, 8 bytes a frame, so 3,125,000 frames make 25 MB of
    // samples per file before its header.
    constexpr std::int64_t framesPerCue = 25'000'000 / 8;

    // The current time in ms in the name gives each run a folder of its own under the temporary
    // directory.
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("ferrolin-show-bench-" + juce::String (juce::Time::currentTimeMillis()));
    root.createDirectory();

    cue::ShowDocument show;
    std::int64_t totalBytes = 0;

    for (int k = 0; k < numCues; ++k)
    {
        cue::test::WavSpec spec;
        spec.frames = framesPerCue;
        spec.signal = cue::test::Signal::sine;
        // Frequencies of 220, 230 and so on up to 410 Hz for k = 19, so no two media files are the
        // same.
        spec.frequency = 220.0 + 10.0 * k;
        cue::CueItem c;
        c.file = root.getChildFile ("media/cue" + juce::String (k) + ".wav");
        if (! cue::test::writeWav (c.file, spec))
        {
            cue::bench::reportMissing ("show_package", "could not write the media");
            root.deleteRecursively();
            return;
        }
        // The size on disk, header included, so the rates below are of the bytes actually moved.
        totalBytes += c.file.getSize();
        show.cues.push_back (c);
    }

    const double mb = (double) totalBytes / 1.0e6;
    const auto copyFolder = root.getChildFile ("copy");
    const auto package = root.getChildFile ("show.tambrel");
    const auto extract = root.getChildFile ("extract");
    copyFolder.createDirectory();

    // Best of three of each, so that a busy machine disturbs the ratio less.
    // The plain copy leaves its data in the page cache; the save forces its package to
    // disk (it must survive a power cut), so the synced copy is the like-for-like figure.
    // A step that failed once has no figure.
    double copySeconds = 1e9, syncedCopySeconds = 1e9, saveSeconds = 1e9, openSeconds = 1e9;
    // Each flag starts true and is joined with every step's result in every round, so one failure
    // anywhere clears it for good.
    bool copied = true, syncedCopied = true, saved = true, opened = true;
    juce::String saveError, openError;

    for (int round = 0; round < 3; ++round)
    {
        // Emptied before each copy so that every round writes new files rather than replacing the
        // last round's.
        copyFolder.deleteRecursively();
        copyFolder.createDirectory();
        // The copy call stands first in the &&, so every file is still copied after an earlier one
        // failed and the timing stays comparable.
        copySeconds = std::min (copySeconds, secondsOf ([&] {
            for (const auto& c : show.cues)
                copied = c.file.copyFileTo (copyFolder.getChildFile (c.file.getFileName())) && copied;
        }));

        copyFolder.deleteRecursively();
        copyFolder.createDirectory();
        syncedCopySeconds = std::min (syncedCopySeconds, secondsOf ([&] {
            for (const auto& c : show.cues)
            {
                const auto copy = copyFolder.getChildFile (c.file.getFileName());
                syncedCopied = c.file.copyFileTo (copy) && syncFile (copy) && syncedCopied;
            }
        }));

        saveSeconds = std::min (saveSeconds, secondsOf ([&] {
            if (const auto result = cue::writeShowPackage (show, juce::Array<juce::var>(), package); result.failed())
            {
                saved = false;
                saveError = result.getErrorMessage();
            }
        }));

        // Cleared before each open so that the package is unpacked into an empty folder every
        // round.
        extract.deleteRecursively();
        juce::var project;
        openSeconds = std::min (openSeconds, secondsOf ([&] {
            if (const auto result = cue::openShowPackage (package, extract, project); result.failed())
            {
                opened = false;
                openError = result.getErrorMessage();
            }
        }));
    }

    // A failed step reports not a number, with its reason string beside it.
    constexpr double noValue = std::numeric_limits<double>::quiet_NaN();
    const std::string copyFailed = "a copy of the media failed", syncFailed = "a synced copy of the media failed";
    const std::string saveFailed = "a save failed: " + saveError.toStdString(), openFailed = "an open failed: " + openError.toStdString();
    cue::bench::report ("show_media_mb", mb, "MB");
    // Rates use the best of the three rounds: 500 MB copied in 2 s at best gives 250 MB/s.
    cue::bench::report ("copy_mb_per_s", copied ? mb / copySeconds : noValue, "MB/s", copyFailed);
    cue::bench::report ("copy_synced_mb_per_s", syncedCopied ? mb / syncedCopySeconds : noValue, "MB/s", syncFailed);
    cue::bench::report ("show_save_mb_per_s", saved ? mb / saveSeconds : noValue, "MB/s", saveFailed);
    cue::bench::report ("show_open_mb_per_s", opened ? mb / openSeconds : noValue, "MB/s", openFailed);
    // Above 1 means the save beat the copy: a 4 s copy against a 2 s save gives 2x. When the save
    // succeeded, a missing value can only come from the copy, so its reason is chosen.
    cue::bench::report ("show_save_vs_copy", copied && saved ? copySeconds / saveSeconds : noValue, "x", saved ? copyFailed : saveFailed);
    cue::bench::report ("show_save_vs_synced_copy", syncedCopied && saved ? syncedCopySeconds / saveSeconds : noValue, "x",
                        saved ? syncFailed : saveFailed);
    cue::bench::report ("show_open_vs_copy", copied && opened ? copySeconds / openSeconds : noValue, "x", opened ? copyFailed : openFailed);
    // 1 only when every step of all three rounds succeeded.
    cue::bench::report ("show_package_ok", copied && syncedCopied && saved && opened ? 1.0 : 0.0, "");

    // Removes the media, the copies, the package and its extract together.
    root.deleteRecursively();
}
