/*
 * Tests the show-file commands of ShowFileController: opening packages, saving, new show and
 * reset. They run on the real show, transport, settings and engine from AppServicesKit. Each
 * window hook only appends to messages, questions or calls, or stores a chooser callback, so a
 * test can first check what was asked and then answer by calling the stored function, even late or
 * twice. The fixture's helpers write the settings XML and build real zip packages of generated WAV
 * cues, so every open unpacks a real archive into the work folder. The free functions
 * showFileForSaveAs and duckingOnOpen are checked by table without the fixture.
 */
#include "app/Commands.h"
#include "app/files/SessionRestore.h"
#include "app/files/ShowFileController.h"
#include "app/settings/SettingsStore.h"
#include "engine/AudioEngine.h"
#include "engine/CueTransport.h"
#include "model/ProjectFile.h"
#include "model/ShowPackage.h"
#include "platform/Text.h"

#include "support/AppServicesKit.h"
#include "support/JucePrinters.h"
#include "support/TestEnvironment.h"
#include "support/WavFixture.h"

#include <gtest/gtest.h>

#include <map>

namespace cue
{
namespace
{
    // Reads the text with the project's own parser and fails the running test without aborting it
    // when the text does not parse. The caller still gets whatever var the parser left.
    juce::var parseJson (const juce::String& text)
    {
        juce::var v;
        // The offending JSON is streamed into the failure message so the broken case can be found
        // in the table.
        EXPECT_TRUE (parseProjectText (text, v).wasOk()) << text;
        return v;
    }

    /** The show file commands on a real show, transport, settings and (unstarted)
        engine, with the window replaced by recording hooks. */
    struct ShowFilesTest : test::IsolatedTest, test::AppServicesKit
    {
        // The settings file sits under the isolated config home, so no real user settings are read
        // or written.
        ShowFilesTest() : AppServicesKit (configHome().getChildFile ("Ferrolin/app.xml")) {}

        // A reference to the kit's own file member; writeSettings writes through it so the store
        // and the tests see the same path.
        const juce::File& settingsFile = file;
        // Kept one level below root so siblings() can list everything an open leaves beside the
        // work folder.
        juce::File work = tmpDir().getChildFile ("root/work");

        // What the window was asked for.
        juce::StringArray messages; ///< "title: message"
        // Holds a confirm dialog's contents with its pending answer. Tests call answer later,
        // sometimes more than once, after another open, or after the controller is destroyed.
        struct Question
        {
            ConfirmQuestion question;
            std::function<void (bool)> answer;
        };
        std::vector<Question> questions;
        // Stored, not called: the test decides when to answer and with which file. An empty File
        // stands for a cancelled dialog.
        std::function<void (const juce::File&)> openChooser, saveChooser;
        juce::File saveInitial;
        juce::StringArray calls; ///< the window's and the list's steps, in order

        // Members initialise in declaration order, so list and work already exist when the
        // controller on the next line is built from them.
        CueListHooks list = recordingList();
        // Held by pointer so a test can destroy the controller mid-test, to check late answers and
        // the removal of the work folder.
        std::unique_ptr<ShowFileController> files = std::make_unique<ShowFileController> (services, list, hooks(), work);

        // Each list hook only logs its name, so tests can check which list updates a command asked
        // for and in what order.
        CueListHooks recordingList()
        {
            CueListHooks h;
            h.refresh = [this] { calls.add ("refresh"); };
            h.restartSweep = [this] { calls.add ("sweep"); };
            h.repaint = [this] { calls.add ("repaint"); };
            return h;
        }

        // reloadSettings and applySettingsToEngine also do the real work, so the settings store
        // and the engine's ducking follow the controller's calls. The other hooks only log or
        // record.
        ShowFileHooks hooks()
        {
            ShowFileHooks h;
            h.showMessage = [this] (const juce::String& title, const juce::String& text) { messages.add (title + ": " + text); };
            h.confirm = [this] (const ConfirmQuestion& q, std::function<void (bool)> answer) {
                questions.push_back ({ q, std::move (answer) });
            };
            h.chooseShowToOpen = [this] (std::function<void (const juce::File&)> chosen) { openChooser = std::move (chosen); };
            h.chooseSaveTarget = [this] (const juce::File& initial, std::function<void (const juce::File&)> chosen) {
                saveInitial = initial;
                saveChooser = std::move (chosen);
            };
            h.reloadSettings = [this] {
                calls.add ("reload");
                settings.load();
            };
            h.applySettingsToEngine = [this] {
                calls.add ("apply");
                // Pushes show.global's ducking into the engine, so engine parameters read by a
                // test are the ones the show held when this hook last ran.
                applyShowDuckingToEngine (show.global, engine);
            };
            h.syncDuckToggle = [this] { calls.add ("toggle"); };
            h.closeCueSettings = [this] { calls.add ("close"); };
            h.clearLoudnessResults = [this] { calls.add ("loudness"); };
            return h;
        }

