#include "app/CommandLine.h"

namespace cue
{
namespace
{
    /** The existing file a parameter names by an absolute path, or none. */
    juce::File existingAbsoluteFile (const juce::String& parameter)
    {
        const auto path = parameter.trim().unquoted();
        if (! juce::File::isAbsolutePath (path))
            return {};
        const juce::File file (path);
        return file.existsAsFile() ? file : juce::File();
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

StartupFiles startupFilesFromParameters (const juce::StringArray& parameters)
{
    StartupFiles files;
    for (const auto& parameter : parameters)
    {
        const auto file = existingAbsoluteFile (parameter);
        if (file == juce::File())
            continue;
        if (files.show == juce::File() && hasExtension (file, showFileExtension))
            files.show = file;
        else if (files.jingles == juce::File() && hasExtension (file, jinglePackageExtension))
            files.jingles = file;
    }
    return files;
}

juce::Array<juce::File> filesFromSecondStart (const juce::String& commandLine)
{
    juce::Array<juce::File> files;
    for (const auto& token : juce::StringArray::fromTokens (commandLine, true))
    {
        const auto file = existingAbsoluteFile (token);
        if (file != juce::File() && (hasExtension (file, showFileExtension) || hasExtension (file, jinglePackageExtension)))
            files.add (file);
    }
    return files;
}
} // namespace cue
