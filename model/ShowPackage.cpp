// The show package: a ZIP archive with the media under "media/" and the project
// file "project.dornaval" as its last entry.

#include "model/ShowPackage.h"

#include "model/ProjectFile.h"
#include "model/ZipWriter.h"
#include "platform/Text.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

namespace cue
{
namespace
{
const juce::String projectEntryName ("project.dornaval");
const juce::Identifier kCues ("cues"), kFile ("file"), kMasterPlugins ("masterPlugins");

// Local header (30) and central directory record (46) per entry, both with the name,
// and the end record (22).
constexpr std::int64_t zipEntryOverhead = 30 + 46;
constexpr std::int64_t zipEndOverhead = 22;

juce::Result fail (const juce::String& message)
{
    return juce::Result::fail (message);
}

/** The file itself, not a link to it: the package stores the audio a link points to. */
juce::File resolveLinks (const juce::File& file)
{
    std::error_code error;
    const auto canonical = std::filesystem::canonical (file.getFullPathName().toStdString(), error);

    if (error)
        return file;

    return juce::File (juce::String (juce::CharPointer_UTF8 (canonical.string().c_str())));
}

// No package of ours nests deeper or names longer; the path functions of the
// framework recurse once per folder level.
constexpr int maxEntryNameBytes = 1024;
constexpr int maxEntryDepth = 32;

/** True when an entry name could reach outside the folder it is unpacked into, or is
    longer or deeper than any name the writer makes. */
bool isUnsafeEntryName (const juce::String& normalised)
{
    if (normalised.getNumBytesAsUTF8() > (size_t) maxEntryNameBytes || normalised.startsWithChar ('/')
        || normalised.containsChar (':'))
        return true;

    juce::StringArray parts;
    parts.addTokens (normalised, "/", {});

    return parts.size() > maxEntryDepth || parts.contains ("..");
}

/** Valid UTF-8 without control characters. */
bool isValidEntryText (const juce::String& name)
{
    const auto* raw = name.toRawUTF8();
    const auto bytes = std::strlen (raw);

    if (bytes > (size_t) maxEntryNameBytes || ! juce::CharPointer_UTF8::isValidString (raw, (int) bytes))
        return false;

    for (size_t i = 0; i < bytes; ++i)
        if ((unsigned char) raw[i] < 32)
            return false;

    return true;
}

bool hasLinkBetween (const juce::File& root, const juce::File& file)
{
    for (auto p = file; p != root && p.isAChildOf (root); p = p.getParentDirectory())
        if (p.isSymbolicLink())
            return true;

    return false;
}

/** Copies one entry to its file, reading at most the size it declares (a deflated
    entry that inflates beyond it is a bomb or a broken archive). */
juce::Result unpackEntry (juce::ZipFile& zip, int index, const juce::File& target, std::int64_t declaredSize,
                          juce::HeapBlock<char>& buffer, int bufferSize)
{
    const auto& name = zip.getEntry (index)->filename;
    std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (index));

    if (in == nullptr)
        return fail (CUE_TR ("Položku balíčku nelze přečíst: ") + name);

    // A link or a file left from an earlier open is removed, never written through.
    if (target.isSymbolicLink() || target.existsAsFile())
        if (! target.deleteFile())
            return fail (CUE_TR ("Nelze zapsat soubor: ") + target.getFullPathName());

    // Plain stdio: the work folder is scratch space, so the unpacked media are not
    // forced to disk one by one (the framework's stream syncs on every flush), yet
    // every write and the close are checked.
    std::unique_ptr<FILE, int (*) (FILE*)> out (std::fopen (target.getFullPathName().toRawUTF8(), "wb"), &std::fclose);

    if (out == nullptr)
        return fail (CUE_TR ("Nelze zapsat soubor: ") + target.getFullPathName());

    std::int64_t copied = 0;

    for (;;)
    {
        const auto wanted = (int) juce::jmin ((std::int64_t) bufferSize, declaredSize + 1 - copied);

        if (wanted <= 0)
            break;

        const auto got = in->read (buffer.get(), wanted);

        if (got <= 0)
            break;

        copied += got;

        if (copied > declaredSize)
            break;

        if (std::fwrite (buffer.get(), 1, (size_t) got, out.get()) != (size_t) got)
            return fail (CUE_TR ("Nelze zapsat soubor: ") + target.getFullPathName());
    }

    if (copied != declaredSize)
        return fail (CUE_TR ("Položka balíčku je poškozená: ") + name);

