// The show package: a ZIP archive with the media under "media/" and the project
// file "project.dornaval" as its last entry.

#include "model/ShowPackage.h"

#include "model/ArchiveSafety.h"
#include "model/ProjectFile.h"
#include "model/ZipWriter.h"
#include "platform/RegularFile.h"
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

ArchiveLimits showPackageArchiveLimits()
{
    ArchiveLimits limits;
    limits.maxArchiveBytes = ShowPackageLimits::maxPackageBytes;
    limits.maxUnpackedBytes = ShowPackageLimits::maxUnpackedBytes;
    limits.maxEntries = ShowPackageLimits::maxEntries;
    return limits;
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

            // Only a regular file is media (links resolved): a FIFO or a device that
            // happens to carry the name is left alone like a missing file, and would
            // block the save or never end.
            if (! platform::isRegularFile (file))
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
                                     [source] { return platform::openRegularFile (source); } });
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
        case ZipSaveResult::cannotSyncFolder:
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

    // The whole archive is checked before anything is unpacked.
    juce::String error;
    const auto archive = CheckedArchive::open (package, showPackageArchiveLimits(), error);

    if (archive == nullptr)
        return fail (error);

    const auto projectIndex = archive->findEntry (projectEntryName);

    if (projectIndex < 0)
        return fail (CUE_TR ("Balíček neobsahuje project.dornaval."));

    if (archive->getDeclaredSize (projectIndex) > ShowPackageLimits::maxProjectBytes)
        return fail (CUE_TR ("Balíček je po rozbalení příliš velký."));

    if (const auto unpacked = archive->extractAll (extractFolder); unpacked.failed())
        return unpacked;

    // The project is read from its checked entry, not from the folder, where another
    // entry of the same name in another spelling could have replaced it.
    juce::MemoryBlock projectBytes;

    if (const auto read = archive->readEntry (projectIndex, ShowPackageLimits::maxProjectBytes, projectBytes); read.failed())
        return read;

    juce::var project;
    const auto parsed = parseProjectText (juce::String::createStringFromData (projectBytes.getData(), (int) projectBytes.getSize()),
                                          project);
    projectBytes.reset();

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

            if (isUnsafeArchivePath (relative) || ! file.isAChildOf (extractFolder))
                return fail (CUE_TR ("Balíček obsahuje nepovolenou cestu k médiu: ") + path);

            cue->setProperty (kFile, file.getFullPathName());
        }
    }

    projectOut = project;
    return juce::Result::ok();
}
} // namespace cue
