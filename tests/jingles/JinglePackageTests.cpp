/*
 * Tests writing, opening and importing jingle packages, which are zip archives holding a
 * jingles.json document and media entries that are read into a work folder. Fixtures build
 * archives by hand, with the zip builder or makeZip, so that documents and entries the writer
 * would never produce can be fed in. The tests cover reading field by field with defaults, key
 * order and compression on writing, round trips and shared media entries. They also cover refusals
 * that leave the list, work folder and package file as they were, paths that lead outside, id
 * rules, import folders, buffer retiring when the engine does not confirm a stop, failed saves and
 * a fuzz corpus.
 */
#include "jingles/JingleLibrary.h"
#include "platform/Paths.h"
#include "platform/Text.h"

#include "support/JingleEngines.h"
#include "support/TestEnvironment.h"
#include "support/WavFixture.h"
#include "support/ZipFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <set>
#include <unistd.h>

namespace cue
{
namespace
{
using test::makeZip;

/** An archive of text entries and files, for packages our writer would never make. */
juce::MemoryBlock archiveOf (const std::vector<test::ZipEntrySpec>& texts, const std::vector<std::pair<juce::String, juce::File>>& files = {})
{
    // Files are added with compression level 0, so they are stored as they are, while each text
    // entry uses its own level. The memory stream keeps its own copy of the text's bytes.
    juce::ZipFile::Builder builder;
    for (const auto& [name, file] : files)
        builder.addFile (file, 0, name);
    for (const auto& e : texts)
        builder.addEntry (new juce::MemoryInputStream (e.data.toRawUTF8(), e.data.getNumBytesAsUTF8(), true), e.level,
                          e.name, juce::Time::getCurrentTime());
    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    return out.getMemoryBlock();
}

// Returns the whole file contents, used to compare a package's bytes before and after an
// operation.
juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock b;
    file.loadFileAsData (b);
    return b;
}

// A byte search that is true when needle occurs anywhere in haystack.
bool contains (const juce::MemoryBlock& haystack, const juce::MemoryBlock& needle)
{
    const auto* h = static_cast<const char*> (haystack.getData());
    const auto* n = static_cast<const char*> (needle.getData());
    return std::search (h, h + haystack.getSize(), n, n + needle.getSize()) != h + haystack.getSize();
}

/** Every file and folder below `root`, relative. */
std::set<juce::String> listing (const juce::File& root)
{
    std::set<juce::String> names;
    // Symlinks are not followed, and paths are relative to root, so listings taken at different
    // moments compare as plain sets.
    for (const auto& f : root.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no))
        names.insert (f.getRelativePathFrom (root));
    return names;
}

struct JinglePackageTest : test::IsolatedTest
{
    test::FakeStopWait engine;
    JingleLibrary library { engine };

    juce::File wav (const juce::String& path, float level = 0.25f, int frames = 4800)
    {
        test::WavSpec spec;
        spec.level = level;
        spec.frames = frames;
        spec.format = test::SampleFormat::float32;
        const auto f = temp.file ("files/" + path);
        EXPECT_TRUE (test::writeWav (f, spec));
        return f;
    }

    // Creates the packages folder on each call so the returned path can be written; the file
    // itself is not created.
    juce::File package (const juce::String& name = "jingly.quivette") const
    {
        temp.file ("packages").createDirectory();
        return temp.file ("packages/" + name);
    }

    juce::File packageOf (const juce::MemoryBlock& zip, const juce::String& name = "in.quivette")
    {
        const auto f = package (name);
        EXPECT_TRUE (f.replaceWithData (zip.getData(), zip.getSize()));
        return f;
    }

    // Returns the document text, or an empty string when the package has no jingles.json entry.
    juce::String documentOf (const juce::File& file)
    {
        juce::ZipFile zip (file);
        const auto* entry = zip.getEntry ("jingles.json");
        if (entry == nullptr)
            return {};
        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (*entry));
        return in->readEntireStreamAsString();
    }

    juce::StringArray names() const
    {
        juce::StringArray n;
        for (const auto& item : library.getItems())
            n.add (item.name);
        return n;
    }
};