        // Replaces the settings file with one root element carrying the given attributes, then
        // reloads the store so the next command reads them.
        void writeSettings (const juce::String& attributes)
        {
            settingsFile.getParentDirectory().createDirectory();
            // An ASSERT here only returns from this helper; the calling test goes on.
            ASSERT_TRUE (settingsFile.replaceWithText ("<FerrolinApp " + attributes + "/>"));
            settings.load();
        }

        /** A package of n one-second cues "cue0".."cue<n-1>"; the project's "global" as
            ShowDocument writes it, edited by the caller (keys removed or changed). */
        juce::File writePackage (const juce::String& name, int n,
                                 const std::function<void (juce::DynamicObject&)>& editGlobal = {})
        {
            // The project is built through ShowDocument so its JSON, including "global", has the
            // layout a saved show has.
            ShowDocument doc;
            for (int i = 0; i < n; ++i)
            {
                CueItem cue;
                cue.name = "cue" + juce::String (i);
                doc.addCue (cue);
            }
            auto project = doc.toVar();
            juce::ZipFile::Builder zip;
            for (int i = 0; i < n; ++i)
            {
                // Each package gets its own media folder, so two packages built in one test never
                // share or overwrite WAVs.
                const auto wav = temp.file ("media-" + name + "/cue" + juce::String (i) + ".wav");
                test::WavSpec spec;
                // 48000 frames gives the one-second cues the helper's comment promises.
                spec.frames = 48000;
                EXPECT_TRUE (test::writeWav (wav, spec));
                // Stored uncompressed under media/, the path the project entry below refers to.
                zip.addFile (wav, 0, "media/" + wav.getFileName());
                // Index i matches the order the cues were added above, so cue i points at
                // cue<i>.wav.
                project["cues"][i].getDynamicObject()->setProperty ("file", "media/" + wav.getFileName());
            }
            // The caller's edits come after the media paths are set and before the project is
            // turned into text, so they reach the written file.
            if (editGlobal)
                editGlobal (*project["global"].getDynamicObject());
            const auto projectFile = temp.file ("project-" + name + ".json");
            EXPECT_TRUE (projectFile.replaceWithText (projectToText (project)));
            // The project entry the open looks for. AFailedOpenKeepsTheShowItsMediaAndItsFile
            // builds an archive without it to make an open fail.
            zip.addFile (projectFile, 9, "project.dornaval");

            const auto package = temp.file (name);
            package.deleteFile();
            // The stream closes when the function returns, so the archive is complete before the
            // caller uses it.
            juce::FileOutputStream out (package);
            EXPECT_TRUE (out.openedOk());
            EXPECT_TRUE (zip.writeToStream (out, nullptr));
            return package;
        }

        /** Folders beside the work folder (what an open leaves behind). */
        juce::StringArray siblings() const
        {
            // Not recursive: only direct entries beside the work folder, including any unpack
            // folder an open failed to remove.
            juce::StringArray names;
            for (const auto& f : work.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false))
                names.add (f.getFileName());
            // A case-sensitive sort, so the result compares to a fixed list independent of
            // directory order.
            names.sort (false);
            return names;
        }

        // Cue names in show order, for comparing against an expected list.
        juce::StringArray cueNames() const
        {
            juce::StringArray names;
            for (const auto& c : show.cues)
                names.add (c.name);
            return names;
        }
    };
} // namespace

