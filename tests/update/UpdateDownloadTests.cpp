/*
 * Tests that UpdateDownload fetches an offered program from a local HTTP server into a file beside
 * the program, checks it against the signer's public key, and reports through progress, verifying
 * and finished callbacks. The fixture serves a program of 3 MiB plus 17 bytes at /program. It
 * builds downloads whose callbacks record counts and the latest progress values into fixture
 * fields, and `run` starts one and pumps messages until `finished` is set. Failure cases check
 * that no file is left behind and that the old program text survives. Cancellation cases check
 * that nothing is delivered after a cancel and that connections close.
 */
#include "TestSigner.h"
#include "support/LocalHttpServer.h"
#include "support/MessagePump.h"
#include "support/ReadOnlyFolder.h"
#include "support/TestEnvironment.h"
#include "update/UpdateDownload.h"

#include <gtest/gtest.h>

#include <optional>

namespace cue::update
{
namespace
{
    using Reply = test::LocalHttpServer::Reply;

    class UpdateDownloadTest : public ::testing::Test
    {
    protected:
        // The bin folder must exist before the program text is written, and the default reply
        // serves exactly the bytes that offer() describes.
        UpdateDownloadTest()
        {
            temp.file ("bin").createDirectory();
            exe().replaceWithText ("the old program");
            serve (program);
        }

        juce::File exe() const { return temp.file ("bin/Ferrolin"); }
        juce::File target() const { return temp.file ("bin/Ferrolin.new"); }

        // Copies the bytes into the reply body and installs it at /program, returning the reply so
        // a test can alter its length or stall fields and install it again.
        Reply serve (const juce::MemoryBlock& bytes)
        {
            Reply r;
            r.contentType = "application/octet-stream";
            r.body.assign (static_cast<const char*> (bytes.getData()), bytes.getSize());
            server.setReply ("/program", r);
            return r;
        }

        // The offer always describes `program` at version 1.2.0 with the server's /program URL, so
        // serving any other bytes is what makes a case fail.
        Info offer() const { return maker.offerFor (program, "1.2.0", juce::String (server.url ("/program"))); }

        /** A download whose callbacks record into this fixture. */
        std::unique_ptr<UpdateDownload> makeDownload (const Info& offered, int timeoutMs = 10000)
        {
            UpdateDownload::Callbacks callbacks;
            callbacks.onProgress = [this] (juce::int64 done, juce::int64 total) {
                ++progressCalls;
                lastDone = done;
                lastTotal = total;
            };
            callbacks.onVerifying = [this] { ++verifyingCalls; };
            callbacks.onFinished = [this] (UpdateError e) { finished = e; };
            // The installer is built around exe(), so the download lands in target(), the program
            // path with ".new" appended.
            return std::make_unique<UpdateDownload> (offered, UpdateInstaller (exe()), maker.getPublicKey(), callbacks, timeoutMs);
        }

        std::optional<UpdateError> run (const Info& offered, int timeoutMs = 10000)
        {
            // The download is destroyed when run returns, after the finish callback has fired or
            // the wait has run out.
            auto download = makeDownload (offered, timeoutMs);
            download->start();
            // Waits up to 60000; if no finish arrives, `finished` stays empty and compares unequal
            // to every expected error.
            test::pumpUntil ([this] { return finished.has_value(); }, 60000);
            return finished;
        }

        // The finish counts as one callback, so cancellation tests can compare totals before and
        // after pumping.
        int callbackCount() const { return progressCalls + verifyingCalls + (finished ? 1 : 0); }

        test::TempFolder temp;
        test::LocalHttpServer server;
        test::TestSigner maker;
        const juce::MemoryBlock program = test::programBytes (3 * 1024 * 1024 + 17);

