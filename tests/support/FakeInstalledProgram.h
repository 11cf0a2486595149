#pragma once

// A stand-in for the installed program that an update replaces: a file of its own in a
// folder of its own, an installer on it whose process starter records what it would
// start, and a release of the new program signed by the test's own key and served by a
// local HTTP server. For the suites that compile tests/update/TestSigner.cpp.

#include "support/LocalHttpServer.h"
#include "update/TestSigner.h"
#include "update/UpdateInstaller.h"

#include <juce_core/juce_core.h>

#include <sys/stat.h>

#include <vector>

namespace cue::test
{
class FakeInstalledProgram
{
public:
    /** "bin/Ferrolin" below the folder, holding "the old program", mode 0755. */
    explicit FakeInstalledProgram (const juce::File& folder) : exe (folder.getChildFile ("bin/Ferrolin"))
    {
        exe.getParentDirectory().createDirectory();
        exe.replaceWithText (oldProgramText);
        ::chmod (exe.getFullPathName().toRawUTF8(), 0755);
        releaseBytes = programBytes (600000, 11);
    }

    static constexpr const char* oldProgramText = "the old program";

    /** The installer of this program; its starter records each start and answers
        `startSucceeds`; a renamer, when given, replaces rename(2). */
    update::UpdateInstaller installer (update::UpdateInstaller::FileRenamer renamer = {})
    {
        return update::UpdateInstaller (exe, [this] (const juce::File& program, const juce::StringArray& arguments) {
            starts.push_back ({ program, arguments });
            return startSucceeds ? juce::Result::ok() : juce::Result::fail ("cannot start");
        }, std::move (renamer));
    }

    /** Serves the release at "/program" and returns the maker's offer of it. */
    update::Info serveRelease (LocalHttpServer& server, const juce::String& version = "1.2.0",
                               LocalHttpServer::Reply reply = {})
    {
        reply.contentType = "application/octet-stream";
        reply.body.assign (static_cast<const char*> (releaseBytes.getData()), releaseBytes.getSize());
        server.setReply ("/program", reply);
        return maker.offerFor (releaseBytes, version, juce::String (server.url ("/program")));
    }

    bool holdsTheRelease() const
    {
        juce::MemoryBlock bytes;
        return exe.loadFileAsData (bytes) && bytes == releaseBytes;
    }
    bool holdsTheOldProgram() const { return exe.loadFileAsString() == oldProgramText; }

    juce::File exe;
    TestSigner maker;
    juce::MemoryBlock releaseBytes;
    std::vector<std::pair<juce::File, juce::StringArray>> starts;
    bool startSucceeds = true;
};
} // namespace cue::test