//==============================================================================
TEST (ShowFileRules, SaveAsGivesTheNameTheShowExtension)
{
    // Only the last extension is replaced, whatever its case, and one is added when missing. For
    // example "my.show.v2" becomes "my.show.tambrel" and "show.TAMBREL" becomes "show.tambrel".
    // Spaces and non-ASCII letters pass through.
    const juce::File folder ("/shows");
    const std::map<juce::String, juce::String> table {
        { "show.v2", "show.tambrel" },         { "show", "show.tambrel" },
        { "my.show.v2", "my.show.tambrel" },   { "show.TAMBREL", "show.tambrel" },
        { "show.tambrel", "show.tambrel" },    { "večer 1.zip", "večer 1.tambrel" },
    };
    // The chosen name is streamed on failure so the failing row is named.
    for (const auto& [chosen, written] : table)
        EXPECT_EQ (showFileForSaveAs (folder.getChildFile (chosen)), folder.getChildFile (written)) << chosen;
}

TEST (ShowFileRules, DuckingIsAskedOnlyWhenTheShowBringsDifferentValues)
{
    // The operator's saved ducking: on, -30 dB threshold, device "Mic". Every other field keeps
    // SavedDucking's default.
    SavedDucking saved;
    saved.duckEnabled = true;
    saved.duckThresholdDb = -30.0;
    saved.duckInputDevice = "Mic";

    struct Case
    {
        const char* what;
        const char* project;
        bool ask;
    };
    // No question when "global" is missing, is not an object, or lacks duckEnabled, even if other
    // keys differ. Thresholds 1e-7 apart count as equal and 1e-5 apart do not, so the tolerance
    // lies between. Device names compare case-sensitively ("Mic" against "mic" asks). Keys the
    // show lacks never cause a question.
    const Case cases[] = {
        { "no global", R"({"cues":[]})", false },
        { "global not an object", R"({"global":5})", false },
        { "no duckEnabled", R"({"global":{"duckThresholdDb":-10,"duckInputDevice":"Other"}})", false },
        { "the same values", R"({"global":{"duckEnabled":true,"duckThresholdDb":-30,"duckInputDevice":"Mic"}})", false },
        { "1e-7 apart", R"({"global":{"duckEnabled":true,"duckThresholdDb":-30.0000001}})", false },
        { "1e-5 apart", R"({"global":{"duckEnabled":true,"duckThresholdDb":-30.00001}})", true },
        { "switched off", R"({"global":{"duckEnabled":false}})", true },
        { "another key channel", R"({"global":{"duckEnabled":true,"duckKeyChannel":1}})", true },
        { "Mic vs mic", R"({"global":{"duckEnabled":true,"duckInputDevice":"mic"}})", true },
        { "absent keys count as equal", R"({"global":{"duckEnabled":true}})", false },
    };
    for (const auto& c : cases)
    {
        const auto project = parseJson (c.project);
        // duckingOnOpen gets both the raw project and the parsed globals: the raw var tells which
        // keys the show really has, the parsed one gives their values.
        ShowDocument read;
        read.fromVar (project);
        const auto d = duckingOnOpen (project, read.global, saved);
        EXPECT_EQ (d.ask, c.ask) << c.what;
    }

    // The show's values are its own where it has them and the operator's elsewhere.
    const auto project = parseJson (R"({"global":{"duckEnabled":true,"duckDepthDb":-6,"duckInputDevice":"mic"}})");
    ShowDocument read;
    read.fromVar (project);
    const auto d = duckingOnOpen (project, read.global, saved);
    EXPECT_TRUE (d.ask);
    EXPECT_EQ (d.showValues.duckDepthDb, -6.0);
    EXPECT_EQ (d.showValues.duckInputDevice, "mic");
    EXPECT_EQ (d.showValues.duckThresholdDb, -30.0);
    EXPECT_EQ (d.showValues.duckReleaseMs, saved.duckReleaseMs);
}

