/*
 * Times two update paths on a throwaway temp folder: the full check of a signed 64 MB download,
 * and cancelling a download against a local HTTP server that stalls on purpose. A sample that
 * failed is stored as failedSample, and each pair of figures is reported with a reason built from
 * the failures. The folder is removed at the end or on the early return, and the verification file
 * is deleted before the cancel part starts.
 */
#include "bench/Bench.h"

#include "update/UpdateDownload.h"
#include "update/UpdateVerifier.h"

#include "support/LocalHttpServer.h"
#include "update/TestSigner.h"

#include <juce_events/juce_events.h>

#include <random>
#include <string>

namespace
{
// The returned value is a double, so the differences below keep fractions of a millisecond.
double msNow()
{
    return juce::Time::getMillisecondCounterHiRes();
}
} // namespace

FERROLIN_BENCH (update)
{
    // getNonexistentChildFile picks a name that is not taken yet, so an earlier run's folder is
    // left alone.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("ferrolin-update-bench", "", false);
    folder.createDirectory();

    // The whole check of a 64 MB download: signature, size and SHA-256 of the file.
    {
        cue::test::TestSigner maker;
        // The cast makes the product 67,108,864 bytes computed in size_t.
        const auto program = cue::test::programBytes ((size_t) 64 * 1024 * 1024);
        const auto file = folder.getChildFile ("Ferrolin.new");
        const auto offer = maker.offerFor (program, "9.0.0", "https://example.invalid/f");
        const std::optional<cue::update::PublicKey> key = maker.getPublicKey();

        std::vector<double> samples;
        std::string firstError;
        const bool written = file.replaceWithData (program.getData(), program.getSize());
        // If the write failed, the loop never runs, samples stay empty and the reason given is the
        // write failure.
        for (int i = 0; written && i < 7; ++i)
        {
            const auto t0 = msNow();
            const auto result = cue::update::verifyUpdateFile (file, offer, key);
            const double ms = msNow() - t0;
            // A rejected file counts as a failed sample rather than a time, and only the first
            // error message is kept.
            samples.push_back (result.wasOk() ? ms : cue::bench::failedSample);
            if (result.failed() && firstError.empty())
                firstError = result.getErrorMessage().toStdString();
        }
        // The two figures are the median and the maximum (percentile 100) of the seven runs.
        const auto why = written ? cue::bench::whyNoValue (samples, "verifications failed", firstError) : "could not write the download";
        cue::bench::report ("update_verify_ms_64mb", cue::bench::percentile (samples, 50), "ms", why);
        cue::bench::report ("update_verify_ms_64mb_max", cue::bench::percentile (samples, 100), "ms", why);
        file.deleteFile();
    }

    // Cancel of a download against a server that stalls (before its reply, or in the
    // middle of the body): from the cancel until the worker has been joined.
    {
        cue::test::LocalHttpServer server;
        cue::test::TestSigner maker;
        const auto program = cue::test::programBytes (2 * 1024 * 1024);
        cue::test::LocalHttpServer::Reply silent;
        // /silent never answers; /half sends half the body, 1,048,576 of the 2 MB, and then
        // stalls.
        silent.stallBeforeReply = true;
        server.setReply ("/silent", silent);
        cue::test::LocalHttpServer::Reply half;
        half.contentType = "application/octet-stream";
        half.body.assign (static_cast<const char*> (program.getData()), program.getSize());
        half.stallAfterBytes = (std::int64_t) program.getSize() / 2;
        server.setReply ("/half", half);

        const auto exe = folder.getChildFile ("Ferrolin");
        // The installer is given this file, so it must exist; if writing it fails, the whole bench
        // ends here.
        if (! exe.replaceWithText ("the old program"))
        {
            cue::bench::reportMissing ("update_cancel_ms, update_cancel_ms_max", "could not write the old program");
            folder.deleteRecursively();
            return;
        }
        // The fixed seed 7 makes the random delays before each cancel the same from run to run.
        std::mt19937 random (7);
        std::vector<double> samples;
        for (int i = 0; i < 40; ++i)
        {
            // Odd runs stall mid-body and even runs stall before the reply, 20 of each.
            const bool midBody = (i % 2) != 0;
            const auto offer = maker.offerFor (program, "9.0.0", juce::String (server.url (midBody ? "/half" : "/silent")));
            const int requestsBefore = server.getRequestCount();
            cue::update::UpdateDownload download (offer, cue::update::UpdateInstaller (exe), maker.getPublicKey(), {});
            download.start();

            // A download that never reached the stall cancels nothing that waits.
            const auto deadline = msNow() + 10000;
            // For /half the stall is reached once any byte has arrived; for /silent, once the
            // server has counted this download's request.
            const auto waiting = [&] { return midBody ? download.getDownloadedBytes() == 0 : server.getRequestCount() == requestsBefore; };
            while (msNow() < deadline && waiting())
                juce::Thread::sleep (1);
            // When the 10 s deadline passes first, waiting() is still true, so the run is marked
            // as not stalled.
            const bool stalled = ! waiting();
            // Land anywhere in the network code's own wait.
            juce::Thread::sleep ((int) (random() % 250));

            const auto t0 = msNow();
            download.cancelAndJoin();
            const double ms = msNow() - t0;
            // The time spans cancelAndJoin only; a run that never reached the stall is stored as a
            // failed sample.
            samples.push_back (stalled ? ms : cue::bench::failedSample);
        }
        const auto why = cue::bench::whyNoValue (samples, "downloads did not reach the server's stall within 10 s");
        cue::bench::report ("update_cancel_ms", cue::bench::percentile (samples, 50), "ms", why);
        cue::bench::report ("update_cancel_ms_max", cue::bench::percentile (samples, 100), "ms", why);
    }

    folder.deleteRecursively();
}