//==============================================================================
TEST_F (JinglePackageTest, AHandWrittenDocumentReadsFieldByFieldWithTheDefaultsOfMissingKeys)
{
    const auto audio = wav ("a.wav");
    // The first element sets every key, the second has only media, and the third gives wrong
    // types. Level 6 deflates the document, and the unknown top-level key must be ignored.
    const auto zip = archiveOf ({ { "jingles.json", CUE_TEXT (R"({ "jingles": [
        { "id": "0123456789abcdef0123456789abcdef", "name": "Fanfára", "media": "media/a.wav",
          "duck": false, "exclusive": true, "stopPlayer": true, "loop": true, "gainDb": -4.5,
          "inSec": 0.25, "outSec": 1.5, "fadeInMs": 20, "fadeOutMs": 300, "note": "Poznámka" },
        { "media": "media/a.wav" },
        { "media": "media/a.wav", "duck": "yes", "gainDb": "loud", "inSec": null, "loop": 1 }
    ], "other": 1 })"), 6 } }, { { "media/a.wav", audio } });

    ASSERT_EQ (library.openPackage (packageOf (zip)), "");
    ASSERT_EQ (library.getNumItems(), 3);
    const auto work = jingleWorkFolder();

    const auto& full = library.getItems()[0];
    EXPECT_EQ (full.id.toString(), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ (full.name, CUE_TEXT ("Fanfára"));
    // The media path resolves inside the work folder, not inside the package.
    EXPECT_EQ (full.file, work.getChildFile ("media/a.wav"));
    EXPECT_FALSE (full.duck);
    EXPECT_TRUE (full.exclusive);
    EXPECT_TRUE (full.stopPlayer);
    EXPECT_TRUE (full.loop);
    EXPECT_EQ (full.gainDb, -4.5);
    EXPECT_EQ (full.inSec, 0.25);
    EXPECT_EQ (full.outSec, 1.5);
    EXPECT_EQ (full.fadeInMs, 20.0);
    EXPECT_EQ (full.fadeOutMs, 300.0);
    EXPECT_EQ (full.note, CUE_TEXT ("Poznámka"));
    EXPECT_TRUE (full.sends.empty());

    for (int i : { 1, 2 })
    {
        const auto& bare = library.getItems()[(size_t) i];
        EXPECT_FALSE (bare.id.isNull());
        EXPECT_NE (bare.id, full.id);
        EXPECT_EQ (bare.name, "Jingle");
        // duck defaults to true, so the string "yes" falls back to true just like a missing key,
        // while "loud" and null give the 0.0 defaults.
        EXPECT_TRUE (bare.duck) << "missing, or not a flag";
        EXPECT_FALSE (bare.exclusive);
        EXPECT_FALSE (bare.stopPlayer);
        // Only the third element sets loop, and it gives the number 1.
        EXPECT_EQ (bare.loop, i == 2) << "a number reads as a flag";
        EXPECT_EQ (bare.gainDb, 0.0);
        EXPECT_EQ (bare.inSec, 0.0);
        EXPECT_EQ (bare.outSec, 0.0);
        EXPECT_EQ (bare.fadeInMs, -1.0);
        EXPECT_EQ (bare.fadeOutMs, -1.0);
        EXPECT_EQ (bare.note, "");
    }

    // All three items name media/a.wav, so only one buffer is decoded.
    EXPECT_EQ (library.getNumDecoded(), 1) << "three items, one file";
    EXPECT_EQ (library.getPackageFile(), package ("in.quivette"));
    // No jingles_new folder may remain beside the work folder once the open is done.
    EXPECT_FALSE (work.getSiblingFile ("jingles_new").exists());
}

TEST_F (JinglePackageTest, AMissingMediaKeyLeavesTheItemWithoutAudio)
{
    // The second element is the number 7, not an object, and it still makes an item.
    const auto zip = archiveOf ({ { "jingles.json", R"({"jingles":[{"name":"x"},7]})" } });
    const auto folderName = jingleWorkFolder().getFileName();

    // Two refusals are joined by a newline, and each ends in the work folder's own name rather
    // than a media file's.
    EXPECT_EQ (library.openPackage (packageOf (zip)), CUE_TR ("Nepodporovaný nebo nečitelný soubor: ") + folderName + "\n"
                                                          + CUE_TR ("Nepodporovaný nebo nečitelný soubor: ") + folderName);
    ASSERT_EQ (library.getNumItems(), 2) << "one item per element, an element that is no object too";
    EXPECT_EQ (library.bufferFor (library.getItems()[0].id), nullptr);
}

TEST_F (JinglePackageTest, WritesTheDocumentKeysInOrderWithPlainLineEnds)
{
    // The upper-case extension of Intro.WAV tests that entry names use a lower-case one.
    ASSERT_EQ (library.addFiles ({ wav ("Intro.WAV"), wav ("b.wav") }, -1), "");
    ASSERT_EQ (library.writeJinglePackage (package()), "");
    EXPECT_EQ (library.getPackageFile(), package());

    const auto text = documentOf (package());
    EXPECT_FALSE (text.containsChar ('\r'));
    EXPECT_TRUE (text.containsChar ('\n'));

    // Each key's first occurrence must come after the previous key's, so this checks the key order
    // inside the first item.
    int last = -1;
    for (auto* key : { "\"id\"", "\"name\"", "\"media\"", "\"duck\"", "\"exclusive\"", "\"stopPlayer\"", "\"loop\"",
                       "\"gainDb\"", "\"inSec\"", "\"outSec\"", "\"fadeInMs\"", "\"fadeOutMs\"", "\"note\"" })
    {
        const auto at = text.indexOf (key);
        EXPECT_GT (at, last) << key;
        last = at;
    }

    juce::ZipFile zip (package());
    // Two media entries and the document: the media come first in list order and the document
    // comes last.
    ASSERT_EQ (zip.getNumEntries(), 3);
    const auto& first = library.getItems()[0];
    EXPECT_EQ (zip.getEntry (0)->filename, "media/" + first.id.toString() + ".wav") << "the extension in lower case";
    EXPECT_EQ (zip.getEntry (2)->filename, "jingles.json");
    // Media are stored uncompressed, so the WAV's bytes appear unchanged in the archive; the
    // document is deflated, so its text does not.
    EXPECT_TRUE (contains (bytesOf (package()), bytesOf (first.file))) << "media are stored as they are";
    EXPECT_FALSE (contains (bytesOf (package()), juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8())))
        << "the document is deflated";
    EXPECT_TRUE (text.contains ("\"media\": \"media/" + first.id.toString() + ".wav\""));
}

TEST_F (JinglePackageTest, ARoundTripKeepsEveryFieldAndTheAudio)
{
    // The first file name carries quotes and a non-ASCII letter, and b.flac.wav has a double
    // extension.
    ASSERT_EQ (library.addFiles ({ wav (CUE_TEXT ("Znělka \"č. 1\".wav"), 0.5f), wav ("b.flac.wav", 0.125f) }, -1), "");
    auto& a = *library.find (library.getItems()[0].id);
    // Quotes, a newline, CRLF, a backslash and a tab in the name and note test the document's
    // escaping in both directions.
    a.name = CUE_TEXT ("Příliš žluťoučký kůň \"úpěl\"\nďábelské ódy");
    a.note = CUE_TEXT ("Řádek 1\r\nŘádek 2 \\ \t konec");
    a.duck = false;
    a.exclusive = a.stopPlayer = a.loop = true;
    a.gainDb = -3.3;
    a.inSec = 0.01;
    a.outSec = 0.07;
    a.fadeInMs = 12.5;
    a.fadeOutMs = 0.0;
    a.sends = { { juce::Uuid(), true, -6.0 } };
    const auto before = library.getItems();
    // Keeps a copy of the buffer taken before the library is written and another one is opened.
    const auto audioBefore = *library.bufferFor (a.id);

    ASSERT_EQ (library.writeJinglePackage (package()), "");
    JingleLibrary other { engine };
    ASSERT_EQ (other.openPackage (package()), "");

    ASSERT_EQ (other.getNumItems(), 2);
    for (size_t i = 0; i < 2; ++i)
    {
        const auto& x = before[i];
        const auto& y = other.getItems()[i];
        EXPECT_EQ (y.id, x.id);
        EXPECT_EQ (y.name, x.name);
        EXPECT_EQ (y.note, x.note);
        EXPECT_EQ (y.duck, x.duck);
        EXPECT_EQ (y.exclusive, x.exclusive);
        EXPECT_EQ (y.stopPlayer, x.stopPlayer);
        EXPECT_EQ (y.loop, x.loop);
        EXPECT_EQ (y.gainDb, x.gainDb);
        EXPECT_EQ (y.inSec, x.inSec);
        EXPECT_EQ (y.outSec, x.outSec);
        EXPECT_EQ (y.fadeInMs, x.fadeInMs);
        EXPECT_EQ (y.fadeOutMs, x.fadeOutMs);
        // Sends are not part of the package, so they come back empty.
        EXPECT_TRUE (y.sends.empty()) << "sends are not stored";
        EXPECT_TRUE (y.file.isAChildOf (jingleWorkFolder()));
    }

    const auto* audioAfter = other.bufferFor (a.id);
    ASSERT_NE (audioAfter, nullptr);
    ASSERT_EQ (audioAfter->getNumSamples(), audioBefore.getNumSamples());
    // Only channel 0 is compared, sample by sample, for exact equality.
    for (int i = 0; i < audioBefore.getNumSamples(); ++i)
        ASSERT_EQ (audioAfter->getSample (0, i), audioBefore.getSample (0, i));

    // What was read from a package writes back into one (from the work folder).
    ASSERT_EQ (other.writeJinglePackage (package ("again.quivette")), "");
    // Ids and entry names survive the round trip, so a package written from the work folder has
    // the same document text.
    EXPECT_EQ (documentOf (package ("again.quivette")), documentOf (package()));
}

TEST_F (JinglePackageTest, ItemsSharingAFileShareOneEntryNamedAfterTheFirst)
{
    const auto shared = wav ("shared.wav");
    ASSERT_EQ (library.addFiles ({ shared, wav ("other.wav"), shared }, -1), "");
    ASSERT_EQ (library.writeJinglePackage (package()), "");

    juce::ZipFile zip (package());
    // The shared file is stored once, giving two media entries plus the document.
    ASSERT_EQ (zip.getNumEntries(), 3);
    const auto firstEntry = "media/" + library.getItems()[0].id.toString() + ".wav";
    EXPECT_EQ (zip.getEntry (0)->filename, firstEntry);

    juce::var document;
    ASSERT_TRUE (juce::JSON::parse (documentOf (package()), document).wasOk());
    // Both items on the shared file point at the entry named after the first item's id.
    EXPECT_EQ (document["jingles"][0]["media"].toString(), firstEntry);
    EXPECT_EQ (document["jingles"][2]["media"].toString(), firstEntry);
}

TEST_F (JinglePackageTest, AStaleTemporaryBesideTheTargetDoesNotSpoilTheSave)
{
    ASSERT_EQ (library.addFile (wav ("a.wav"), -1), "");
    ASSERT_EQ (library.writeJinglePackage (package()), "");
    const auto stale = package().getSiblingFile (package().getFileName() + ".tmp");
    // A leftover file named like the target plus .tmp, holding 40000 bytes of junk.
    ASSERT_TRUE (stale.replaceWithText (juce::String::repeatedString ("junk", 10000)));

    // The save still succeeds, and the result opens with its one item.
    ASSERT_EQ (library.writeJinglePackage (package()), "");
    JingleLibrary other { engine };
    EXPECT_EQ (other.openPackage (package()), "");
    EXPECT_EQ (other.getNumItems(), 1);
}

TEST_F (JinglePackageTest, ReadingChecksRefuseWithTheirMessagesAndChangeNothing)
{
    ASSERT_EQ (library.addFile (wav ("keep.wav"), -1), "");
    ASSERT_EQ (library.writeJinglePackage (package ("keep.quivette")), "");
    // Opening the written package fills the work folder with its media; that listing and the item
    // names are what every refusal below must leave unchanged.
    ASSERT_EQ (library.openPackage (package ("keep.quivette")), "");
    const auto keptItems = names();
    const auto keptMedia = listing (jingleWorkFolder());

    const auto text = package ("text.quivette");
    text.replaceWithText ("not an archive");
    const auto empty = package ("empty.quivette");
    empty.create();

    juce::String deep;
    // 5000 unclosed brackets nest deeper than the reader accepts, and the expected message is the
    // invalid-format one.
    for (int i = 0; i < 5000; ++i)
        deep << "[";

    // Unreadable archives share one message. A missing document, a name that differs only in case
    // and a document inside a folder share a second, so the name must be exactly jingles.json at
    // the root. A top-level array, broken JSON and too-deep nesting share a third.
    const struct
    {
        const char* what;
        juce::File file;
        juce::String expected;
    } cases[] {
        { "text", text, CUE_TR ("Neplatný nebo prázdný balíček jinglů.") },
        { "empty file", empty, CUE_TR ("Neplatný nebo prázdný balíček jinglů.") },
        { "missing file", package ("none.quivette"), CUE_TR ("Neplatný nebo prázdný balíček jinglů.") },
        { "a folder", temp.getRoot(), CUE_TR ("Neplatný nebo prázdný balíček jinglů.") },
        { "no document", packageOf (makeZip ({ { "media/a.wav", "A" } }), "a.quivette"), CUE_TR ("V balíčku chybí jingles.json.") },
        { "letter case", packageOf (makeZip ({ { "Jingles.json", "{}" } }), "b.quivette"), CUE_TR ("V balíčku chybí jingles.json.") },
        { "in a folder", packageOf (makeZip ({ { "x/jingles.json", "{}" } }), "c.quivette"), CUE_TR ("V balíčku chybí jingles.json.") },
        { "an array", packageOf (makeZip ({ { "jingles.json", "[1, 2]" } }), "d.quivette"), CUE_TR ("jingles.json má neplatný formát.") },
        { "not JSON", packageOf (makeZip ({ { "jingles.json", "{ \"jingles\": [" } }), "e.quivette"), CUE_TR ("jingles.json má neplatný formát.") },
        { "deeply nested", packageOf (makeZip ({ { "jingles.json", "{\"jingles\":" + deep, 6 } }), "f.quivette"), CUE_TR ("jingles.json má neplatný formát.") },
    };

    for (const auto& c : cases)
    {
        for (const bool import : { false, true })
        {
            // Open and import are checked alike: each must refuse with the case's message as a
            // prefix and keep the items, the work folder and the package file.
            const auto error = import ? library.importPackage (c.file) : library.openPackage (c.file);
            EXPECT_TRUE (error.startsWith (c.expected)) << c.what << ": " << error;
            EXPECT_EQ (names(), keptItems) << c.what;
            EXPECT_EQ (listing (jingleWorkFolder()), keptMedia) << c.what;
            EXPECT_EQ (library.getPackageFile(), package ("keep.quivette")) << c.what;
        }
    }

    // A document without a jingle list passes and brings nothing.
    EXPECT_EQ (library.openPackage (packageOf (makeZip ({ { "jingles.json", "{ \"x\": 1 }" } }), "g.quivette")), "");
    // Opening a document that has no jingles key succeeds and replaces the list with nothing.
    EXPECT_EQ (library.getNumItems(), 0);
}

TEST_F (JinglePackageTest, HostilePackagesWriteAndReadNothingOutside)
{
    ASSERT_EQ (library.addFile (wav ("keep.wav"), -1), "");
    ASSERT_EQ (library.writeJinglePackage (package ("keep.quivette")), "");
    ASSERT_EQ (library.openPackage (package ("keep.quivette")), "");
    const auto keptItems = names();
    const auto real = temp.file ("outside/target.txt");
    real.create();
    const auto link = temp.file ("outside/link");
    // A symbolic link outside the packages folder, which is packed below as a media entry.
    ASSERT_TRUE (real.createSymbolicLink (link, true));

    // The private temporary root is listed before and after, to show that a refused package leaves
    // nothing behind there.
    const auto root = platform::getPrivateTempRoot();
    const auto keptTemp = listing (root);
    const auto keptFiles = listing (temp.getRoot());
    juce::ZipFile::Builder linkBuilder;
    // The builder is given the link itself, named media/link.wav, beside a document that is an
    // empty object.
    linkBuilder.addFile (link, 0, "media/link.wav");
    linkBuilder.addEntry (new juce::MemoryInputStream (juce::MemoryBlock ("{}", 2), true), 6, "jingles.json", juce::Time());
    juce::MemoryOutputStream linkZip;
    linkBuilder.writeToStream (linkZip, nullptr);

    const juce::String document ("{\"jingles\":[{\"media\":\"media/a.wav\"}]}");
    auto bomb = makeZip ({ { "media/a.wav", "A" }, { "jingles.json", document } });
    // The entries' declared sizes are set to 0xfffffff0 bytes, far beyond their real content.
    test::declareSizes (bomb, 0xfffffff0u);
    auto inflating = makeZip ({ { "media/a.wav", juce::String::repeatedString ("0", 100000), 9 }, { "jingles.json", document } });
    // 100000 zeros deflated at level 9 have their size declared as 100 bytes, so inflating them
    // runs past the declaration.
    test::declareSizes (inflating, 100);

    // The cases are names climbing out with .., an absolute path, a drive letter and backslash
    // separators, followed by the link, the oversize claim and the understated size.
    const std::pair<const char*, juce::MemoryBlock> cases[] {
        { "../x", makeZip ({ { "../x", "x" }, { "jingles.json", document } }) },
        { "/abs", makeZip ({ { temp.file ("abs").getFullPathName(), "x" }, { "jingles.json", document } }) },
        { "C:/x", makeZip ({ { "C:/x", "x" }, { "jingles.json", document } }) },
        { "media\\..\\..\\x", makeZip ({ { "media\\..\\..\\x", "x" }, { "jingles.json", document } }) },
        { "symlink entry", linkZip.getMemoryBlock() },
        { "bomb", bomb },
        { "inflating past its size", inflating },
    };

    for (const auto& [what, zip] : cases)
    {
        const auto file = packageOf (zip, "hostile.quivette");
        for (const bool import : { false, true })
        {
            const auto error = import ? library.importPackage (file) : library.openPackage (file);
            EXPECT_TRUE (error.isNotEmpty()) << what;
            EXPECT_EQ (names(), keptItems) << what;
            // Index 0 is the item kept from keep.quivette, and its buffer must survive every
            // refusal.
            EXPECT_NE (library.bufferFor (library.getItems()[0].id), nullptr) << what << ": the old audio stays";
            EXPECT_EQ (listing (root), keptTemp) << what << ": nothing left in the private folder";
        }

        // Nothing beside the packages' folder changed, bar the package itself.
        auto files = listing (temp.getRoot());
        // Writing hostile.quivette is the only change allowed under the temporary root; x and abs
        // are where the escaping entries would land.
        files.erase ("packages/hostile.quivette");
        EXPECT_EQ (files, keptFiles) << what;
        EXPECT_FALSE (temp.file ("x").exists() || temp.file ("abs").exists()) << what;
    }
}

TEST_F (JinglePackageTest, MediaPathsThatLeadOutLeaveTheirItemsWithoutAudio)
{
    const auto audio = wav ("a.wav");
    const auto outside = wav ("x.wav");
    // Every item carries the invalid id x. One media path is the real entry, and the other six
    // point outside the work folder by absolute path, parent steps, a drive letter, home shorthand
    // or backslashes.
    const auto zip = archiveOf ({ { "jingles.json", R"({"jingles":[
        {"id":"x","media":"media/a.wav"},
        {"id":"x","media":"/etc/hostname"},
        {"id":"x","media":"../../x.wav"},
        {"id":"x","media":"media/../../files/x.wav"},
        {"id":"x","media":"C:/Windows/win.ini"},
        {"id":"x","media":"~/x.wav"},
        {"id":"x","media":"media\\..\\..\\x.wav"}
    ]})" } }, { { "media/a.wav", audio } });

    const auto error = library.openPackage (packageOf (zip));
    juce::StringArray lines;
    lines.addLines (error);
    // There is one line per refused path, so six lines.
    EXPECT_EQ (lines.size(), 6) << error;
    for (const auto& line : lines)
        EXPECT_TRUE (line.startsWith (CUE_TR ("Balíček obsahuje nepovolenou cestu k médiu: "))) << line;

    ASSERT_EQ (library.getNumItems(), 7);
    std::set<juce::Uuid> ids;
    for (const auto& item : library.getItems())
    {
        ids.insert (item.id);
        EXPECT_FALSE (item.id.isNull());
        // An item with a refused path has an empty file or one inside the work folder, never the
        // path it named.
        EXPECT_TRUE (item.file == juce::File() || item.file.isAChildOf (jingleWorkFolder())) << item.file.getFullPathName();
    }
    EXPECT_EQ (ids.size(), 7u) << "every id \"x\" becomes a fresh one";
    EXPECT_NE (library.bufferFor (library.getItems()[0].id), nullptr);
    EXPECT_EQ (library.getNumDecoded(), 1) << "nothing outside was read";

    // The next save copies nothing from outside: it refuses the items without audio.
    EXPECT_TRUE (library.writeJinglePackage (package ("out.quivette")).endsWith (CUE_TR ("“ nemá zvukový soubor. Odeberte ho ze seznamu, nebo mu v editoru vyberte soubor.")));
    EXPECT_FALSE (package ("out.quivette").exists());
}

TEST_F (JinglePackageTest, StoredIdsAreKeptOnlyWhenValidAndUnique)
{
    const auto audio = wav ("a.wav");
    const juce::String kept ("0123456789abcdef0123456789abcdef");
    // Seven elements: a valid 32-digit hex id, the same id again, an id of all zeros, JSON null, a
    // number, a string containing a non-hex letter, and a hyphenated form.
    const auto zip = archiveOf ({ { "jingles.json", R"({"jingles":[
        {"id":"0123456789abcdef0123456789abcdef","media":"media/a.wav"},
        {"id":"0123456789abcdef0123456789abcdef","media":"media/a.wav"},
        {"id":"00000000000000000000000000000000","media":"media/a.wav"},
        {"id":null,"media":"media/a.wav"},
        {"id":12,"media":"media/a.wav"},
        {"id":"0123456789abcdef0123456789abcdeg","media":"media/a.wav"},
        {"id":"fedcba98-7654-3210-fedc-ba9876543210","media":"media/a.wav"}
    ]})" } }, { { "media/a.wav", audio } });

    ASSERT_EQ (library.openPackage (packageOf (zip)), "");
    std::set<juce::Uuid> ids;
    for (const auto& item : library.getItems())
        ids.insert (item.id);
    // Seven distinct ids, because the duplicate and every invalid id got a fresh one.
    EXPECT_EQ (ids.size(), 7u);
    EXPECT_FALSE (ids.count (juce::Uuid::null()));
    EXPECT_EQ (library.getItems()[0].id.toString(), kept);
    // The hyphenated id is kept and reads back without hyphens.
    EXPECT_EQ (library.getItems()[6].id.toString(), "fedcba9876543210fedcba9876543210");

    // An import renews every id, so the same package twice gives two distinct copies.
    ASSERT_EQ (library.importPackage (package ("in.quivette")), "");
    ASSERT_EQ (library.importPackage (package ("in.quivette")), "");
    for (const auto& item : library.getItems())
        ids.insert (item.id);
    EXPECT_EQ (ids.size(), 21u);
}

TEST_F (JinglePackageTest, ImportAppendsIntoItsOwnFolderAndKeepsThePackage)
{
    ASSERT_EQ (library.addFile (wav ("a.wav"), -1), "");
    ASSERT_EQ (library.writeJinglePackage (package()), "");
    ASSERT_EQ (library.addFile (wav ("b.wav"), -1), "");

    // Importing appends after a and b and never calls the engine; the package file stays the one
    // last written.
    ASSERT_EQ (library.importPackage (package()), "");
    ASSERT_EQ (library.importPackage (package()), "");
    EXPECT_EQ (names().joinIntoString (","), "a,b,a,a");
    EXPECT_EQ (engine.calls, 0) << "an import stops nothing";
    EXPECT_EQ (library.getPackageFile(), package());

    const auto work = jingleWorkFolder();
    // Each import extracts into its own folder under the work folder, first import and then
    // import(2), with the media one level below it.
    EXPECT_EQ (library.getItems()[2].file.getParentDirectory().getParentDirectory(), work.getChildFile ("import"));
    EXPECT_EQ (library.getItems()[3].file.getParentDirectory().getParentDirectory(), work.getChildFile ("import(2)"))
        << library.getItems()[3].file.getFullPathName();
    // The document is read, not extracted.
    EXPECT_FALSE (work.getChildFile ("import/jingles.json").exists());
    EXPECT_NE (library.bufferFor (library.getItems()[3].id), nullptr);
}

TEST_F (JinglePackageTest, OpeningReplacesTheListAndTheWorkFolderOnceTheEngineAnswered)
{
    ASSERT_EQ (library.addFile (wav ("a.wav"), -1), "");
    ASSERT_EQ (library.writeJinglePackage (package ("one.quivette")), "");
    ASSERT_EQ (library.addFile (wav ("b.wav"), -1), "");
    const auto unsupported = wav ("c.wav");
    unsupported.replaceWithText ("not audio any more");
    // The open and the import leave two decoded copies of a, one from each folder.
    ASSERT_EQ (library.openPackage (package ("one.quivette")), "");
    ASSERT_EQ (library.importPackage (package ("one.quivette")), "");

    // Playing jingles could not be confirmed stopped: the buffers are retired, not freed.
    JingleLibrary second { engine };
    ASSERT_EQ (second.addFile (wav ("d.wav"), -1), "");
    // c.wav was overwritten with text, so adding it fails. The first item is then pointed at it,
    // so two.quivette carries one unreadable medium stored under that item's id.
    ASSERT_EQ (second.addFile (unsupported, -1), CUE_TR ("Nepodporovaný nebo nečitelný soubor: ") + "c.wav");
    second.find (second.getItems()[0].id)->file = unsupported; // a package with one unreadable medium
    ASSERT_EQ (second.writeJinglePackage (package ("two.quivette")), "");

    // From here the engine reports that it could not confirm the stop.
    engine.answer = false;
    const int callsBefore = engine.calls;
    // The open still goes ahead and reports the unreadable medium by its entry name, and the
    // engine is asked exactly once.
    EXPECT_EQ (library.openPackage (package ("two.quivette")),
               CUE_TR ("Nepodporovaný nebo nečitelný soubor: ") + second.getItems()[0].id.toString() + ".wav");
    EXPECT_EQ (engine.calls, callsBefore + 1);
    EXPECT_EQ (library.getNumItems(), 1) << "the list is replaced all the same";
    // Both decoded copies of a move to the retired list, and nothing in two.quivette decodes.
    EXPECT_EQ (library.getNumRetired(), 2) << "the opened and the imported copy";
    EXPECT_EQ (library.getNumDecoded(), 0);
    // The whole old work folder is replaced, import folders included, and no jingles_old folder
    // remains.
    EXPECT_FALSE (jingleWorkFolder().getChildFile ("import").exists()) << "the old folder went whole";
    EXPECT_FALSE (jingleWorkFolder().getSiblingFile ("jingles_old").exists());

    engine.answer = true;
    // With a confirmed stop, the retired buffers are freed.
    ASSERT_EQ (library.openPackage (package ("one.quivette")), "");
    EXPECT_EQ (library.getNumRetired(), 0);
    EXPECT_EQ (library.getNumDecoded(), 1);
}

TEST_F (JinglePackageTest, FailedSavesKeepTheOldPackage)
{
    ASSERT_EQ (library.addFile (wav ("a.wav"), -1), "");
    ASSERT_EQ (library.writeJinglePackage (package()), "");
    const auto before = bytesOf (package());
    const auto files = listing (package().getParentDirectory());

    // A file that reads with an error (the kernel refuses to read this process's memory at 0).
    JingleItem unreadable;
    unreadable.file = juce::File ("/proc/self/mem");
    JingleItem missing;
    missing.file = temp.file ("files/gone.wav");

    // Sparse files over 4 GiB in all: refused before anything is written.
    const auto huge1 = temp.file ("files/huge1.wav"), huge2 = temp.file ("files/huge2.wav");
    for (const auto& f : { huge1, huge2 })
    {
        const int fd = ::open (f.getFullPathName().toRawUTF8(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE (fd, 0);
        // Each file is 2200 MiB and sparse, so together they make 4400 MiB, above 4 GiB (4096 MiB)
        // while taking almost no disk space.
        ASSERT_EQ (::ftruncate (fd, 2200LL * 1024 * 1024), 0);
        ::close (fd);
    }

    // One case per kind of failing save; each expects its message and leaves the old package
    // untouched.
    const struct
    {
        const char* what;
        std::vector<juce::File> files;
        juce::String expected;
    } cases[] {
        { "read error", { unreadable.file }, CUE_TR ("Chyba při vytváření balíčku.") },
        { "missing file", { missing.file }, CUE_TR ("Soubor jinglu nenalezen: ") + missing.file.getFullPathName() },
        { "a folder", { temp.file ("files") }, CUE_TR ("Soubor jinglu nenalezen: ") + temp.file ("files").getFullPathName() },
        { "over 4 GiB", { huge1, huge2 }, CUE_TR ("Jingly jsou pro balíček příliš velké: balíček může mít nejvýše 4 GB médií.") },
    };

    for (const auto& c : cases)
    {
        JingleLibrary other { engine };
        // Items straight from a document: these files would never decode.
        juce::String text ("{\"jingles\":[");
        for (size_t i = 0; i < c.files.size(); ++i)
            text << (i > 0 ? "," : "") << "{}";
        text << "]}";
        // Makes one item per file from empty objects in a parsed document, each with a renewed id.
        // Their files are then set by hand, since addFile would refuse them.
        other.appendFromVar (juce::JSON::parse (text), temp.getRoot(), JingleLibrary::Ids::renew);
        for (size_t i = 0; i < c.files.size(); ++i)
            other.find (other.getItems()[i].id)->file = c.files[i];

        EXPECT_EQ (other.writeJinglePackage (package()), c.expected) << c.what;
        EXPECT_EQ (bytesOf (package()), before) << c.what;
        // No temporary file from the write may remain in the folder after a failure.
        EXPECT_EQ (listing (package().getParentDirectory()), files) << c.what << ": no temporary left";
        // A failed save leaves the library without a package file.
        EXPECT_EQ (other.getPackageFile(), juce::File()) << c.what;
    }

    // A target that is a folder gives the cannot-write message with its path.
    EXPECT_EQ (library.writeJinglePackage (temp.file ("files")), CUE_TR ("Nelze zapsat: ") + temp.file ("files").getFullPathName());
}

TEST_F (JinglePackageTest, FuzzSeedsAndRegressionsOpenWithoutHarm)
{
    const auto* source = std::getenv ("FERROLIN_SOURCE_DIR");
    // Without the source directory the corpus cannot be found, so the test is skipped.
    if (source == nullptr)
        GTEST_SKIP() << "FERROLIN_SOURCE_DIR is not set";

    const juce::File fuzz (juce::String (juce::CharPointer_UTF8 (source)) + "/tests/fuzz");
    int opened = 0;

    for (auto* folder : { "corpus/jingle_package_fuzz", "regressions/jingle_package_fuzz" })
    {
        for (const auto& input : fuzz.getChildFile (folder).findChildFiles (juce::File::findFiles, false, "*"))
        {
            JingleLibrary fresh { engine };
            // Each input is opened and then imported into a fresh library. Whatever gets refused,
            // no item may point outside the work folder.
            opened += fresh.openPackage (input).isEmpty() ? 1 : 0;
            fresh.importPackage (input);
            for (const auto& item : fresh.getItems())
                EXPECT_TRUE (item.file == juce::File() || item.file.isAChildOf (jingleWorkFolder())) << input.getFileName();
        }
    }

    // At least one package in the corpus must open cleanly.
    EXPECT_GE (opened, 1) << "the seed package opens";
}
} // namespace
} // namespace cue