TEST_F (ShowFilesTest, OnlyExistingShowPackagesOpenFromOutside)
{
    const auto folder = temp.file ("incoming");
    folder.createDirectory();
    folder.getChildFile ("dir.tambrel").createDirectory();
    // Every file holds just "x", so any that is tried as a package fails to unpack.
    for (auto* name : { "a.tambrel", "b.TAMBREL", "c.zip", "d.Zip", "e.quivette", "f.txt", "g" })
        ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("x"));

    // Only existing regular files ending in .tambrel or .zip, in any case, count. A folder named
    // .tambrel, other extensions, no extension and a missing file are refused.
    const std::map<juce::String, bool> table {
        { "a.tambrel", true }, { "b.TAMBREL", true }, { "c.zip", true },      { "d.Zip", true },
        { "e.quivette", false }, { "f.txt", false }, { "g", false },          { "dir.tambrel", false },
        { "missing.tambrel", false },
    };
    for (const auto& [name, opens] : table)
    {
        EXPECT_EQ (isExternalShowFile (folder.getChildFile (name)), opens) << name;
        // Cleared for each name so the message count below belongs to that file alone.
        messages.clear();
        const auto outcome = files->openExternalFile (folder.getChildFile (name));
        // The ones that are tried are not packages ("x"): they fail and say so.
        EXPECT_EQ (outcome, opens ? ShowFileController::OpenOutcome::failed : ShowFileController::OpenOutcome::ignored) << name;
        EXPECT_EQ (messages.size(), opens ? 1 : 0) << name;
    }
}

TEST_F (ShowFilesTest, OpenUnpacksIntoTheWorkFolderAndTheSettingsFileKeepsTheMode)
{
    // The settings file says regular mode with repeatAll on; the package says manual mode with
    // repeatAll off.
    writeSettings ("mode=\"regular\" repeatAll=\"1\" moveNextAuto=\"0\"");
    const auto package = writePackage ("show.tambrel", 3, [] (juce::DynamicObject& g) {
        g.setProperty ("mode", "manual");
        g.setProperty ("repeatAll", false);
        g.setProperty ("masterGainDb", -4.5);
    });

    // A clean open shows no message.
    EXPECT_EQ (files->openShow (package), ShowFileController::OpenOutcome::opened);
    EXPECT_TRUE (messages.isEmpty()) << messages.joinIntoString ("\n");
    EXPECT_EQ (cueNames(), juce::StringArray ("cue0", "cue1", "cue2"));
    for (const auto& cue : show.cues)
    {
        // Each cue's media was unpacked into the work folder, not left in a temporary folder.
        EXPECT_TRUE (cue.file.isAChildOf (work)) << cue.file.getFullPathName();
        EXPECT_TRUE (cue.file.existsAsFile()) << cue.file.getFullPathName();
    }
    // The streamed text is shown only on failure.
    EXPECT_EQ (show.global.mode, PlayMode::regularPlayer) << "app.xml beats the project";
    EXPECT_TRUE (show.global.repeatAll);
    EXPECT_EQ (show.global.masterGainDb, -4.5) << "the show's own value";
    EXPECT_EQ (files->currentShowFile(), package);
    EXPECT_EQ (siblings(), juce::StringArray ("work")) << "nothing left beside the work folder";
    // The package's ducking is switched off, the operator's (the default) on: asked.
    EXPECT_EQ (calls, juce::StringArray ("refresh", "sweep", "reload", "apply", "close", "loudness"));
    EXPECT_EQ (questions.size(), 1u);

    // Opening another show replaces the media of the first.
    const auto second = writePackage ("second.tambrel", 1);
    // Kept to prove that the second open deletes the first show's media from the work folder.
    const auto firstMedia = show.cues[1].file;
    EXPECT_EQ (files->openShow (second), ShowFileController::OpenOutcome::opened);
    EXPECT_EQ (cueNames(), juce::StringArray ("cue0"));
    EXPECT_FALSE (firstMedia.exists());
    EXPECT_TRUE (show.cues[0].file.existsAsFile());
    EXPECT_EQ (siblings(), juce::StringArray ("work"));
}

