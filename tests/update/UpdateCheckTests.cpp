/*
 * Tests UpdateChecker against a local HTTP server whose replies are set per path, with a freshly
 * generated signer key. Each check runs on its own thread and delivers its Info to a callback on
 * the message thread, so the tests pump messages until a result arrives. The cases cover server
 * answers, the request's headers, sources lacking a URL or key, and an unreachable port. They also
 * cover concurrent checks, and checkers destroyed while waiting or with a result still queued,
 * where nothing must be delivered.
 */
#include "TestSigner.h"
#include "support/LocalHttpServer.h"
#include "support/MessagePump.h"
#include "update/UpdateChecker.h"

#include <gtest/gtest.h>

#include <optional>

namespace cue::update
{
namespace
{
    using Reply = test::LocalHttpServer::Reply;

    // Builds a reply with the given body and status; its other fields keep their defaults, which
    // some cases change after calling this.
    Reply json (std::string body, int status = 200)
    {
        Reply r;
        r.status = status;
        r.body = std::move (body);
        return r;
    }

    class UpdateCheckTest : public ::testing::Test
    {
    protected:
        test::LocalHttpServer server;
        test::TestSigner signer;

        // Points a source at this server's path and pairs it with this test's own signer key.
        UpdateSource source (const std::string& path = "/update.json") const
        {
            return { juce::String (server.url (path)), signer.getPublicKey() };
        }

        /** One check through a checker; the result once it arrives on the message thread. */
        std::optional<Info> check (UpdateSource s)
        {
            // Returns nullopt if no result arrives within 30 s; the checker is destroyed on
            // return.
            std::optional<Info> result;
            UpdateChecker checker (std::move (s), "1.1.59");
            checker.startCheck ([&] (Info info) { result = info; });
            test::pumpUntil ([&] { return result.has_value(); }, 30000);
            return result;
        }
    };
} // namespace

TEST_F (UpdateCheckTest, AnswersOfTheServer)
{
    struct Case
    {
        const char* what;
        Reply reply;
        bool available;
        const char* version;
        const char* url;
    };
    // An answer that is not newer still carries its version and URL but is not available, and a
    // missing url still counts as available. A wrong body type, a non-200 status, an oversize body
    // or a broken read gives an empty, unavailable result.
    const Case cases[] = {
        { "valid", json (R"({"version":"1.2.0","url":"https://example.invalid/f","notes":"N"})"), true, "1.2.0", "https://example.invalid/f" },
        { "same version", json (R"({"version":"1.1.59","url":"u"})"), false, "1.1.59", "u" },
        { "array", json (R"([{"version":"1.2.0"}])"), false, "", "" },
        { "plain text", [] { auto r = json ("1.2.0"); r.contentType = "text/plain"; return r; }(), false, "", "" },
        { "no url", json (R"({"version":"1.2.0"})"), true, "1.2.0", "" },
        { "404 with a JSON body", json (R"({"version":"1.2.0","url":"u"})", 404), false, "", "" },
        { "500", json ("", 500), false, "", "" },
        { "over 64 KB", json (R"({"version":"1.2.0","notes":")" + std::string (maxDocumentBytes, 'n') + "\"}"), false, "", "" },
        { "over 64 KB, no length", [] { auto r = json (R"({"version":"1.2.0","notes":")" + std::string (maxDocumentBytes, 'n') + "\"}"); r.sendLength = false; return r; }(), false, "", "" },
        { "64 KB exactly", json (R"({"version":"1.2.0","notes":")" + std::string (maxDocumentBytes - 30, 'n') + "\"}"), true, "1.2.0", "" },
        { "cut short", [] { auto r = json (R"({"version":"1.2.0"})"); r.stallAfterBytes = 5; r.closeAfterStall = true; return r; }(), false, "", "" },
        { "stalled body", [] { auto r = json (R"({"version":"1.2.0"})"); r.stallAfterBytes = 5; return r; }(), false, "", "" },
    };
    // Case 9's body is 30 bytes of JSON around the notes plus maxDocumentBytes - 30 letters,
    // exactly the limit, so a body of the limit's size itself is accepted.
    ASSERT_EQ (std::string (cases[9].reply.body).size(), (size_t) maxDocumentBytes);

    for (const auto& c : cases)
    {
        server.setReply ("/update.json", c.reply);
        // A stalled body ends with the request's time-out: a short one here.
        auto s = source();
        std::optional<Info> result;
        {
            // Only a body that stalls without closing needs the short 1,000 ms time-out; a
            // cut-short reply ends when the server closes. The inner scope destroys the checker
            // before the result is examined.
            UpdateChecker checker (s, "1.1.59", c.reply.stallAfterBytes >= 0 && ! c.reply.closeAfterStall ? 1000 : 10000);
            checker.startCheck ([&] (Info info) { result = info; });
            test::pumpUntil ([&] { return result.has_value(); }, 30000);
        }
        ASSERT_TRUE (result.has_value()) << c.what;
        EXPECT_EQ (result->available, c.available) << c.what;
        EXPECT_EQ (result->version, juce::String (c.version)) << c.what;
        EXPECT_EQ (result->url, juce::String (c.url)) << c.what;
    }
}

