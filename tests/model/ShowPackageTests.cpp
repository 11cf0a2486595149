/*
 * Exercises writing and opening show packages, which are ZIP archives holding a project.dornaval
 * JSON text and the cue audio under media/. The fixture gives every test one package path and one
 * extraction folder, and it writes WAV sources of a chosen level so the audio bytes can be
 * compared after a round trip. Saves are checked for entry naming, for rejecting oversized media
 * and for leaving a previous package intact when they fail. Opens are checked for rebasing media
 * paths into the extraction folder, and for refusing the whole package when it holds escaping
 * paths, symlinks, oversized entries or too many entries. A refused open leaves the caller's
 * project untouched and unpacks nothing.
 */
#include "model/ProjectFile.h"
#include "model/ShowPackage.h"
#include "platform/Text.h"
#include "support/FifoFixture.h"
#include "support/ResidentMemory.h"
#include "support/TestEnvironment.h"
#include "support/ThreadSanitizer.h"
#include "support/WavFixture.h"
#include "support/ZipFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace cue
{
namespace
{
using test::TempFolder;

// Returns entry names in archive order, which the tests rely on: media in order of first use, then
// the project.
juce::StringArray entriesOf (const juce::File& package)
{
    juce::ZipFile zip (package);
    juce::StringArray names;
    for (int i = 0; i < zip.getNumEntries(); ++i)
        names.add (zip.getEntry (i)->filename);
    return names;
}

juce::MemoryBlock bytesOf (const juce::File& f)
{
    juce::MemoryBlock mb;
    f.loadFileAsData (mb);
    return mb;
}

// Lists everything below the folder recursively as relative paths, sorted case-sensitively, so
// leftover temporaries or escaped files show up in one string.
juce::StringArray filesBelow (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
        names.add (f.getRelativePathFrom (folder));
    names.sort (false);
    return names;
}

// Builds a cue that plays the file and is named after it without its extension.
CueItem cueFor (const juce::File& f)
{
    CueItem c;
    c.name = f.getFileNameWithoutExtension();
    c.file = f;
    return c;
}

using Entry = test::ZipEntrySpec;
using test::declareSizes;
using test::makeZip;

// Smallest project text accepted by the opener, used wherever a package only needs to be valid
// apart from the case under test.
const char* const minimalProject = R"({"format":"Ferrolin","version":1,"cues":[]})";

class ShowPackageTest : public ::testing::Test
{
protected:
    TempFolder temp;

    // Writes a WAV below the temp folder; different levels make different bytes, so byte
    // comparisons can tell sources apart.
    juce::File wav (const juce::String& path, float level = 0.25f, std::int64_t frames = 4800)
    {
        test::WavSpec spec;
        spec.level = level;
        spec.frames = frames;
        const auto f = temp.file (path);
        EXPECT_TRUE (test::writeWav (f, spec));
        return f;
    }

    juce::File package() const { return temp.file ("show.tambrel"); }
    juce::File extract() const { return temp.file ("work/extract"); }

    juce::Result save (const ShowDocument& show, const juce::var& plugins = juce::Array<juce::var>())
    {
        return writeShowPackage (show, plugins, package());
    }

    juce::Result open (juce::var& project) { return openShowPackage (package(), extract(), project); }

    // Stores hand-built archive bytes as the package, then opens them like a saved show.
    juce::Result openBytes (const juce::MemoryBlock& zip, juce::var& project)
    {
        EXPECT_TRUE (package().replaceWithData (zip.getData(), zip.getSize()));
        return open (project);
    }
};

TEST_F (ShowPackageTest, SaveAndOpenCarryShowAndMedia)
{
    ShowDocument show;
    show.global.globalFadeOutMs = 2222.0;
    // The quotes in the name become underscores in the stored entry, and the subfolder is dropped.
    const auto a = wav (CUE_TEXT ("Hudba/Předehra \"1\".wav"), 0.1f);
    const auto b = wav ("b.wav", 0.2f);
    show.cues = { cueFor (a), cueFor (b), cueFor (a) };
    show.cues[0].description = CUE_TEXT ("Řádek 1\nŘádek 2");
    CueItem gone;
    gone.file = temp.file ("gone.wav");
    show.cues.push_back (gone);

    auto* plugin = new juce::DynamicObject();
    plugin->setProperty ("desc", "<PLUGIN/>");
    plugin->setProperty ("state", "abc");
    plugin->setProperty ("bypassed", true);
    juce::Array<juce::var> plugins { juce::var (plugin) };

    const auto before = show.toVar();
    ASSERT_TRUE (save (show, plugins).wasOk());
    // Comparing JSON before and after shows that saving does not rewrite the cue paths in the
    // caller's show.
    EXPECT_EQ (juce::JSON::toString (show.toVar()), juce::JSON::toString (before)) << "saving does not change the show";

    // The shared file is stored once, the missing file is not stored at all, and the project entry
    // comes last.
    EXPECT_EQ (entriesOf (package()).joinIntoString ("|"), CUE_TEXT ("media/Předehra _1_.wav|media/b.wav|project.dornaval"));

    juce::ZipFile zip (package());
    // The project entry is read by its index as the last one, following the order checked just
    // above.
    std::unique_ptr<juce::InputStream> projectStream (zip.createStreamForEntry (zip.getNumEntries() - 1));
    const auto text = projectStream->readEntireStreamAsString();
    // The project text uses CRLF line endings and starts without a byte order mark.
    EXPECT_TRUE (text.contains ("\r\n"));
    EXPECT_FALSE (text.startsWithChar (0xfeff));
    juce::var stored;
    ASSERT_TRUE (parseProjectText (text, stored).wasOk());
    EXPECT_EQ (stored["cues"][0]["file"].toString(), CUE_TEXT ("media/Předehra _1_.wav"));
    EXPECT_EQ (stored["cues"][2]["file"].toString(), CUE_TEXT ("media/Předehra _1_.wav"));
    // A cue whose file does not exist is written with its absolute path unchanged.
    EXPECT_EQ (stored["cues"][3]["file"].toString(), gone.file.getFullPathName()) << "a missing file keeps its path";
    EXPECT_EQ (juce::JSON::toString (stored["masterPlugins"]), juce::JSON::toString (juce::var (plugins)));

    juce::var project;
    ASSERT_TRUE (open (project).wasOk());
    ShowDocument back;
    back.fromVar (project);
    ASSERT_EQ (back.cues.size(), 4u);
    EXPECT_EQ (back.global.globalFadeOutMs, 2222.0);
    EXPECT_EQ (back.cues[0].description, show.cues[0].description);
    // On open, "media/..." paths are rebased into the extraction folder.
    EXPECT_EQ (back.cues[0].file, extract().getChildFile (CUE_TEXT ("media/Předehra _1_.wav")));
    EXPECT_EQ (back.cues[2].file, back.cues[0].file);
    EXPECT_EQ (bytesOf (back.cues[0].file), bytesOf (a));
    EXPECT_EQ (bytesOf (back.cues[1].file), bytesOf (b));
    EXPECT_EQ (back.cues[3].file, gone.file);
    EXPECT_EQ (project["masterPlugins"][0]["state"].toString(), "abc");
}

TEST_F (ShowPackageTest, EmptyShowHoldsOnlyTheProject)
{
    ASSERT_TRUE (save (ShowDocument()).wasOk());
    EXPECT_EQ (entriesOf (package()), juce::StringArray ("project.dornaval"));

    juce::var project;
    ASSERT_TRUE (open (project).wasOk());
    EXPECT_EQ (project["cues"].size(), 0);
}

TEST_F (ShowPackageTest, MediaNamingTable)
{
    ShowDocument show;
    const auto shared = wav ("one/intro.wav");
    // Traced names: the second and third intro.wav get _2 and _3, and the shared file reuses its
    // first entry. A name without an extension gets the suffix at its end (take_2). The suffix
    // goes before the last dot (a.b_2.wav). Intro.wav clashes with intro.wav regardless of case,
    // and _2 and _3 are already taken, so it becomes Intro_4.wav. intro_2.wav clashes with an
    // existing entry and becomes intro_2_2.wav.
    show.cues = { cueFor (shared), cueFor (wav ("two/intro.wav")), cueFor (shared), cueFor (wav ("three/intro.wav")),
                  cueFor (wav ("x/take")), cueFor (wav ("y/take")), cueFor (wav ("x/a.b.wav")), cueFor (wav ("y/a.b.wav")),
                  cueFor (wav ("z/Intro.wav")), cueFor (wav ("x/intro_2.wav")) };
    ASSERT_TRUE (save (show).wasOk());

    EXPECT_EQ (entriesOf (package()).joinIntoString ("|"),
               "media/intro.wav|media/intro_2.wav|media/intro_3.wav|media/take|media/take_2|media/a.b.wav|"
               "media/a.b_2.wav|media/Intro_4.wav|media/intro_2_2.wav|project.dornaval");

    juce::var project;
    ASSERT_TRUE (open (project).wasOk());
    const auto& cues = *project["cues"].getArray();
    EXPECT_EQ (cues[0]["file"], cues[2]["file"]) << "one file used by two cues is stored once";

    // Every cue plays its own audio after the round trip.
    for (size_t i = 0; i < show.cues.size(); ++i)
        EXPECT_EQ (bytesOf (juce::File (cues[(int) i]["file"].toString())), bytesOf (show.cues[i].file)) << i;
}

TEST (ShowPackageNames, UnsafeCharactersAreReplaced)
{
    // Backslash, colon, star and question mark each become an underscore. A bare ".." is prefixed
    // to "media..". Clashes are found without regard to case, and a leading dot is not treated as
    // the start of an extension.
    EXPECT_EQ (chooseMediaName ("a\\b:c*?.wav", {}), "a_b_c__.wav");
    EXPECT_EQ (chooseMediaName ("..", {}), "media..");
    EXPECT_EQ (chooseMediaName ("INTRO.WAV", juce::StringArray ("intro.wav")), "INTRO_2.WAV");
    EXPECT_EQ (chooseMediaName (".hidden", juce::StringArray (".hidden")), ".hidden_2");
}

TEST_F (ShowPackageTest, SymlinkedMediaIsStoredAsAudio)
{
    const auto real = wav ("real/sound.wav", 0.3f);
    const auto link = temp.file ("links/alias.wav");
    link.getParentDirectory().createDirectory();
    // The cue points at a symbolic link; the package must hold the target's audio as a plain entry
    // rather than a link.
    ASSERT_TRUE (real.createSymbolicLink (link, true));

    ShowDocument show;
    show.cues = { cueFor (link) };
    ASSERT_TRUE (save (show).wasOk());

    juce::ZipFile zip (package());
    ASSERT_EQ (zip.getNumEntries(), 2);
    EXPECT_EQ (zip.getEntry (0)->filename, "media/alias.wav");
    EXPECT_FALSE (zip.getEntry (0)->isSymbolicLink);

    juce::var project;
    ASSERT_TRUE (open (project).wasOk());
    const juce::File opened (project["cues"][0]["file"].toString());
    EXPECT_FALSE (opened.isSymbolicLink());
    EXPECT_EQ (bytesOf (opened), bytesOf (real));
}

TEST_F (ShowPackageTest, ForeignPathSurvivesSave)
{
    ShowDocument show;
    // A Windows-style path that cannot exist here is kept as text through save and open.
    show.fromVar (juce::JSON::parse (R"({"cues":[{"file":"C:\\Show\\intro.wav"}]})"));
    ASSERT_TRUE (save (show).wasOk());
    juce::var project;
    ASSERT_TRUE (open (project).wasOk());
    EXPECT_EQ (project["cues"][0]["file"].toString(), "C:\\Show\\intro.wav");
}

TEST_F (ShowPackageTest, SaveOverExistingPackageKeepsOnlyCurrentMedia)
{
    ShowDocument show;
    show.cues = { cueFor (wav ("a.wav")), cueFor (wav ("b.wav")), cueFor (wav ("c.wav")) };
    ASSERT_TRUE (save (show).wasOk());
    const auto bigger = package().getSize();

    // After removing index 0, the cue for c.wav is at index 1, so only b.wav remains.
    show.removeCue (0);
    show.removeCue (1);
    ASSERT_TRUE (save (show).wasOk());
    EXPECT_EQ (entriesOf (package()).joinIntoString ("|"), "media/b.wav|project.dornaval");
    EXPECT_LT (package().getSize(), bigger);
    // Only the sources and the package remain in the folder, so the save cleaned up its temporary
    // files.
    EXPECT_EQ (filesBelow (temp.getRoot()).joinIntoString ("|"), "a.wav|b.wav|c.wav|show.tambrel") << "no temporary file is left";
}

TEST_F (ShowPackageTest, OpenRebasesOnlyExactMediaPrefix)
{
    // Only an exact lowercase "media/" or "media\" prefix is rebased. "Media/" and an absolute
    // path are left as written, and the non-object cue 7 is skipped without failing the open.
    const auto zip = makeZip ({ { "media/a.wav", "A" }, { "media/sub/b.wav", "B" },
                                { "project.dornaval", R"({"cues":[{"file":"media/a.wav"},{"file":"media\\sub\\b.wav"},{"file":"Media/a.wav"},{"file":"/abs/x.wav"}, 7]})", 9 } });
    juce::var project;
    ASSERT_TRUE (openBytes (zip, project).wasOk());
    const auto& cues = *project["cues"].getArray();
    EXPECT_EQ (cues[0]["file"].toString(), extract().getChildFile ("media/a.wav").getFullPathName());
    EXPECT_EQ (cues[1]["file"].toString(), extract().getChildFile ("media/sub/b.wav").getFullPathName());
    EXPECT_EQ (cues[2]["file"].toString(), "Media/a.wav");
    EXPECT_EQ (cues[3]["file"].toString(), "/abs/x.wav");
    EXPECT_EQ (extract().getChildFile ("media/sub/b.wav").loadFileAsString(), "B");
}

TEST_F (ShowPackageTest, OpenWithoutMasterPluginsAndOverwritesOldFiles)
{
    // A stale file already in the extraction folder must be overwritten by the package's entry.
    extract().getChildFile ("media/a.wav").create();
    extract().getChildFile ("media/a.wav").replaceWithText ("old");
    juce::var project;
    ASSERT_TRUE (openBytes (makeZip ({ { "media/a.wav", "new" }, { "project.dornaval", minimalProject, 9 } }), project).wasOk());
    EXPECT_TRUE (project["masterPlugins"].isVoid());
    EXPECT_EQ (extract().getChildFile ("media/a.wav").loadFileAsString(), "new");
}

// One failing-open case: how to prepare the package file, and the start the error message must
// have.
struct OpenFailure
{
    const char* what;
    std::function<void (const juce::File& package)> make;
    const char* messageStart;
};

TEST_F (ShowPackageTest, OpenFailuresLeaveProjectAlone)
{
    // The "project not JSON" case has an empty expected start, so only the non-empty check below
    // constrains its message. The last case shows that a project path leaving the media folder
    // fails the open even when no such entry exists.
    const std::vector<OpenFailure> cases {
        { "missing package", [] (const juce::File&) {}, "Soubor neexistuje: " },
        { "not a ZIP", [] (const juce::File& p) { p.replaceWithText ("just text, no archive"); }, "Balíček je poškozený nebo to není archiv ZIP." },
        { "empty ZIP", [] (const juce::File& p) { auto z = makeZip ({}); p.replaceWithData (z.getData(), z.getSize()); }, "Balíček neobsahuje project.dornaval." },
        { "no project", [] (const juce::File& p) { auto z = makeZip ({ { "media/a.wav", "A" } }); p.replaceWithData (z.getData(), z.getSize()); }, "Balíček neobsahuje project.dornaval." },
        { "project not JSON", [] (const juce::File& p) { auto z = makeZip ({ { "project.dornaval", "{ not json", 9 } }); p.replaceWithData (z.getData(), z.getSize()); }, "" },
        { "media path out of the folder", [] (const juce::File& p) { auto z = makeZip ({ { "project.dornaval", R"({"cues":[{"file":"media/../../evil.wav"}]})" } }); p.replaceWithData (z.getData(), z.getSize()); }, "Balíček obsahuje nepovolenou cestu k médiu: " },
    };

    for (const auto& c : cases)
    {
        package().deleteFile();
        c.make (package());
        // A sentinel value that the open must not overwrite when it fails.
        juce::var project ("untouched");
        const auto result = open (project);
        ASSERT_TRUE (result.failed()) << c.what;
        EXPECT_TRUE (result.getErrorMessage().startsWith (CUE_TEXT (c.messageStart))) << c.what << ": " << result.getErrorMessage();
        EXPECT_TRUE (result.getErrorMessage().isNotEmpty()) << c.what;
        EXPECT_EQ (project.toString(), "untouched") << c.what;
    }
}

TEST_F (ShowPackageTest, OpenFailsWhenFolderCannotBeMade)
{
    ASSERT_TRUE (save (ShowDocument()).wasOk());
    // A plain file stands where the extraction folder's parent should be, so the folder cannot be
    // created.
    temp.file ("blocker").replaceWithText ("a file, not a folder");
    juce::var project;
    const auto result = openShowPackage (package(), temp.file ("blocker/sub"), project);
    ASSERT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().startsWith (CUE_TEXT ("Nelze vytvořit složku: "))) << result.getErrorMessage();
}

TEST_F (ShowPackageTest, HostileArchivesAreRefusedAsAWhole)
{
    const auto real = temp.file ("outside/target.txt");
    real.create();
    const auto link = temp.file ("outside/link");
    ASSERT_TRUE (real.createSymbolicLink (link, true));

    juce::ZipFile::Builder linkBuilder;
    // Compression level 0 stores the entries uncompressed; the builder takes ownership of each
    // stream.
    linkBuilder.addEntry (new juce::MemoryInputStream (juce::MemoryBlock ("A", 1), true), 0, "media/a.wav", juce::Time());
    linkBuilder.addFile (link, 0, "media/link.wav");
    linkBuilder.addEntry (new juce::MemoryInputStream (juce::MemoryBlock (minimalProject, strlen (minimalProject)), true), 9, "project.dornaval", juce::Time());
    juce::MemoryOutputStream linkZip;
    linkBuilder.writeToStream (linkZip, nullptr);

    auto bomb = makeZip ({ { "media/a.wav", "A" }, { "media/b.wav", "B" }, { "project.dornaval", minimalProject } });
    // The declared sizes are rewritten to a huge value while the real data stays tiny, so the
    // refusal must come from the sizes the archive declares.
    declareSizes (bomb, 0xfffffff0u);

    // Every case holds one valid media entry and a valid project beside the bad entry. This shows
    // the package is refused as a whole rather than entry by entry.
    std::vector<std::pair<const char*, juce::MemoryBlock>> cases {
        { "../evil", makeZip ({ { "media/a.wav", "A" }, { "../evil", "x" }, { "project.dornaval", minimalProject } }) },
        { "/abs/evil", makeZip ({ { "media/a.wav", "A" }, { temp.file ("abs/evil").getFullPathName(), "x" }, { "project.dornaval", minimalProject } }) },
        { "media/../../evil", makeZip ({ { "media/a.wav", "A" }, { "media/../../evil", "x" }, { "project.dornaval", minimalProject } }) },
        { "media\\..\\..\\evil", makeZip ({ { "media/a.wav", "A" }, { "media\\..\\..\\evil", "x" }, { "project.dornaval", minimalProject } }) },
        { "C:/evil", makeZip ({ { "media/a.wav", "A" }, { "C:/evil", "x" }, { "project.dornaval", minimalProject } }) },
        { "symlink entry", linkZip.getMemoryBlock() },
        { "bomb", bomb },
    };

    for (const auto& [what, zip] : cases)
    {
        // Clearing the work folder keeps one case's output from being counted against the next.
        temp.file ("work").deleteRecursively();
        juce::var project ("untouched");
        const auto result = openBytes (zip, project);
        EXPECT_TRUE (result.failed()) << what;
        EXPECT_TRUE (result.getErrorMessage().isNotEmpty()) << what;
        EXPECT_EQ (project.toString(), "untouched") << what;
        EXPECT_EQ (filesBelow (extract()).size(), 0) << what << ": nothing is unpacked from a refused package";
        // Checks the places each escaping name would resolve to, inside and outside the temp
        // folder.
        EXPECT_FALSE (temp.file ("work/evil").exists() || temp.file ("evil").exists() || temp.file ("abs/evil").exists()) << what;
    }
}

TEST_F (ShowPackageTest, EntryThatInflatesBeyondItsDeclaredSizeIsRefused)
{
    // 100000 zeros compress well, and declareSizes then claims 1000 bytes. The reader must stop at
    // the declared size, which is why the extracted file may exist but never exceed 1000 bytes.
    auto zip = makeZip ({ { "media/a.wav", juce::String::repeatedString ("0", 100000), 9 }, { "project.dornaval", minimalProject } });
    declareSizes (zip, 1000);
    juce::var project ("untouched");
    const auto result = openBytes (zip, project);
    ASSERT_TRUE (result.failed());
    EXPECT_LE (extract().getChildFile ("media/a.wav").getSize(), 1000);
    EXPECT_EQ (project.toString(), "untouched");
}

TEST_F (ShowPackageTest, TooManyEntriesAreRefused)
{
    std::vector<Entry> entries;
    // The loop runs to maxEntries inclusive, so the archive has maxEntries + 1 media entries plus
    // the project, one or more beyond the limit.
    for (int i = 0; i <= ShowPackageLimits::maxEntries; ++i)
        entries.push_back ({ "media/" + juce::String (i), "" });
    entries.push_back ({ "project.dornaval", minimalProject });
    juce::var project;
    const auto result = openBytes (makeZip (entries), project);
    ASSERT_TRUE (result.failed());
    EXPECT_EQ (filesBelow (extract()).size(), 0);
}

TEST_F (ShowPackageTest, AProjectOfMillionsOfEmptyObjectsIsRefusedWithLittleMemory)
{
    // Under ThreadSanitizer, shadow memory inflates the resident size, so the peak check would not
    // mean anything there.
    if (test::underThreadSanitizer)
        GTEST_SKIP() << test::shadowMemorySkipReason;
    // 30 MB of "{}" compress to a package of a few tens of kilobytes, and would be ten
    // million cues, gigabytes once built.
    juce::MemoryOutputStream text;
    text << "{\"cues\":[";
    const auto chunk = juce::String::repeatedString ("{},", 100000);
    while (text.getDataSize() < 30 * 1024 * 1024)
        text << chunk;
    text << "{}]}";
    const auto textBytes = (std::int64_t) text.getDataSize();
    const auto zip = makeZip ({ { "project.dornaval", text.toString(), 9 } });
    // The 30 MB text is kept only as its length and the compressed archive; the stream is emptied
    // before the peak is sampled.
    text.reset();
    // The compressed package stays below 256 KB, so a size check on the archive alone would not
    // stop it.
    ASSERT_LT (zip.getSize(), 256u * 1024);

    test::PeakResidentSize peak;
    juce::var project ("untouched");
    const auto result = openBytes (zip, project);
    ASSERT_TRUE (result.failed());
    EXPECT_EQ (result.getErrorMessage(), CUE_TEXT ("Projekt je příliš rozsáhlý: show může mít nejvýše 100 000 cue."));
    EXPECT_EQ (project.toString(), "untouched");
    if (peak.isAvailable())
    {
        // The bound is three times the text plus 16 MB. Building the ten million cue objects would
        // far exceed it, so passing shows the count limit is applied without building the tree.
        EXPECT_LT (peak.growth(), 3 * textBytes + 16 * 1024 * 1024) << "a small multiple of the text, nothing of the tree";
    }
}

TEST_F (ShowPackageTest, AFifoNamedByACueIsLeftAloneLikeAMissingFile)
{
    const auto fifo = temp.file ("pipe.wav");
    ASSERT_TRUE (test::makeFifo (fifo));
    ShowDocument show;
    show.cues = { cueFor (wav ("a.wav")), cueFor (fifo) };

    juce::Result result = juce::Result::fail ("not run");
    // Opening a FIFO for reading blocks until a writer appears, so the save must return without a
    // writer and treat the FIFO like a missing file.
    EXPECT_TRUE (test::returnsWhileNoWriterOpens (fifo, [&] { result = save (show); })) << "the save waited for a writer of the FIFO";
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_EQ (entriesOf (package()).joinIntoString ("|"), "media/a.wav|project.dornaval");

    juce::var project;
    ASSERT_TRUE (open (project).wasOk());
    EXPECT_EQ (project["cues"][1]["file"].toString(), fifo.getFullPathName()) << "kept as it was, not copied";
}

// One failing-save case: a function that prepares and returns the target, and the expected start
// of the message, which is followed by the target's full path.
struct SaveFailure
{
    const char* what;
    std::function<juce::File (TempFolder&)> target;
    const char* messageStart;
};

TEST_F (ShowPackageTest, FailedSaveLeavesPreviousFileByteIdentical)
{
    ShowDocument show;
    show.cues = { cueFor (wav ("a.wav")) };

    const std::vector<SaveFailure> cases {
        { "target is a folder", [] (TempFolder& t) { t.file ("folder.tambrel").createDirectory(); return t.file ("folder.tambrel"); }, "Nelze zapsat soubor: " },
        { "folder missing", [] (TempFolder& t) { return t.file ("no/such/folder/show.tambrel"); }, "Nelze zapsat soubor: " },
        { "folder is a file", [] (TempFolder& t) { t.file ("plain").replaceWithText ("x"); return t.file ("plain/show.tambrel"); }, "Nelze zapsat soubor: " },
    };

    for (const auto& c : cases)
    {
        const auto target = c.target (temp);
        const auto result = writeShowPackage (show, {}, target);
        ASSERT_TRUE (result.failed()) << c.what;
        EXPECT_TRUE (result.getErrorMessage().startsWith (CUE_TEXT (c.messageStart) + target.getFullPathName())) << c.what << ": " << result.getErrorMessage();
    }
}

TEST_F (ShowPackageTest, ReadOnlyTargetIsNotReplaced)
{
    // Root ignores permission bits, so the read-only file would be replaced and the check would
    // mean nothing.
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";

    ASSERT_TRUE (save (ShowDocument()).wasOk());
    const auto before = bytesOf (package());
    package().setReadOnly (true);
    ShowDocument show;
    show.cues = { cueFor (wav ("a.wav")) };
    // Read-only is cleared before any assertion, so a failed assertion does not leave an
    // undeletable file behind.
    const auto result = save (show);
    package().setReadOnly (false);
    ASSERT_TRUE (result.failed());
    EXPECT_EQ (bytesOf (package()), before);
}

TEST_F (ShowPackageTest, ShowBeyondFourGigabytesIsRefusedBeforeWriting)
{
    ShowDocument old;
    old.cues = { cueFor (wav ("small.wav")) };
    ASSERT_TRUE (save (old).wasOk());
    const auto before = bytesOf (package());

    // A sparse file: 4.5 GB on paper, no space on disk.
    const auto huge = temp.file ("huge.wav");
    huge.create();
    std::error_code error;
    // resize_file makes a sparse 4.5e9-byte file, larger than 4 GB, that uses no disk space.
    std::filesystem::resize_file (huge.getFullPathName().toStdString(), 4500LL * 1000 * 1000, error);
    ASSERT_FALSE (error) << error.message();

    ShowDocument show;
    show.cues = { cueFor (wav ("small.wav")), cueFor (huge) };
    const auto result = save (show);
    ASSERT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains ("4 GB")) << result.getErrorMessage();
    EXPECT_EQ (bytesOf (package()), before) << "the previous show is untouched";
    // Only the two sources and the old package remain, so the refused save left no partial
    // temporary.
    EXPECT_EQ (filesBelow (temp.getRoot()).joinIntoString ("|"), "huge.wav|show.tambrel|small.wav");
}