TEST_F (ShowFilesTest, EveryWayOfOpeningStartsTheShowAtItsFirstCueWithNothingArmed)
{
    // The restore works on the same services and controller, with its own settings folder in temp.
    SessionRestore session (services, *files, {}, temp.file ("settings"));
    const auto b = writePackage ("b.tambrel", 10);

    struct Way
    {
        const char* what;
        std::function<void()> open;
        bool needsAnEmptyUntitledShow; ///< the restore reopens only into one
    };
    const Way ways[] = {
        { "File > Open",
          [&] {
              files->chooseShowToOpen();
              ASSERT_NE (openChooser, nullptr);
              openChooser (b);
          },
          false },
        { "a second start", [&] { EXPECT_EQ (files->openExternalFile (b), ShowFileController::OpenOutcome::opened); }, false },
        { "session restore",
          [&] {
              temp.file ("settings").createDirectory();
              // The session note names b. The restore only reopens into an empty untitled show,
              // which the third way prepares below.
              ASSERT_TRUE (SessionFiles::in (temp.file ("settings")).note.replaceWithText (sessionNoteText ({ b, false })));
              EXPECT_EQ (session.restoreSession(), SessionRestore::Restored::opened);
          },
          true },
    };
    // Every iteration first opens a fresh A and plays its cue 6, so a way that kept A's transport
    // state would leave current 6 and next 7 instead of -1 and 0.
    for (const auto& way : ways)
    {
        // Show A: its cue 6 plays and the next cue is 7.
        ASSERT_EQ (files->openShow (writePackage ("a.tambrel", 10)), ShowFileController::OpenOutcome::opened);
        transport.select (6);
        transport.go();
        ASSERT_EQ (transport.getCurrentIndex(), 6) << way.what;
        ASSERT_EQ (transport.getNextIndex(), 7) << way.what;
        // Emptying the show and forgetting its file gives the empty untitled show the restore
        // needs.
        if (way.needsAnEmptyUntitledShow)
        {
            // The operator took every cue out (the transport is not told of that).
            while (show.getNumCues() > 0)
                show.removeCue (0);
            files->forgetShowFile();
        }
        // Cleared so the refresh check counts only this way's open.
        calls.clear();

        way.open();
        EXPECT_EQ (files->currentShowFile(), b) << way.what;
        EXPECT_EQ (transport.getNextIndex(), 0) << way.what;
        EXPECT_EQ (transport.getCurrentIndex(), -1) << way.what;
        EXPECT_TRUE (calls.contains ("refresh")) << way.what << ": no row of A stays selected";

        // GO plays B's first cue.
        transport.go();
        EXPECT_EQ (transport.getCurrentIndex(), 0) << way.what;
        const auto playing = engine.getNowPlaying();
        EXPECT_TRUE (playing.active) << way.what;
        EXPECT_EQ (playing.cueId, show.cues[0].id) << way.what;
        // Stops playback so the next iteration starts from silence.
        transport.panic();
    }
}

TEST_F (ShowFilesTest, AFailedOpenKeepsTheShowItsMediaAndItsFile)
{
    // A good show is open first, so each failure can be checked to leave it untouched.
    const auto good = writePackage ("good.tambrel", 2);
    ASSERT_EQ (files->openShow (good), ShowFileController::OpenOutcome::opened);
    const auto media = show.cues[0].file;

    const auto bad = temp.file ("bad.tambrel");
    // Starts like a zip signature but is no archive.
    ASSERT_TRUE (bad.replaceWithText ("PK this is no archive"));
    // A valid archive with media but no project entry.
    const auto noProject = temp.file ("noproject.tambrel");
    {
        juce::ZipFile::Builder zip;
        zip.addFile (media, 0, "media/other.wav");
        juce::FileOutputStream out (noProject);
        ASSERT_TRUE (zip.writeToStream (out, nullptr));
    }

    // Each broken package gives exactly one failure message and changes nothing: same cues, media
    // still on disk, same current file, no hook calls, no folder left beside work.
    for (const auto& broken : { bad, noProject })
    {
        messages.clear();
        calls.clear();
        EXPECT_EQ (files->openShow (broken), ShowFileController::OpenOutcome::failed) << broken.getFileName();
        ASSERT_EQ (messages.size(), 1);
        EXPECT_TRUE (messages[0].startsWith (CUE_TEXT ("Otevření selhalo: "))) << messages[0];
        EXPECT_EQ (cueNames(), juce::StringArray ("cue0", "cue1"));
        EXPECT_TRUE (media.existsAsFile()) << "the open show keeps playing from its media";
        EXPECT_EQ (files->currentShowFile(), good);
        EXPECT_TRUE (calls.isEmpty()) << calls.joinIntoString (",");
        EXPECT_EQ (siblings(), juce::StringArray ("work"));
    }

    // A missing file is ignored, not reported as failed.
    EXPECT_EQ (files->openShow (temp.file ("missing.tambrel")), ShowFileController::OpenOutcome::ignored);
}

