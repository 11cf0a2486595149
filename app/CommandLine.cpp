#include "app/CommandLine.h"

namespace cue
{
namespace
{
    bool isOption (const juce::String& parameter) { return parameter.startsWithChar ('-'); }

    /** What one path names. */
    struct Named
    {
        juce::File file;         ///< an existing file named by an absolute path
        juce::String missingPath; ///< or an absolute path that leads to nothing
    };

    /** A parameter as a start of an older version handed it over, in one line of text:
        what its quotes and the spaces around them enclose. */
    juce::String unquotedParameter (const juce::String& parameter) { return parameter.trim().unquoted(); }

    /** The parameter without one matching pair of quotes around it (" or '), or nothing
        when it has no such pair. */
    juce::String withoutSurroundingQuotes (const juce::String& parameter)
    {
        const auto quote = parameter[0];
        if (parameter.length() < 2 || (quote != '"' && quote != '\'') || parameter.getLastCharacter() != quote)
            return {};
        return parameter.substring (1, parameter.length() - 1);
    }

    /** What a path names, taken exactly as it is. */
    Named examine (const juce::String& path)
    {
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
    // What a parameter names made absolute (a relative path in the working directory), or
    // the parameter itself where that cannot be done.
    const auto resolve = [&workingDirectory] (const juce::String& path) {
        const bool relative = path.isNotEmpty() && ! isOption (path) && ! juce::File::isAbsolutePath (path);
        return relative && workingDirectory != juce::File() ? workingDirectory.getChildFile (path).getFullPathName() : path;
    };
    const auto namesFile = [] (const juce::String& path) {
        return juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile();
    };

    juce::StringArray resolved;
    for (const auto& parameter : parameters)
    {
        auto path = resolve (parameter);
        // A launcher that quotes the path itself (Exec=ferrolin "%f") hands the quotes
        // over too: they are taken off only where the name as given leads to no file, so
        // a name that really holds them is still found.
        if (! namesFile (path))
            if (const auto inner = withoutSurroundingQuotes (parameter); inner.isNotEmpty() && namesFile (resolve (inner)))
                path = resolve (inner);
        resolved.add (path);
    }
    return resolved;
}

std::string handOverCommandLine (const juce::StringArray& parameters)
{
    std::string message;
    for (const auto& parameter : parameters)
    {
        message += parameter.toStdString();
        message += '\0';
    }
    return message;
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

HandedOverFiles filesFromSecondStart (const std::string& message)
{
    juce::StringArray paths;
    if (message.find ('\0') == std::string::npos)
    {
        for (const auto& token : juce::StringArray::fromTokens (juce::String::fromUTF8 (message.data(), (int) message.size()), true))
            paths.add (unquotedParameter (token));
    }
    else
    {
        // Every parameter is ended by a NUL; should the last one lack it, it is still read whole.
        for (size_t start = 0; start < message.size();)
        {
            const auto end = std::min (message.find ('\0', start), message.size());
            paths.add (juce::String::fromUTF8 (message.data() + start, (int) (end - start)));
            start = end + 1;
        }
    }

    HandedOverFiles handed;
    for (const auto& path : paths)
    {
        const auto named = examine (path);
        if (named.missingPath.isNotEmpty())
            handed.missing.add (named.missingPath);
        const auto& file = named.file;
        if (file != juce::File() && (hasExtension (file, showFileExtension) || hasExtension (file, jinglePackageExtension)))
            handed.files.add (file);
    }
    return handed;
}
} // namespace cue