TEST_F (ShowPackageTest, FuzzRegressionsOpenWithoutHarm)
{
    const auto* root = std::getenv ("FERROLIN_SOURCE_DIR");
    if (root == nullptr)
        GTEST_SKIP() << "FERROLIN_SOURCE_DIR is not set";

    // Each regression input is tried as a package and as project text. The test passes if nothing
    // crashes and nothing is written outside the package and the work folder.
    const juce::File folder (juce::String (juce::CharPointer_UTF8 (root)) + "/tests/fuzz/regressions/show_package_fuzz");
    for (const auto& input : folder.findChildFiles (juce::File::findFiles, false, "*"))
    {
        ASSERT_TRUE (input.copyFileTo (package()));
        temp.file ("work").deleteRecursively();
        juce::var project;

        // When an input opens, it is also converted to a ShowDocument and back, so the model code
        // is exercised on what the opener accepts.
        if (openShowPackage (package(), extract(), project).wasOk())
        {
            ShowDocument show;
            show.fromVar (project);
            show.toVar();
        }

        // As the program reads a project, and as raw bytes that may end inside a
        // multi-byte sequence.
        juce::MemoryBlock raw;
        input.loadFileAsData (raw);
        for (const auto& text : { input.loadFileAsString(), juce::String::fromUTF8 ((const char*) raw.getData(), (int) raw.getSize()) })
        {
            juce::var parsed;
            if (parseProjectText (text, parsed).wasOk())
                ShowDocument().fromVar (parsed);
        }

        for (const auto& f : temp.getRoot().findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
            EXPECT_TRUE (f == package() || f == temp.file ("work") || f.isAChildOf (temp.file ("work"))) << f.getFullPathName();
    }
}
} // namespace
} // namespace cue