TEST_F (ShowFilesTest, TheOperatorsDuckingStaysUntilTheShowsIsChosen)
{
    // Operator settings: ducking on, threshold -30, depth -15.
    writeSettings ("duckEnabled=\"1\" duckThresholdDb=\"-30\" duckDepthDb=\"-15\"");
    const auto withOwn = writePackage ("own.tambrel", 1, [] (juce::DynamicObject& g) {
        g.setProperty ("duckEnabled", true);
        g.setProperty ("duckThresholdDb", -42.0);
        g.setProperty ("duckDepthDb", -9.0);
    });

    // Asked: until the answer the engine runs with the operator's values.
    ASSERT_EQ (files->openShow (withOwn), ShowFileController::OpenOutcome::opened);
    ASSERT_EQ (questions.size(), 1u);
    EXPECT_EQ (questions[0].question.title, CUE_TEXT ("Ducking ze show"));
    EXPECT_EQ (questions[0].question.confirmText, CUE_TEXT ("Použít ze show"));
    EXPECT_EQ (questions[0].question.cancelText, CUE_TEXT ("Ponechat moje"));
    EXPECT_FALSE (questions[0].question.destructive);
    EXPECT_FLOAT_EQ ((float) engine.getDuckingParameters().thresholdDb, -30.0f);
    EXPECT_EQ (show.global.duckThresholdDb, -30.0);
    EXPECT_FALSE (calls.contains ("toggle"));

    // "Použít ze show": the show's values, in the show and the engine.
    questions[0].answer (true);
    EXPECT_EQ (show.global.duckThresholdDb, -42.0);
    EXPECT_FLOAT_EQ ((float) engine.getDuckingParameters().thresholdDb, -42.0f);
    EXPECT_FLOAT_EQ ((float) engine.getDuckingParameters().depthDb, -9.0f);
    EXPECT_TRUE (calls.contains ("toggle"));
    EXPECT_EQ (settings.values().ducking.duckThresholdDb, -30.0) << "the operator's saved values stay";
    EXPECT_FALSE (settingsFile.loadFileAsString().contains ("-42")) << "nothing written";

    // "Ponechat moje": the operator's.
    questions.clear();
    ASSERT_EQ (files->openShow (withOwn), ShowFileController::OpenOutcome::opened);
    ASSERT_EQ (questions.size(), 1u);
    // Declining keeps the operator's values in the show and the engine.
    questions[0].answer (false);
    EXPECT_EQ (show.global.duckThresholdDb, -30.0);
    EXPECT_FLOAT_EQ ((float) engine.getDuckingParameters().thresholdDb, -30.0f);

    // No answer (Escape): the operator's values stay in force. An answer that comes
    // after another show was opened belongs to nothing any more.
    questions.clear();
    // The first open asks and its question stays unanswered. The second package has no
    // duckEnabled, so it asks nothing and questions still holds only the first.
    ASSERT_EQ (files->openShow (withOwn), ShowFileController::OpenOutcome::opened);
    ASSERT_EQ (files->openShow (writePackage ("plain.tambrel", 1, [] (juce::DynamicObject& g) {
                   g.removeProperty ("duckEnabled");
               })),
               ShowFileController::OpenOutcome::opened);
    ASSERT_EQ (questions.size(), 1u) << "a show without its own switch is not asked about";
    // The stale answer for the first show arrives after the second open and must leave -30 in
    // place.
    questions[0].answer (true);
    EXPECT_EQ (show.global.duckThresholdDb, -30.0);
    EXPECT_FLOAT_EQ ((float) engine.getDuckingParameters().thresholdDb, -30.0f);

    // And after the controller is gone, nothing at all.
    questions.clear();
    ASSERT_EQ (files->openShow (withOwn), ShowFileController::OpenOutcome::opened);
    // The stored answer is called after the controller is destroyed; the show must keep the
    // operator's value.
    files.reset();
    questions[0].answer (true);
    EXPECT_EQ (show.global.duckThresholdDb, -30.0);
}

