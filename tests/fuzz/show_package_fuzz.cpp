// Fuzzes the show package reader and the project reader: any bytes as a package, and
// the same bytes as project text. Nothing may crash, hang or land outside the folder.

#include "model/ProjectFile.h"
#include "model/ShowPackage.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{
/** The folder every input is unpacked into, removed when the fuzzer ends. */
const juce::File& workRoot()
{
    static const juce::File root = [] {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("ferrolin-show-fuzz-" + juce::String ((int) getpid()));
        f.deleteRecursively();
        f.createDirectory();
        // Removed when the fuzzer ends; a crash leaves it in the run's scratch folder,
        // which scripts/run-fuzzers.sh removes. (A plain path: at exit the statics of
        // the framework may be gone already.)
        static const auto* const path = new std::string (f.getFullPathName().toStdString());
        std::atexit ([] {
            std::error_code ignored;
            std::filesystem::remove_all (*path, ignored);
        });
        return f;
    }();
    return root;
}

void readShow (const juce::var& project)
{
    cue::ShowDocument show;
    show.fromVar (project);
    const auto text = cue::projectToText (show.toVar());
    juce::var again;

    if (cue::parseProjectText (text, again).failed())
        abort(); // what the writer writes, the reader must read
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto& root = workRoot();
    const auto package = root.getChildFile ("input.tambrel");
    const auto extract = root.getChildFile ("box/extract");
    root.getChildFile ("box").deleteRecursively();
    package.replaceWithData (data, size);

    juce::var project;
    if (cue::openShowPackage (package, extract, project).wasOk())
        readShow (project);

    // Nothing may be written beside the extraction folder.
    for (const auto& f : root.findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
        if (f != package && f != root.getChildFile ("box") && ! f.isAChildOf (extract) && f != extract)
            abort();

    juce::var parsed;
    // Read as the program reads a project file: UTF-8 (with or without a byte-order
    // mark), or the Windows code page when the bytes are not valid UTF-8.
    const auto text = juce::String::createStringFromData (data, (int) size);
    if (cue::parseProjectText (text, parsed).wasOk())
        readShow (parsed);

    return 0;
}
