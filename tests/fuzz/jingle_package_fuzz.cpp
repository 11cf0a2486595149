// Fuzzes the jingle package reader: any bytes as a package (opened and imported), and
// the same bytes as "jingles.json". Nothing may crash, hang, land outside the jingle
// folders or refer to a file outside them, and ids stay unique.

#include "jingles/JingleLibrary.h"
#include "model/ProjectFile.h"
#include "platform/Paths.h"

#include <cstdint>
#include <cstdlib>
#include <set>
#include <unistd.h>

namespace
{
struct NoEngine : cue::JingleStopWait
{
    bool stopJinglesAndWait() override { return true; }
};

const juce::File& fuzzRoot()
{
    static const juce::File root = [] {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("ferrolin-jingle-fuzz-" + juce::String ((int) getpid()));
        f.deleteRecursively();
        f.getChildFile ("tmp").createDirectory();
        // The private folder, and with it the jingle work folder, below our own.
        setenv ("TMPDIR", f.getChildFile ("tmp").getFullPathName().toRawUTF8(), 1);
        return f;
    }();
    return root;
}

/** Every item refers to no file or to one inside the jingle work folder; ids are unique. */
void checkItems (const cue::JingleLibrary& library)
{
    const auto work = cue::jingleWorkFolder();
    std::set<juce::Uuid> ids;

    for (const auto& item : library.getItems())
    {
        if (item.file != juce::File() && item.file != work && ! item.file.isAChildOf (work))
            abort();
        if (item.id.isNull() || ! ids.insert (item.id).second)
            abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto& root = fuzzRoot();
    const auto package = root.getChildFile ("input.quivette");
    package.replaceWithData (data, size);

    NoEngine engine;
    cue::JingleLibrary library (engine);
    library.openPackage (package);
    checkItems (library);
    library.importPackage (package);
    checkItems (library);

    // Nothing may be written beside the private folder.
    for (const auto& f : root.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        if (f != package && f != root.getChildFile ("tmp"))
            abort();

    // The bytes as the document itself, resolved against a folder that holds nothing.
    juce::var document;
    const auto text = juce::String::createStringFromData (data, (int) size);
    if (cue::parseProjectText (text, document).wasOk())
    {
        cue::JingleLibrary fromText (engine);
        fromText.appendFromVar (document, root.getChildFile ("none"), cue::JingleLibrary::Ids::keepValid);
        for (const auto& item : fromText.getItems())
            if (item.file != juce::File() && item.file != root.getChildFile ("none") && ! item.file.isAChildOf (root.getChildFile ("none")))
                abort();

        juce::StringArray names;
        for (int i = 0; i < fromText.getNumItems(); ++i)
            names.add ("media/x");
        juce::var again;
        if (cue::parseProjectText (cue::projectToText (fromText.toVar (names)), again).failed())
            abort(); // what the writer writes, the reader must read
    }

    return 0;
}