TEST_F (ShowFilesTest, NewShowAsksOnlyWhenThereIsSomethingToLose)
{
    // An empty show with no file is replaced without asking, yet the list still refreshes.
    files->newShow();
    EXPECT_TRUE (questions.empty()) << "an empty untitled show is replaced at once";
    EXPECT_TRUE (calls.contains ("refresh"));

    // One cue is enough to make newShow ask.
    show.addCue ({});
    files->newShow();
    ASSERT_EQ (questions.size(), 1u);
    EXPECT_EQ (questions[0].question.title, CUE_TEXT ("Nová show"));
    EXPECT_TRUE (questions[0].question.destructive);
    EXPECT_TRUE (questions[0].question.cancelText.isEmpty()) << "the dialog's own cancel text";
    // Declining keeps the cue. The same callback can still be called afterwards, and accepting
    // then clears the show.
    questions[0].answer (false);
    EXPECT_EQ (show.getNumCues(), 1);
    questions[0].answer (true);
    EXPECT_EQ (show.getNumCues(), 0);

    // No cues but a file: asked too.
    const auto package = writePackage ("empty.tambrel", 0);
    ASSERT_EQ (files->openShow (package), ShowFileController::OpenOutcome::opened);
    questions.clear();
    files->newShow();
    EXPECT_EQ (questions.size(), 1u);
}

TEST_F (ShowFilesTest, ResetKeepsModeRemoteAndFlagsAndEmptiesTheRest)
{
    // The operator's saved ducking, off with -33 dB, is what the reset should bring back.
    writeSettings ("duckEnabled=\"0\" duckThresholdDb=\"-33\"");
    ASSERT_EQ (files->openShow (writePackage ("show.tambrel", 2)), ShowFileController::OpenOutcome::opened);
    auto& g = show.global;
    // Every field set here is checked after the reset: some must survive and the rest must return
    // to defaults.
    g.mode = PlayMode::cueManual;
    g.remoteEnabled = true;
    g.remotePort = 9001;
    g.repeatAll = true;
    g.moveNextAuto = true;
    g.monoOutput = true;
    g.masterGainDb = -8.0;
    g.globalFadeInMs = 200.0;
    g.globalFadeOutMs = 50.0;
    g.fadeShape = FadeShape::linear;
    g.duckThresholdDb = -10.0;
    // A cue is selected so the check that the reset returns next to 0 means something.
    transport.select (2);
    // The master plugin chain is compared as JSON text to show the reset leaves it as it was.
    const auto chainBefore = juce::JSON::toString (engine.saveMasterPlugins());
    calls.clear();

    // Kept: mode, remote, repeatAll, moveNextAuto, mono. Reset: gain 0, fade in 0, fade out 1500,
    // equal-power fades, and the operator's saved ducking, which is also applied to the engine.
    // The file is forgotten and the work folder emptied but kept.
    files->resetShow();
    EXPECT_EQ (show.getNumCues(), 0);
    EXPECT_EQ (g.mode, PlayMode::cueManual);
    EXPECT_TRUE (g.remoteEnabled);
    EXPECT_EQ (g.remotePort, 9001);
    EXPECT_TRUE (g.repeatAll);
    EXPECT_TRUE (g.moveNextAuto);
    EXPECT_TRUE (g.monoOutput);
    EXPECT_EQ (g.masterGainDb, 0.0);
    EXPECT_EQ (g.globalFadeInMs, 0.0);
    EXPECT_EQ (g.globalFadeOutMs, 1500.0);
    EXPECT_EQ (g.fadeShape, FadeShape::equalPower);
    EXPECT_EQ (g.duckThresholdDb, -33.0) << "the operator's saved ducking";
    EXPECT_FALSE (g.duckEnabled);
    EXPECT_FLOAT_EQ ((float) engine.getDuckingParameters().thresholdDb, -33.0f);
    EXPECT_EQ (files->currentShowFile(), juce::File());
    EXPECT_EQ (transport.getNextIndex(), 0);
    EXPECT_TRUE (work.isDirectory());
    EXPECT_TRUE (work.findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty());
    EXPECT_EQ (juce::JSON::toString (engine.saveMasterPlugins()), chainBefore);
    // Reset order: loudness results, cue settings, list refresh, engine apply, repaint.
    EXPECT_EQ (calls, juce::StringArray ("loudness", "close", "refresh", "apply", "repaint"));
}