TEST_F (UpdateCheckTest, RequestIsAPlainGetWithoutCaching)
{
    server.setReply ("/update.json", json (R"({"version":"1.0"})"));
    ASSERT_TRUE (check (source()).has_value());
    const auto request = server.getLastRequest();
    // rfind from position 0 can only match at the start, so this checks that the request line is
    // the first line.
    EXPECT_EQ (request.rfind ("GET /update.json HTTP/1.1\r\n", 0), 0u) << request;
    EXPECT_NE (request.find ("Pragma: no-cache\r\n"), std::string::npos) << request;
    EXPECT_NE (request.find ("Cache-Control: no-cache\r\n"), std::string::npos) << request;
}

TEST_F (UpdateCheckTest, BuildWithoutServerOrKeyAnswersLikeAFailedCheck)
{
    server.setReply ("/update.json", json (R"({"version":"9.0","url":"u"})"));
    const UpdateSource noServer { {}, signer.getPublicKey() };
    const UpdateSource noKey { juce::String (server.url ("/update.json")), std::nullopt };
    for (const auto& s : { noServer, noKey })
    {
        const auto result = check (s);
        ASSERT_TRUE (result.has_value());
        EXPECT_FALSE (result->available);
        EXPECT_TRUE (result->version.isEmpty());
    }
    // No request reached the server: both incomplete sources answer without connecting.
    EXPECT_EQ (server.getRequestCount(), 0);
    EXPECT_FALSE (UpdateSource::builtIn().isEnabled()); // a build from source has no update server
}

TEST_F (UpdateCheckTest, NoServerListening)
{
    int port = 0;
    {
        test::LocalHttpServer gone;
        // The port comes from a server destroyed at the end of this scope, so nothing is expected
        // to listen on it.
        port = gone.getPort();
    }
    const auto result = check ({ "http://127.0.0.1:" + juce::String (port) + "/update.json", signer.getPublicKey() });
    ASSERT_TRUE (result.has_value());
    EXPECT_FALSE (result->available);
}

TEST_F (UpdateCheckTest, TwoChecksEachDeliverTheirOwnResult)
{
    server.setReply ("/update.json", json (R"({"version":"1.3"})"));
    int silent = 0, manual = 0;
    UpdateChecker checker (source(), "1.1.59");
    // An unavailable answer adds 100, so the sum is exactly 2 only if each callback gets its own
    // available result once. The extra pumping below gives a second delivery a chance to show.
    checker.startCheck ([&] (Info info) { silent += info.available ? 1 : 100; });
    checker.startCheck ([&] (Info info) { manual += info.available ? 1 : 100; });
    ASSERT_TRUE (test::pumpUntil ([&] { return silent + manual >= 2; }, 30000));
    test::pumpMessages (50);
    EXPECT_EQ (silent, 1);
    EXPECT_EQ (manual, 1);
    EXPECT_TRUE (test::pumpUntil ([&] { return checker.getNumRunning() == 0; }, 30000));
}

TEST_F (UpdateCheckTest, StalledServerAndOwnerGoneAtOnceDeliversNothing)
{
    Reply stalled;
    stalled.stallBeforeReply = true;
    server.setReply ("/stalled.json", stalled);
    Reply stalledBody = json (R"({"version":"1.2.0","url":"u"})");
    stalledBody.stallAfterBytes = 10;
    server.setReply ("/half.json", stalledBody);

    // One path never replies and the other stops after 10 body bytes, so the check is held both
    // before and during the body.
    for (const char* path : { "/stalled.json", "/half.json" })
    {
        bool delivered = false;
        const int before = server.getRequestCount();
        {
            UpdateChecker checker (source (path), "1.1.59");
            checker.startCheck ([&] (Info) { delivered = true; });
            // The owner goes while the check waits for the server.
            ASSERT_TRUE (test::pumpUntil ([&] { return server.getRequestCount() > before; }, 30000)) << path;
            EXPECT_EQ (checker.getNumRunning(), 1);
        }
        // Pumping after the checker is gone gives any late or queued result a chance to run; none
        // may reach the callback.
        test::pumpMessages (200);
        EXPECT_FALSE (delivered) << path;
        // The check's connection was closed: the server sees the client go.
        EXPECT_TRUE (test::pumpUntil ([&] { return server.getOpenConnections() == 0; }, 30000)) << path;
    }
}

TEST_F (UpdateCheckTest, ResultStillQueuedWhenTheOwnerGoesIsDropped)
{
    server.setReply ("/update.json", json (R"({"version":"1.2.0"})"));
    bool delivered = false;
    {
        UpdateChecker checker (source(), "1.1.59");
        checker.startCheck ([&] (Info) { delivered = true; });
        // No message is handled meanwhile: once the thread has ended, its result waits in the queue.
        const auto end = juce::Time::getMillisecondCounter() + 30000;
        // Sleeping instead of pumping keeps the finished check's result in the message queue, so
        // destroying the checker must drop it.
        while (checker.getNumRunning() > 0 && juce::Time::getMillisecondCounter() < end)
            juce::Thread::sleep (5);
        ASSERT_EQ (checker.getNumRunning(), 0);
    }
    test::pumpMessages (100);
    EXPECT_FALSE (delivered);
}

} // namespace cue::update
