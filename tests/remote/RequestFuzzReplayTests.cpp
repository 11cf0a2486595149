#include "remote/RemoteControlServer.h"
#include "remote/RemoteRequest.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace cue
{
/** Every seed and every input the request fuzzer ever failed on goes through the
    request handling again: it must answer with one of the four reply forms whose
    length header tells the truth, or close without a reply. */
TEST (RemoteRequestFuzzInputs, ReplayWithoutFault)
{
    const char* root = std::getenv ("FERROLIN_SOURCE_DIR");
    if (root == nullptr)
        GTEST_SKIP() << "FERROLIN_SOURCE_DIR is not set";

    juce::Array<juce::File> inputs;
    for (auto* folder : { "tests/fuzz/corpus/remote_request_fuzz", "tests/fuzz/regressions/remote_request_fuzz" })
        inputs.addArray (juce::File (root).getChildFile (folder).findChildFiles (juce::File::findFiles, false));
    ASSERT_FALSE (inputs.isEmpty());

    RemoteControlServer server;
    server.setStateJson ("{}");
    for (const auto& file : inputs)
    {
        SCOPED_TRACE (file.getFileName().toStdString());
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));

        for (const bool required : { false, true })
        {
            server.setToken ("Secret123", required);
            const auto reply = server.handleRequest ((const char*) bytes.getData(), bytes.getSize());
            if (reply.empty())
                continue;

            const auto blockEnd = reply.find ("\r\n\r\n");
            ASSERT_NE (blockEnd, std::string::npos);
            const auto lengthAt = reply.find ("Content-Length: ");
            ASSERT_LT (lengthAt, blockEnd);
            EXPECT_EQ (std::strtoull (reply.c_str() + lengthAt + 16, nullptr, 10), reply.size() - blockEnd - 4);
        }
        server.takeCommands();
    }
}
} // namespace cue
