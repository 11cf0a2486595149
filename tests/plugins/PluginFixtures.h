#pragma once

// Where the test plug-ins and the scan worker program were built, and a way to lay out a
// search folder holding only the fixtures a test wants.

#include "engine/PluginHost.h"

#include <juce_core/juce_core.h>

#include <initializer_list>

#ifndef FERROLIN_TEST_PLUGIN_FOLDER
 #error "The plug-in tests need FERROLIN_TEST_PLUGIN_FOLDER (set by tests/plugins/CMakeLists.txt)"
#endif

namespace cue::test
{
/** The fixtures: a working half-gain effect (without an editor), the same with an
    editor of its own (412 x 236), the same taking ten seconds to create, one whose
    creation aborts the process, one whose creation never returns, and a module whose
    factory holds no classes. */
inline constexpr const char* goodPlugin = "FerroGood";
inline constexpr const char* editorPlugin = "FerroEditor";
inline constexpr int editorPluginWidth = 412, editorPluginHeight = 236;
inline constexpr const char* slowPlugin = "FerroSlow";
inline constexpr const char* crashingPlugin = "FerroCrash";
inline constexpr const char* hangingPlugin = "FerroHang";
inline constexpr const char* emptyPlugin = "FerroEmpty";

inline juce::File builtFixture (const juce::String& name)
{
    return juce::File (FERROLIN_TEST_PLUGIN_FOLDER).getChildFile (name + ".vst3");
}

inline juce::File scanWorkerProgram()
{
    return juce::File (FERROLIN_TEST_SCAN_WORKER);
}

/** A folder with links to the named fixtures' bundles; returns the bundle paths in it,
    in the order given. */
inline juce::StringArray layOutFixtures (const juce::File& folder, std::initializer_list<const char*> names)
{
    folder.createDirectory();
    juce::StringArray paths;

    for (const auto* name : names)
    {
        const auto link = folder.getChildFile (juce::String (name) + ".vst3");
        builtFixture (name).createSymbolicLink (link, true);
        paths.add (link.getFullPathName());
    }

    return paths;
}

/** Scan settings over one folder, through the test worker, with a short time-out. */
inline PluginScanSettings fixtureScanSettings (const juce::File& folder, int timeoutMs = 3000)
{
    PluginScanSettings settings;
    settings.searchPath = juce::FileSearchPath (folder.getFullPathName());
    settings.workerExecutable = scanWorkerProgram();
    settings.timeoutMs = timeoutMs;
    return settings;
}
} // namespace cue::test