    if (std::fclose (out.release()) != 0)
        return fail (CUE_TR ("Nelze zapsat soubor: ") + target.getFullPathName());

    return juce::Result::ok();
}
} // namespace

//==============================================================================
juce::String chooseMediaName (const juce::String& fileName, const juce::StringArray& taken)
{
    auto name = fileName;

    for (auto* bad = "\\/:*?\"<>|"; *bad != 0; ++bad)
        name = name.replaceCharacter ((juce::juce_wchar) *bad, '_');

    for (int i = 0; i < name.length(); ++i)
        if (name[i] < 32)
            name = name.replaceSection (i, 1, "_");

    if (name.isEmpty() || name == "." || name == "..")
        name = "media" + name;

    if (! taken.contains (name, true))
        return name;

    const auto dot = name.lastIndexOfChar ('.');
    const auto stem = dot > 0 ? name.substring (0, dot) : name;
    const auto extension = dot > 0 ? name.substring (dot) : juce::String();

    for (int n = 2;; ++n)
    {
        const auto candidate = stem + "_" + juce::String (n) + extension;

        if (! taken.contains (candidate, true))
            return candidate;
    }
}

juce::Result writeShowPackage (const ShowDocument& show, const juce::var& masterPlugins, const juce::File& target)
{
    auto project = show.toVar();
    auto* projectObject = project.getDynamicObject();

    if (projectObject == nullptr)
        return fail (CUE_TR ("Neplatná data projektu."));

    projectObject->setProperty (kMasterPlugins, masterPlugins);

    std::vector<ZipSource> sources;
    std::map<juce::String, juce::String> archivePathOf; // full path -> "media/" + name
    juce::StringArray takenNames;
    std::int64_t packageBytes = zipEndOverhead;

    if (auto* cueList = projectObject->getProperty (kCues).getArray())
    {
        for (auto& element : *cueList)
        {
            auto* cue = element.getDynamicObject();

            if (cue == nullptr)
                continue;

            const auto file = fileFromPathText (cue->getProperty (kFile).toString());

            if (file == juce::File() || ! file.existsAsFile())
                continue;

            const auto key = file.getFullPathName();
            auto known = archivePathOf.find (key);

            if (known == archivePathOf.end())
            {
                const auto name = chooseMediaName (file.getFileName(), takenNames);
                takenNames.add (name);
                const auto entryPath = "media/" + name;
                const auto source = resolveLinks (file);

                // Stored, and read only while the entry is written: a large recording
                // streams through a small buffer.
                sources.push_back ({ entryPath, source.getLastModificationTime(), 0,
                                     [source] { return std::make_unique<juce::FileInputStream> (source); } });
                packageBytes += source.getSize() + zipEntryOverhead + 2 * (std::int64_t) entryPath.getNumBytesAsUTF8();
                known = archivePathOf.emplace (key, entryPath).first;
            }

            cue->setProperty (kFile, known->second);
        }
    }

    const auto text = projectToText (project);
    auto projectBytes = std::make_shared<juce::MemoryBlock> (text.toRawUTF8(), text.getNumBytesAsUTF8());
    // Deflate never grows text by more than a few bytes per 16 KiB block.
    packageBytes += (std::int64_t) projectBytes->getSize() + (std::int64_t) projectBytes->getSize() / 1000 + 64
                    + zipEntryOverhead + 2 * projectEntryName.length();

    if (packageBytes > ShowPackageLimits::maxPackageBytes || sources.size() + 1 > 0xffff)
        return fail (CUE_TR ("Show je pro balíček příliš velká: balíček může mít nejvýše 4 GB médií."));

    sources.push_back ({ projectEntryName, juce::Time::getCurrentTime(), 9,
                         [projectBytes] { return std::make_unique<juce::MemoryInputStream> (*projectBytes, false); } });

    const auto cannotWrite = fail (CUE_TR ("Nelze zapsat soubor: ") + target.getFullPathName());

    if (target.isDirectory() || (target.exists() && ! target.hasWriteAccess()))
        return cannotWrite;

    switch (saveZipFile (target, sources))
    {
        case ZipSaveResult::saved:
            break;
        case ZipSaveResult::writeFailed:
            return fail (CUE_TR ("Zápis ZIP archivu selhal."));
        case ZipSaveResult::cannotOpenTarget:
        case ZipSaveResult::cannotReplaceTarget:
            return cannotWrite;
    }

    return juce::Result::ok();
}

