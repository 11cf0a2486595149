// The jingle package (".quivette"): a ZIP archive with every audio file of the list
// under "media/" (stored) and "jingles.json" (deflated) last.

#include "platform/RegularFile.h"
#include "jingles/JingleLibrary.h"
#include "model/ArchiveSafety.h"
#include "model/ProjectFile.h"
#include "model/ShowPackage.h"
#include "model/ZipWriter.h"
#include "platform/FolderSwap.h"
#include "platform/Paths.h"
#include "platform/Text.h"

#include <map>
#include <set>

namespace cue
{
namespace
{
const juce::String documentName ("jingles.json");
const juce::Identifier kJingles ("jingles"), kId ("id"), kName ("name"), kMedia ("media"), kDuck ("duck"),
    kExclusive ("exclusive"), kStopPlayer ("stopPlayer"), kLoop ("loop"), kGainDb ("gainDb"), kInSec ("inSec"),
    kOutSec ("outSec"), kFadeInMs ("fadeInMs"), kFadeOutMs ("fadeOutMs"), kNote ("note");

// Local header (30) and central directory record (46) per entry, both with the name,
// and the end record (22): what the archive adds to its entries' data.
constexpr std::int64_t zipEntryOverhead = 30 + 46;
constexpr std::int64_t zipEndOverhead = 22;

ArchiveLimits packageLimits()
{
    return { JingleLibrary::maxPackageBytes, JingleLibrary::maxUnpackedBytes, JingleLibrary::maxPackageEntries };
}

bool isNumber (const juce::var& v) { return v.isInt() || v.isInt64() || v.isDouble(); }

/** A number where the document holds one, else the value of a missing key. */
double readNumber (const juce::DynamicObject& o, const juce::Identifier& key, double missing)
{
    const auto& v = o.getProperty (key);
    return isNumber (v) ? (double) v : missing;
}

bool readFlag (const juce::DynamicObject& o, const juce::Identifier& key, bool missing)
{
    const auto& v = o.getProperty (key);
    return v.isBool() || isNumber (v) ? (bool) v : missing;
}

/** The id the document gives, when it is 32 hexadecimal digits (dashes allowed) and
    not the null id; else null. */
juce::Uuid readId (const juce::var& v)
{
    if (! v.isString())
        return juce::Uuid::null();

    const auto digits = v.toString().removeCharacters ("-");

    if (digits.length() != 32 || ! digits.containsOnly ("0123456789abcdefABCDEF"))
        return juce::Uuid::null();

    return juce::Uuid (digits);
}

juce::String invalidPackage (const juce::String& detail = {})
{
    const auto message = CUE_TR ("Neplatný nebo prázdný balíček jinglů.");
    return detail.isEmpty() ? message : message + "\n" + detail;
}

/** The document's text as written: multi-line JSON with "\n" line ends. */
juce::String documentText (const juce::var& document)
{
    return projectToText (document).replace ("\r\n", "\n");
}
} // namespace

juce::File jingleWorkFolder()
{
    return platform::getJinglesWorkFolder();
}

//==============================================================================
juce::var JingleLibrary::toVar (const juce::StringArray& archiveNames) const
{
    juce::Array<juce::var> list;

    for (size_t i = 0; i < items.size(); ++i)
    {
        const auto& item = items[i];
        auto* o = new juce::DynamicObject();
        o->setProperty (kId, item.id.toString());
        o->setProperty (kName, item.name);
        o->setProperty (kMedia, archiveNames[(int) i]);
        o->setProperty (kDuck, item.duck);
        o->setProperty (kExclusive, item.exclusive);
        o->setProperty (kStopPlayer, item.stopPlayer);
        o->setProperty (kLoop, item.loop);
        o->setProperty (kGainDb, item.gainDb);
        o->setProperty (kInSec, item.inSec);
        o->setProperty (kOutSec, item.outSec);
        o->setProperty (kFadeInMs, item.fadeInMs);
        o->setProperty (kFadeOutMs, item.fadeOutMs);
        o->setProperty (kNote, item.note);
        list.add (juce::var (o));
    }

    auto* document = new juce::DynamicObject();
    document->setProperty (kJingles, list);
    return juce::var (document);
}

juce::String JingleLibrary::appendFromVar (const juce::var& document, const juce::File& folder, Ids ids)
{
    const auto* list = document.getProperty (kJingles, {}).getArray();

    if (list == nullptr)
        return {};

    std::set<juce::Uuid> taken;
    for (const auto& item : items)
        taken.insert (item.id);

    juce::String errors;
    const juce::DynamicObject none;

    for (const auto& element : *list)
    {
        const auto* object = element.getDynamicObject();
        const auto& o = object != nullptr ? *object : none;
        JingleItem item;

        if (const auto stored = readId (o.getProperty (kId)); ids == Ids::keepValid && ! stored.isNull()
                                                               && taken.count (stored) == 0)
            item.id = stored;
        taken.insert (item.id);

        item.name = o.hasProperty (kName) ? o.getProperty (kName).toString() : juce::translate ("Jingle");

        // The media stay inside the folder: a path that is absolute or climbs out would
        // make the next save copy any file of this machine into a package.
        const auto media = o.getProperty (kMedia).toString();
        const auto file = folder.getChildFile (media.replaceCharacter ('\\', '/'));

        if (juce::File::isAbsolutePath (media) || isUnsafeArchivePath (media) || ! (file == folder || file.isAChildOf (folder)))
            errors << CUE_TR ("Balíček obsahuje nepovolenou cestu k médiu: ") << media << "\n";
        else
            item.file = file;

        item.duck = readFlag (o, kDuck, true);
        item.exclusive = readFlag (o, kExclusive, false);
        item.stopPlayer = readFlag (o, kStopPlayer, false);
        item.loop = readFlag (o, kLoop, false);
        item.gainDb = readNumber (o, kGainDb, 0.0);
        item.inSec = readNumber (o, kInSec, 0.0);
        item.outSec = readNumber (o, kOutSec, 0.0);
        item.fadeInMs = readNumber (o, kFadeInMs, -1.0);
        item.fadeOutMs = readNumber (o, kFadeOutMs, -1.0);
        item.note = o.getProperty (kNote).toString();
        items.push_back (std::move (item));
    }

    return errors.trim();
}

//==============================================================================
juce::String JingleLibrary::writeJinglePackage (const juce::File& target)
{
    std::vector<ZipSource> sources;
    std::map<juce::String, juce::String> entryOf; // full path -> entry name
    juce::StringArray archiveNames, takenNames;
    std::int64_t packageBytes = zipEndOverhead;

    for (const auto& item : items)
    {
        const auto key = item.file.getFullPathName();

        // A jingle whose media a package refused has no file at all: the operator is told
        // which one it is (by the title its row shows) and what to do about it.
        if (item.file == juce::File())
            return CUE_TR ("Jingle „") + item.title()
                   + CUE_TR ("“ nemá zvukový soubor. Odeberte ho ze seznamu, nebo mu v editoru vyberte soubor.");

        if (! platform::isRegularFile (item.file))
            return CUE_TR ("Soubor jinglu nenalezen: ") + key;

        auto known = entryOf.find (key);

        if (known == entryOf.end())
        {
            // The id names the entry; the extension is cleaned as a show package's media
            // names are, so that every package of ours unpacks on any system.
            const auto name = chooseMediaName (item.id.toString() + item.file.getFileExtension().toLowerCase(), takenNames);
            takenNames.add (name);
            const auto entry = "media/" + name;
            const auto file = item.file;
            sources.push_back ({ entry, file.getLastModificationTime(), 0,
                                 [file] { return std::make_unique<juce::FileInputStream> (file); } });
            packageBytes += file.getSize() + zipEntryOverhead + 2 * (std::int64_t) entry.getNumBytesAsUTF8();
            known = entryOf.emplace (key, entry).first;
        }

        archiveNames.add (known->second);
    }

    const auto text = documentText (toVar (archiveNames));
    auto bytes = std::make_shared<juce::MemoryBlock> (text.toRawUTF8(), text.getNumBytesAsUTF8());
    // Deflate never grows text by more than a few bytes per 16 KiB block.
    packageBytes += (std::int64_t) bytes->getSize() + (std::int64_t) bytes->getSize() / 1000 + 64 + zipEntryOverhead
                    + 2 * documentName.length();

    if (packageBytes > maxPackageBytes || sources.size() + 1 > 0xffff)
        return CUE_TR ("Jingly jsou pro balíček příliš velké: balíček může mít nejvýše 4 GB médií.");

    sources.push_back ({ documentName, juce::Time::getCurrentTime(), 6,
                         [bytes] { return std::make_unique<juce::MemoryInputStream> (*bytes, false); } });

    if (target.isDirectory() || (target.exists() && ! target.hasWriteAccess()))
        return CUE_TR ("Nelze zapsat: ") + target.getFullPathName();

    switch (saveZipFile (target, sources))
    {
        case ZipSaveResult::saved:
            break;
        case ZipSaveResult::cannotOpenTarget:
            return CUE_TR ("Nelze zapsat: ") + target.getFullPathName();
        case ZipSaveResult::writeFailed:
            return CUE_TR ("Chyba při vytváření balíčku.");
        case ZipSaveResult::cannotReplaceTarget:
            return CUE_TR ("Nelze přepsat: ") + target.getFullPathName();
        case ZipSaveResult::cannotSyncFolder:
            // The package is in place and is the library's file from now on, but the
            // rename may not survive a power cut: that is reported.
            packageFile = target;
            return CUE_TR ("Nelze zapsat: ") + target.getFullPathName();
    }

    packageFile = target;
    return {};
}

//==============================================================================
juce::String JingleLibrary::readPackage (const juce::File& package, const juce::File& unpackInto, juce::var& document)
{
    juce::String error;
    const auto archive = CheckedArchive::open (package, packageLimits(), error);

    if (archive == nullptr)
        return invalidPackage (error);

    if (archive->getNumEntries() == 0)
        return invalidPackage();

    const auto index = archive->findEntry (documentName);

    if (index < 0)
        return CUE_TR ("V balíčku chybí jingles.json.");

    juce::MemoryBlock bytes;

    if (const auto read = archive->readEntry (index, maxDocumentBytes, bytes); read.failed())
        return CUE_TR ("Balíček nejde přečíst.") + "\n" + read.getErrorMessage();

    juce::var parsed;
    const auto text = juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize());
    bytes.reset();