        int progressCalls = 0;
        int verifyingCalls = 0;
        // These sentinels differ from any value a download reports, so a test can tell whether
        // progress was reported at all.
        juce::int64 lastDone = -1;
        juce::int64 lastTotal = -2;
        std::optional<UpdateError> finished;
    };
} // namespace

TEST_F (UpdateDownloadTest, DownloadsAndVerifiesBesideTheProgram)
{
    EXPECT_EQ (run (offer()), UpdateError::none);
    EXPECT_EQ (target().getSize(), (juce::int64) program.getSize());
    juce::MemoryBlock written;
    target().loadFileAsData (written);
    EXPECT_TRUE (written == program);
    // Only the .new file is written; the program itself keeps its old text.
    EXPECT_EQ (exe().loadFileAsString(), "the old program");
    EXPECT_GE (progressCalls, 1);
    EXPECT_EQ (lastDone, (juce::int64) program.getSize());
    EXPECT_EQ (lastTotal, (juce::int64) program.getSize());
    EXPECT_EQ (verifyingCalls, 1);

    const auto request = server.getLastRequest();
    // rfind at position 0 checks that the request starts with this request line.
    EXPECT_EQ (request.rfind ("GET /program HTTP/1.1\r\n", 0), 0u);
    EXPECT_NE (request.find ("Cache-Control: no-cache\r\n"), std::string::npos);
}

TEST_F (UpdateDownloadTest, WithoutALengthProgressHasNoTotal)
{
    auto r = serve (program);
    r.sendLength = false;
    server.setReply ("/program", r);
    EXPECT_EQ (run (offer()), UpdateError::none);
    EXPECT_EQ (lastDone, (juce::int64) program.getSize());
    // With no Content-Length the total is reported as -1, while done still reaches the full size.
    EXPECT_EQ (lastTotal, -1);
}

TEST_F (UpdateDownloadTest, FailuresLeaveNoFileAndTheProgramUntouched)
{
    auto longer = program;
    longer.append ("tail", 4);
    auto tampered = program;
    // Flipping one bit at byte 1000 keeps the size but changes the digest, so only this case
    // reaches verification and fails as notTrusted.
    static_cast<char*> (tampered.getData())[1000] ^= 0x40;
    const auto withoutLength = [] (Reply r) { r.sendLength = false; return r; };

    struct Case
    {
        const char* what;
        Reply reply;
        UpdateError expected;
        bool verified;
    };
    Reply notFound;
    notFound.status = 404;
    notFound.body = R"({"error":"none"})";
    // Over-long bodies fail during the download itself, whether or not a length is announced, so
    // the verifying callback never fires for them.
    const Case cases[] = {
        { "longer body announced", serve (longer), UpdateError::downloadFailed, false },
        { "longer body without a length", withoutLength (serve (longer)), UpdateError::downloadFailed, false },
        { "tampered body", serve (tampered), UpdateError::notTrusted, true },
        { "404", notFound, UpdateError::downloadFailed, false },
    };
    for (const auto& c : cases)
    {
        server.setReply ("/program", c.reply);
        // `finished` must be cleared, or run's pump would return at once with the previous case's
        // result.
        finished.reset();
        verifyingCalls = 0;
        EXPECT_EQ (run (offer()), c.expected) << c.what;
        EXPECT_EQ (verifyingCalls, c.verified ? 1 : 0) << c.what;
        EXPECT_FALSE (target().exists()) << c.what;
        EXPECT_EQ (exe().loadFileAsString(), "the old program") << c.what;
    }
}

TEST_F (UpdateDownloadTest, ConnectionCutShortFails)
{
    auto r = serve (program);
    // The server sends 600000 bytes and then closes, well short of the full program.
    r.stallAfterBytes = 600000;
    r.closeAfterStall = true;
    for (bool withLength : { true, false })
    {
        // Without a length, a cut-off body is told apart only by its size and digest.
        r.sendLength = withLength;
        server.setReply ("/program", r);
        finished.reset();
        EXPECT_EQ (run (offer()), withLength ? UpdateError::downloadFailed : UpdateError::notTrusted);
        EXPECT_FALSE (target().exists());
    }
}

TEST_F (UpdateDownloadTest, RefusedBeforeAnyRequest)
{
    auto unsignedOffer = offer();
    unsignedOffer.signature = {};
    auto otherVersion = offer();
    otherVersion.version = "1.2.1";
    auto noSize = offer();
    noSize.size = 0;

    // Each of these offers is refused as notTrusted before any request is made, as the zero
    // request count at the end shows.
    for (const auto& [what, offered] : { std::pair { "unsigned", unsignedOffer }, { "another version", otherVersion }, { "no size", noSize } })
    {
        finished.reset();
        EXPECT_EQ (run (offered), UpdateError::notTrusted) << what;
    }
    {
        test::ReadOnlyFolder readOnly (exe().getParentDirectory());
        // This case runs only where the helper can really make the folder read-only; the backup
        // failure is still expected before any request.
        if (readOnly.isEffective())
        {
            finished.reset();
            EXPECT_EQ (run (offer()), UpdateError::backupFailed);
        }
    }
    EXPECT_EQ (server.getRequestCount(), 0);
    EXPECT_FALSE (target().exists());
}

TEST_F (UpdateDownloadTest, CancelDuringAStalledDownloadDeliversNothingAndLeavesNoFile)
{
    auto r = serve (program);
    r.stallAfterBytes = 200000;
    server.setReply ("/program", r);

    auto download = makeDownload (offer());
    download->start();
    // Waits until some bytes have arrived, so the cancel lands while the server is stalled at
    // 200000 bytes.
    ASSERT_TRUE (test::pumpUntil ([&] { return download->getDownloadedBytes() > 0; }, 30000));
    download->cancel();
    // After the cancel, 100 ms of pumping must deliver no further callback of any kind.
    const int before = callbackCount();
    test::pumpMessages (100);
    EXPECT_EQ (callbackCount(), before);

    // cancelAndJoin waits for the worker; after it the partial file is gone and the server sees
    // its connection closed.
    download->cancelAndJoin();
    EXPECT_FALSE (target().exists());
    EXPECT_TRUE (test::pumpUntil ([&] { return server.getOpenConnections() == 0; }, 30000));
    download.reset();
    test::pumpMessages (50);
    EXPECT_FALSE (finished.has_value());
}

TEST_F (UpdateDownloadTest, LateFinishAfterCancelDoesNothing)
{
    auto download = makeDownload (offer());
    download->start();
    // No message is handled meanwhile: the finish waits in the queue when the cancel comes.
    const auto end = juce::Time::getMillisecondCounter() + 60000;
    // Sleeps without pumping, polling hasWorkerEnded, for up to 60 s by the millisecond counter.
    while (! download->hasWorkerEnded() && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (5);
    ASSERT_TRUE (download->hasWorkerEnded());
    download->cancel();
    test::pumpMessages (100);
    // A zero count shows that progress and verifying messages queued before the cancel are dropped
    // as well as the finish.
    EXPECT_EQ (callbackCount(), 0);
    EXPECT_FALSE (finished.has_value());
}

TEST_F (UpdateDownloadTest, DestroyedWhileStalledEndsAtOnce)
{
    Reply r;
    // The server never answers, so the download can only end through its destructor at the end of
    // the scope below.
    r.stallBeforeReply = true;
    server.setReply ("/program", r);
    {
        auto download = makeDownload (offer());
        download->start();
        ASSERT_TRUE (test::pumpUntil ([&] { return server.getRequestCount() == 1; }, 30000));
    }
    test::pumpMessages (50);
    EXPECT_EQ (callbackCount(), 0);
    EXPECT_FALSE (target().exists());
    EXPECT_TRUE (test::pumpUntil ([&] { return server.getOpenConnections() == 0; }, 30000));
}
} // namespace cue::update