//==============================================================================
juce::Result openShowPackage (const juce::File& package, const juce::File& extractFolder, juce::var& projectOut)
{
    if (! package.existsAsFile())
        return fail (CUE_TR ("Soubor neexistuje: ") + package.getFullPathName());

    extractFolder.createDirectory();

    if (! extractFolder.isDirectory())
        return fail (CUE_TR ("Nelze vytvořit složku: ") + extractFolder.getFullPathName());

    juce::ZipFile zip (package);
    const auto numEntries = zip.getNumEntries();

    if (numEntries > ShowPackageLimits::maxEntries)
        return fail (CUE_TR ("Balíček má příliš mnoho položek."));

    // Check the whole directory before anything is written.
    std::vector<juce::File> targets ((size_t) numEntries);
    std::int64_t totalBytes = 0;
    bool hasProject = false;

    for (int i = 0; i < numEntries; ++i)
    {
        const auto* entry = zip.getEntry (i);

        // The reader takes the name's bytes as they stand; broken UTF-8 would throw
        // every later path operation off (the parent of such a path is itself).
        if (! isValidEntryText (entry->filename))
            return fail (CUE_TR ("Balíček obsahuje nepovolenou položku."));

        const auto name = entry->filename.replaceCharacter ('\\', '/');

        if (name.isEmpty())
            continue;

        const auto target = extractFolder.getChildFile (name);

        if (entry->isSymbolicLink || isUnsafeEntryName (name) || ! target.isAChildOf (extractFolder))
            return fail (CUE_TR ("Balíček obsahuje nepovolenou položku: ") + entry->filename);

        totalBytes += entry->uncompressedSize;

        if (name == projectEntryName)
        {
            hasProject = true;

            if (entry->uncompressedSize > ShowPackageLimits::maxProjectBytes)
                return fail (CUE_TR ("Balíček je po rozbalení příliš velký."));
        }

        targets[(size_t) i] = target;
    }

    if (totalBytes > ShowPackageLimits::maxUnpackedBytes)
        return fail (CUE_TR ("Balíček je po rozbalení příliš velký."));

    if (const auto freeBytes = extractFolder.getBytesFreeOnVolume(); freeBytes > 0 && totalBytes > freeBytes)
        return fail (CUE_TR ("Na disku není dost místa pro rozbalení balíčku."));

    if (! hasProject)
        return fail (CUE_TR ("Balíček neobsahuje project.dornaval."));

    constexpr int bufferSize = 1 << 20;
    juce::HeapBlock<char> buffer (bufferSize);

    for (int i = 0; i < numEntries; ++i)
    {
        const auto& target = targets[(size_t) i];

        if (target == juce::File())
            continue;

        if (hasLinkBetween (extractFolder, target.getParentDirectory()))
            return fail (CUE_TR ("Balíček obsahuje nepovolenou položku: ") + zip.getEntry (i)->filename);

        const auto isFolder = zip.getEntry (i)->filename.endsWithChar ('/') || zip.getEntry (i)->filename.endsWithChar ('\\');

        if (! (isFolder ? target : target.getParentDirectory()).createDirectory())
            return fail (CUE_TR ("Nelze vytvořit složku: ") + target.getFullPathName());

        if (isFolder)
            continue;

        const auto result = unpackEntry (zip, i, target, zip.getEntry (i)->uncompressedSize, buffer, bufferSize);

        if (result.failed())
            return result;
    }

    const auto projectFile = extractFolder.getChildFile (projectEntryName);

    if (! projectFile.existsAsFile())
        return fail (CUE_TR ("Balíček neobsahuje project.dornaval."));

    juce::var project;
    const auto parsed = parseProjectText (projectFile.loadFileAsString(), project);

    if (parsed.failed())
        return parsed;

    if (auto* cueList = project.getProperty (kCues, {}).getArray())
    {
        for (auto& element : *cueList)
        {
            auto* cue = element.getDynamicObject();

            if (cue == nullptr)
                continue;

            const auto path = cue->getProperty (kFile).toString();

            if (! (path.startsWith ("media/") || path.startsWith ("media\\")))
                continue;

            const auto relative = path.replaceCharacter ('\\', '/');
            const auto file = extractFolder.getChildFile (relative);

            if (isUnsafeEntryName (relative) || ! file.isAChildOf (extractFolder))
                return fail (CUE_TR ("Balíček obsahuje nepovolenou cestu k médiu: ") + path);

            cue->setProperty (kFile, file.getFullPathName());
        }
    }

    projectOut = project;
    return juce::Result::ok();
}
} // namespace cue
