#include "app/CommandLine.h"

namespace cue
{
namespace
{
    bool isOption (const juce::String& parameter) { return parameter.startsWithChar ('-'); }

    /** What one parameter names, once its quotes are gone. */
    struct Named
    {
        juce::File file;         ///< an existing file named by an absolute path
        juce::String missingPath; ///< or an absolute path that leads to nothing
    };

    Named examine (const juce::String& parameter)
    {
        const auto path = parameter.trim().unquoted();
        if (path.isEmpty() || isOption (path) || ! juce::File::isAbsolutePath (path))
            return {};
        const juce::File file (path);
        if (file.existsAsFile())
            return { file, {} };
        return { {}, file.exists() ? juce::String() : file.getFullPathName() };
    }

    bool hasExtension (const juce::File& f, const char* extension)
    {
        return f.getFileExtension().equalsIgnoreCase (juce::String (".") + extension);
    }
} // namespace

bool isPluginScannerCommandLine (const juce::String& commandLine)
{
    return commandLine.contains (pluginScannerIdentifier);
}

juce::StringArray resolveParameters (const juce::StringArray& parameters, const juce::File& workingDirectory)
{
    juce::StringArray resolved;
    for (const auto& parameter : parameters)
    {
        const auto path = parameter.trim().unquoted();
        const bool relative = path.isNotEmpty() && ! isOption (path) && ! juce::File::isAbsolutePath (path);
        resolved.add (relative && workingDirectory != juce::File() ? workingDirectory.getChildFile (path).getFullPathName()
                                                                   : path);
    }
    return resolved;
}

juce::String handOverCommandLine (const juce::StringArray& parameters)
{
    juce::StringArray quoted;
    for (const auto& parameter : parameters)
        quoted.add (parameter.containsChar (' ') ? parameter.quoted() : parameter);
    return quoted.joinIntoString (" ");
}

StartupFiles startupFilesFromParameters (const juce::StringArray& parameters)
{
    StartupFiles files;
    for (const auto& parameter : parameters)
    {
        const auto named = examine (parameter);
        if (named.missingPath.isNotEmpty())
            files.missing.add (named.missingPath);
        const auto& file = named.file;
        if (file == juce::File())
            continue;
        if (files.show == juce::File() && hasExtension (file, showFileExtension))
            files.show = file;
        else if (files.jingles == juce::File() && hasExtension (file, jinglePackageExtension))
            files.jingles = file;
    }
    return files;
}

HandedOverFiles filesFromSecondStart (const juce::String& commandLine)
{
    HandedOverFiles handed;
    for (const auto& token : juce::StringArray::fromTokens (commandLine, true))
    {
        const auto named = examine (token);
        if (named.missingPath.isNotEmpty())
            handed.missing.add (named.missingPath);
        const auto& file = named.file;
        if (file != juce::File() && (hasExtension (file, showFileExtension) || hasExtension (file, jinglePackageExtension)))
            handed.files.add (file);
    }
    return handed;
}
} // namespace cue