TEST_F (ShowFilesTest, SaveAsWritesTheShowExtensionAndAsksBeforeReplacingAnotherFile)
{
    // A cue makes the show worth saving.
    show.addCue ({});
    // Created so the suggested target can be inside Documents.
    home().getChildFile ("Documents").createDirectory();

    // An untitled show: Save goes to Save As, which starts in the documents folder.
    files->saveShow();
    ASSERT_NE (saveChooser, nullptr);
    EXPECT_EQ (saveInitial, home().getChildFile ("Documents/playlist.tambrel"));

    const auto folder = temp.file ("out");
    folder.createDirectory();
    // "show.v2" is written as show.tambrel, with no question since nothing is there yet.
    saveChooser (folder.getChildFile ("show.v2"));
    const auto written = folder.getChildFile ("show.tambrel");
    EXPECT_TRUE (written.existsAsFile());
    EXPECT_EQ (files->currentShowFile(), written);
    EXPECT_TRUE (questions.empty());

    // The current file itself is replaced without a question; Save starts there.
    saveChooser = nullptr;
    // Save As starts at the current file, and choosing "show" maps back to that same file, so no
    // question.
    files->saveShowAs();
    EXPECT_EQ (saveInitial, written);
    saveChooser (folder.getChildFile ("show"));
    EXPECT_TRUE (questions.empty());

    // Another file of that name: asked first; no answer or "no" writes nothing.
    const auto other = folder.getChildFile ("other.tambrel");
    ASSERT_TRUE (other.replaceWithText ("someone's show"));
    // Calls the target step directly, skipping the chooser. "other.v2" maps onto the existing
    // other.tambrel, which is not the current file, so a destructive question naming its full path
    // comes first and nothing is written until it is accepted.
    files->saveShowAsTo (folder.getChildFile ("other.v2"));
    ASSERT_EQ (questions.size(), 1u);
    EXPECT_TRUE (questions[0].question.destructive);
    EXPECT_TRUE (questions[0].question.message.contains (other.getFullPathName()));
    EXPECT_EQ (other.loadFileAsString(), "someone's show");
    EXPECT_EQ (files->currentShowFile(), written);
    questions[0].answer (false);
    EXPECT_EQ (other.loadFileAsString(), "someone's show");
    // The same callback accepts after a decline. The replaced file must unpack as a show package
    // and become the current file.
    questions[0].answer (true);
    juce::var project;
    EXPECT_TRUE (openShowPackage (other, temp.file ("check"), project).wasOk()) << "replaced by the show";
    EXPECT_EQ (files->currentShowFile(), other);

    // A cancelled dialog does nothing.
    files->saveShowAs();
    // An empty File is a cancelled dialog and leaves the current file as it was.
    saveChooser (juce::File());
    EXPECT_EQ (files->currentShowFile(), other);
}

TEST_F (ShowFilesTest, AFailedSaveIsShownAndChangesNothing)
{
    const auto blocker = temp.file ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("a file where a folder should be"));
    // A path that passes through a regular file cannot be created, so the save fails with one
    // message starting with the save-failure prefix, and the show stays untitled.
    files->saveShowAsTo (blocker.getChildFile ("show"));
    ASSERT_EQ (messages.size(), 1);
    EXPECT_TRUE (messages[0].startsWith (CUE_TEXT ("Uložení selhalo: "))) << messages[0];
    EXPECT_EQ (files->currentShowFile(), juce::File());
}

TEST_F (ShowFilesTest, TheWorkFolderGoesWithTheController)
{
    ASSERT_EQ (files->openShow (writePackage ("show.tambrel", 1)), ShowFileController::OpenOutcome::opened);
    ASSERT_TRUE (work.isDirectory());
    // Destroying the controller removes its work folder.
    files.reset();
    EXPECT_FALSE (work.exists());
}

TEST_F (ShowFilesTest, TheOpenDialogOpensWhatItChose)
{
    files->chooseShowToOpen();
    ASSERT_NE (openChooser, nullptr);
    // The same stored callback is used twice: a cancel first, then a real choice that opens the
    // package.
    openChooser (juce::File()); // cancelled
    EXPECT_EQ (files->currentShowFile(), juce::File());
    const auto package = writePackage ("chosen.tambrel", 2);
    openChooser (package);
    EXPECT_EQ (files->currentShowFile(), package);
    EXPECT_EQ (show.getNumCues(), 2);
}
} // namespace cue