    if (parseProjectText (text, parsed).failed() || parsed.getDynamicObject() == nullptr) // an array is no object
        return CUE_TR ("jingles.json má neplatný formát.");

    if (const auto unpacked = archive->extractAll (unpackInto); unpacked.failed())
        return CUE_TR ("Rozbalení balíčku selhalo: ") + unpacked.getErrorMessage();

    document = parsed;
    return {};
}

juce::String JingleLibrary::openPackage (const juce::File& package, bool& replaced)
{
    replaced = false;
    const auto work = jingleWorkFolder();
    const auto cannotPrepare = CUE_TR ("Nepodařilo se připravit pracovní složku jinglů.");

    if (work == juce::File())
        return cannotPrepare;

    const auto fresh = work.getSiblingFile ("jingles_new");
    const auto aside = work.getSiblingFile ("jingles_old");
    fresh.deleteRecursively (false);
    aside.deleteRecursively (false);

    if (! fresh.createDirectory())
        return cannotPrepare;

    juce::var document;

    if (const auto error = readPackage (package, fresh, document); error.isNotEmpty())
    {
        fresh.deleteRecursively (false);
        return error;
    }

    // The current folder moves aside and comes back should the new one not move in; it is
    // deleted only once the new one is in place.
    if (platform::swapFolderInto (fresh, work, aside).isNotEmpty())
    {
        fresh.deleteRecursively (false);
        return cannotPrepare;
    }
    replaced = true;

    // No jingle of the old list needs its audio any more. Buffers the clock thread might
    // read go only after the engine confirmed, or once their slots end (pruneCache).
    items.clear();
    awaiting.clear();
    pruneCache (engine.stopJinglesAndWait());
    const auto pathErrors = appendFromVar (document, work, Ids::keepValid);
    const auto mediaErrors = loadMediaFrom (0);

    packageFile = package;
    return (pathErrors + "\n" + mediaErrors).trim();
}

juce::String JingleLibrary::importPackage (const juce::File& package)
{
    const auto work = jingleWorkFolder();

    if (work == juce::File() || ! work.createDirectory())
        return CUE_TR ("Nepodařilo se připravit pracovní složku jinglů.");

    const auto folder = work.getNonexistentChildFile ("import", {}, true);

    if (! folder.createDirectory())
        return CUE_TR ("Nepodařilo se připravit pracovní složku jinglů.");

    juce::var document;

    if (const auto error = readPackage (package, folder, document); error.isNotEmpty())
    {
        folder.deleteRecursively (false);
        return error;
    }

    folder.getChildFile (documentName).deleteFile();

    const auto first = items.size();
    const auto pathErrors = appendFromVar (document, folder, Ids::renew);
    const auto mediaErrors = loadMediaFrom (first);

    return (pathErrors + "\n" + mediaErrors).trim();
}
} // namespace cue
