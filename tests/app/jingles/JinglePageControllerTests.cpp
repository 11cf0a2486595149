/*
 * Tests the jingle page controller without a window. The fixture wires a real library, control and
 * panel to a matrix processor that the test renders block by block. Recording hooks take the place
 * of every dialog, so a test calls a controller command and then answers the stored callback
 * itself (a file, a confirmation or a choice), always after the command that stored it. What
 * reaches the zone is read back from an output tap, and busy slots are counted on the matrix. The
 * tests cover saving, exporting, importing and opening packages, adding and dropping files decoded
 * on a worker, removal with a stop that may not be confirmed, editing, audio kept aside while
 * slots play it, writes of the settings file, and GO.
 */
#include "app/jingles/JinglePageController.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "ui/jingles/JingleEditor.h"
#include "ui/jingles/JinglePanel.h"

#include "support/AppServicesKit.h"
#include "support/AudioWav.h"
#include "support/GatedAudioReader.h"
#include "support/JucePrinters.h"
#include "support/JingleEngines.h"
#include "support/MessagePump.h"
#include "support/TestEnvironment.h"
#include "support/WavFixture.h"
#include "support/ZipFixture.h"

#include <gtest/gtest.h>

#include <atomic>

namespace cue
{
namespace
{
    // Frames per rendered block. Both prepareToPlay and every render buffer use it, so render (n)
    // advances n × 1024 frames; 200 blocks are 204800 frames, over 4 s at 48 kHz.
    constexpr int block = 1024;

    /** What the controller asked of its dialogs, with the answers still to give. */
    struct Asked
    {
        // Each showMessage call as a (title, text) pair, in order. Tests count these to tell how
        // many message boxes appeared.
        std::vector<std::pair<juce::String, juce::String>> messages;
        // Filled in parallel by both confirm and choose, so one size check counts questions of
        // either kind.
        std::vector<juce::String> questionMessages, questionTitles;
        // Answer of the latest choose call. Each new question overwrites it, and the tests call
        // the same callback more than once (cancel, then append) to give further answers to one
        // question.
        std::function<void (int)> choice;
        // Answer of the latest confirm call. true goes ahead and false declines.
        std::function<void (bool)> confirmation;
        // Set by both package choosers but not by the audio file chooser.
        juce::String chooserTitle;
        // Only the save-target chooser sets this; it is the path the controller proposes.
        juce::File suggested;
        // Held until the test calls it. An empty File acts as a cancelled dialog, and a comparison
        // with nullptr shows whether any chooser was asked since the test last cleared it.
        JinglePageHooks::FileAnswer fileAnswer;
        JinglePageHooks::FilesAnswer filesAnswer;
        // Counters of editor openings, page showings and layout requests, checked to see whether a
        // command reached the page at all.
        int editorsShown = 0, pagesShown = 0, layouts = 0;
        JingleItem editorItem;
        // -1 until an editor is shown. The tests see 0 when the editor opens on a jingle whose
        // audio is still being decoded.
        double editorLength = -1.0;
    };

    /** The jingle page without a window: a matrix rendered by the test, the services,
        the page and its controller with recording dialogs. */
    struct JinglePage : test::IsolatedTest
    {
        // Path of the settings file the kit writes. WhichCommandsWriteTheSettingsFile deletes it
        // before each command and checks whether it reappears.
        juce::File settingsFile = temp.file ("config/app.xml");
        test::AppServicesKit kit { settingsFile };
        // Declared after kit, so these references bind to members that already exist, since
        // members are initialised in declaration order.
        ShowDocument& show = kit.show;
        MatrixConfig& zones = kit.routing;

        // Renders the jingle slots. busySlots() counts on it, and every render call drives it.
        MatrixProcessor matrix;
        DuckingState ducking;
        OutputTap tap { 8, 1 << 18 };
        test::MatrixJingleEngine audio { matrix, { { &tap, 8 } } };
        // Each member here takes references to members declared above it, so the order of these
        // declarations must stay as it is.
        JingleLibrary library { audio };
        JingleControl control { library, audio, show };
        JinglePanel page { library, zones };
        Asked asked;
        // Built in the constructor body, because hooks() captures this and the controller needs
        // every member above it to exist.
        std::unique_ptr<JinglePageController> controller;
        juce::MidiBuffer midi;

        JinglePage()
        {
            // Prepared before any render; every processBlock call uses the same block size.
            matrix.prepareToPlay (jingleSampleRate, block);
            matrix.setDucking (&ducking);
            tap.setAccepting (true);
            control.resetSlotOwners();

            // One zone on the tap's first pair: jingle routes land there.
            const auto zone = zones.addZone();
            // The zone's uuid string maps to device 1, channel 0, stereo. ZoneBindingLike is
            // declared further down, which a constructor body may use because it is a
            // complete-class context.
            std::map<juce::String, ZoneBindingLike> bindings { { zone.toString(), { 1, 0, true } } };
            control.setRouting ({}, bindings);

            // Every hook records into asked. No dialog answers by itself, so each command stays
            // pending until the test calls the stored answer.
            controller = std::make_unique<JinglePageController> (kit.services, library, control, audio, page, hooks());
        }

        // The shape setRouting takes for a zone binding here: a device index, a first channel and
        // a stereo flag.
        struct ZoneBindingLike
        {
            int deviceIndex, channel;
            bool stereo;
        };

        // Builds hooks that only record. Each hook keeps its arguments and moves the answer
        // callback into asked, where a test finds it and calls it.
        JinglePageHooks hooks()
        {
            JinglePageHooks h;
            h.chooseAudioFiles = [this] (JinglePageHooks::FilesAnswer a) { asked.filesAnswer = std::move (a); };
            h.choosePackageToOpen = [this] (const juce::String& title, JinglePageHooks::FileAnswer a) {
                asked.chooserTitle = title;
                asked.fileAnswer = std::move (a);
            };
            h.choosePackageTarget = [this] (const juce::String& title, const juce::File& suggested, JinglePageHooks::FileAnswer a) {
                asked.chooserTitle = title;
                asked.suggested = suggested;
                asked.fileAnswer = std::move (a);
            };
            h.showMessage = [this] (const juce::String& title, const juce::String& text) { asked.messages.push_back ({ title, text }); };
            // The third string is ignored; only the title, the message and the answer are
            // recorded.
            h.confirm = [this] (const juce::String& title, const juce::String& message, const juce::String&, std::function<void (bool)> a) {
                asked.questionTitles.push_back (title);
                asked.questionMessages.push_back (message);
                asked.confirmation = std::move (a);
            };
            // The two strings after the message are ignored. The tests answer with 0, 1 or 2
            // through asked.choice.
            h.choose = [this] (const juce::String& title, const juce::String& message, const juce::String&, const juce::String&,
                               std::function<void (int)> a) {
                asked.questionTitles.push_back (title);
                asked.questionMessages.push_back (message);
                asked.choice = std::move (a);
            };
            // Keeps a copy of the item and the audio length the controller passes, so a test can
            // edit and apply that copy.
            h.showEditor = [this] (const JingleItem& item, double length) {
                ++asked.editorsShown;
                asked.editorItem = item;
                asked.editorLength = length;
            };
            h.showPage = [this] { ++asked.pagesShown; };
            h.layout = [this] { ++asked.layouts; };
            return h;
        }

        // Writes a test WAV under the temp folder. Frame counts in the tests show 48 kHz: 0.1 s
        // gives 4800 frames and 1 s gives 48000.
        juce::File wav (const juce::String& name, double seconds = 1.0, float level = 0.5f)
        {
            return test::writeAudioWav (temp, name, seconds, level);
        }

        // Adds at index -1, and back() is then the new item. syncJingleSends gives it the zone's
        // send, as a jingle added through the controller would get.
        juce::Uuid add (const juce::String& name, double seconds = 1.0)
        {
            // An empty string means the file was added; any other string is an error text.
            EXPECT_EQ (library.addFile (wav (name, seconds), -1), "");
            controller->syncJingleSends();
            return library.getItems().back().id;
        }

        /** A package of the named jingles, written by a library of its own. */
        juce::File package (const juce::String& fileName, std::initializer_list<const char*> names)
        {
            // A separate library with a fake stop wait. It writes the package without touching
            // this fixture's engine, library or slots.
            test::FakeStopWait wait;
            JingleLibrary other { wait };
            for (auto* n : names)
                EXPECT_EQ (other.addFile (wav (n), -1), "");
            const auto file = temp.file ("packages/" + fileName);
            // The folder is created first, so the package write has a folder to go into.
            file.getParentDirectory().createDirectory();
            EXPECT_EQ (other.writeJinglePackage (file), "");
            return file;
        }

        // Runs processBlock over a cleared stereo buffer that is then thrown away. The checks read
        // the tap and the slot states, not this buffer.
        void render (int blocks = 1)
        {
            for (int b = 0; b < blocks; ++b)
            {
                juce::AudioBuffer<float> buffer (2, block);
                buffer.clear();
                matrix.processBlock (buffer, midi);
            }
        }

        /** The loudest sample the zone's pair got since the last call. */
        float heard()
        {
            // Sized to everything ready, so one read drains the tap and the next call sees only
            // newer output.
            juce::AudioBuffer<float> all (8, tap.getNumReady());
            const int got = tap.read (all, all.getNumSamples());
            // Peak of channel 0 only, the left channel of the zone's pair. The result is 0 when
            // nothing was ready.
            return got > 0 ? all.getMagnitude (0, 0, got) : 0.0f;
        }

        int busySlots() { return test::busyJingleSlots (matrix); }
        std::vector<juce::String> names() const { return test::jingleNames (library); }
    };
} // namespace

//==============================================================================
TEST (JinglePackageTarget, ExtensionTable)
{
    // Each case pairs a chosen name with the expected target. A .quivette extension in any case is
    // kept. Otherwise the last extension is replaced, so jingly.tar.gz becomes jingly.tar.quivette
    // and a.quivette.bak becomes a.quivette.quivette. A name with no extension gets one added.
    const juce::File folder ("/tmp/x");
    struct Case { const char* chosen; const char* target; };
    for (auto c : { Case { "a", "a.quivette" }, Case { "a.txt", "a.quivette" }, Case { "A.QUIVETTE", "A.QUIVETTE" },
                    Case { "a.quivette", "a.quivette" }, Case { "jingly.tar.gz", "jingly.tar.quivette" },
                    Case { "a.quivette.bak", "a.quivette.quivette" } })
        EXPECT_EQ (jinglePackageTarget (folder.getChildFile (c.chosen)), folder.getChildFile (c.target)) << c.chosen;
    // An empty file maps to an empty file, so a cancelled chooser gives no target.
    EXPECT_EQ (jinglePackageTarget ({}), juce::File());
}

TEST_F (JinglePage, SaveAsAsksBeforeItReplacesAnotherFileAlsoOneTheExtensionHits)
{
    // A jingle is needed: the export test shows that an empty list is not written.
    add ("a");
    const auto existing = temp.file ("out/show.quivette");
    existing.getParentDirectory().createDirectory();
    ASSERT_TRUE (existing.replaceWithText ("keep me"));

    // Save as proposes a default name in the documents folder.
    controller->saveJinglePackageAs();
    EXPECT_EQ (asked.chooserTitle, CUE_TEXT ("Uložit balíček jinglů"));
    EXPECT_EQ (asked.suggested.getFileName(), "jingly.quivette");
    EXPECT_EQ (asked.suggested.getParentDirectory(), platform::getDocumentsFolder());

    // out/show gains the extension and becomes the existing show.quivette, so the controller asks,
    // naming the file that would be replaced.
    asked.fileAnswer (temp.file ("out/show"));
    ASSERT_EQ (asked.questionMessages.size(), 1u);
    EXPECT_TRUE (asked.questionMessages[0].contains ("show.quivette"));
    // Declining leaves both the file on disk and the current package unchanged.
    asked.confirmation (false);
    EXPECT_EQ (existing.loadFileAsString(), "keep me") << "declined: nothing written";
    EXPECT_EQ (library.getPackageFile(), juce::File());

    controller->saveJinglePackageAs();
    // show.txt also maps to show.quivette, so the same question comes again.
    asked.fileAnswer (temp.file ("out/show.txt"));
    ASSERT_EQ (asked.questionMessages.size(), 2u);
    asked.confirmation (true);
    EXPECT_NE (existing.loadFileAsString(), "keep me");
    EXPECT_EQ (library.getPackageFile(), existing) << "the saved file is the current package";
    EXPECT_EQ (page.getPackageLabel().getText(), existing.getFullPathName());

    // A new name, or the current package itself, is written without a question.
    for (const char* name : { "out/fresh", "out/UPPER.QUIVETTE", "out/UPPER.QUIVETTE" })
    {
        // fresh is new. UPPER.QUIVETTE is new the first time, then current the second time, so it
        // is written without a question although it exists. The question count stays at two.
        controller->saveJinglePackageAs();
        asked.fileAnswer (temp.file (name));
        EXPECT_EQ (asked.questionMessages.size(), 2u) << name;
    }
    EXPECT_TRUE (temp.file ("out/fresh.quivette").existsAsFile());
    // The chosen spelling is kept, since the extension is already .quivette in upper case.
    EXPECT_EQ (library.getPackageFile(), temp.file ("out/UPPER.QUIVETTE"));

    // Another existing package under its full name: asked too (the dialog asks nothing).
    controller->saveJinglePackageAs();
    // fresh.quivette exists and is not the current package (UPPER.QUIVETTE is), so the controller
    // asks even though the full name was typed.
    asked.fileAnswer (temp.file ("out/fresh.quivette"));
    EXPECT_EQ (asked.questionMessages.size(), 3u);
    asked.confirmation (true);
    EXPECT_EQ (library.getPackageFile(), temp.file ("out/fresh.quivette"));
    // Deleting an earlier target leaves the current package as it is.
    existing.deleteFile();
    EXPECT_EQ (library.getPackageFile(), temp.file ("out/fresh.quivette"));

    // A cancelled dialog does nothing.
    controller->saveJinglePackageAs();
    // An empty answer is a cancelled chooser.
    asked.fileAnswer ({});
    EXPECT_EQ (library.getPackageFile(), temp.file ("out/fresh.quivette"));
}

TEST_F (JinglePage, SaveWithoutAPackageSavesAsAndExportNeedsJingles)
{
    // With no jingles, export never opens a chooser, so fileAnswer stays unset.
    controller->exportJinglePackage();
    EXPECT_EQ (asked.fileAnswer, nullptr) << "an empty list is not exported";

    add ("a");
    // With no current package, save falls back to save as and opens its chooser.
    controller->saveJinglePackage();
    EXPECT_EQ (asked.chooserTitle, CUE_TEXT ("Uložit balíček jinglů")) << "no package yet: save as";
    // one gains the extension, and the written file becomes the current package.
    asked.fileAnswer (temp.file ("one"));
    EXPECT_EQ (library.getPackageFile(), temp.file ("one.quivette"));

    // Save writes the current package again, without a dialog.
    asked.fileAnswer = nullptr;
    // fileAnswer was cleared just before, so the nullptr check below proves this save opened no
    // chooser.
    add ("b");
    controller->saveJinglePackage();
    EXPECT_EQ (asked.fileAnswer, nullptr);
    // A second library rereads the file to show that the save wrote both jingles.
    test::FakeStopWait wait;
    JingleLibrary reread { wait };
    EXPECT_EQ (reread.openPackage (temp.file ("one.quivette")), "");
    EXPECT_EQ (reread.getNumItems(), 2);

    controller->exportJinglePackage();
    EXPECT_EQ (asked.chooserTitle, CUE_TEXT ("Export jinglů"));
    // After an export the exported file is the current package, as after a save as.
    asked.fileAnswer (temp.file ("two.quivette"));
    EXPECT_EQ (library.getPackageFile(), temp.file ("two.quivette")) << "an export becomes the current package";

    // A failed write is shown with the command's title.
    const auto folder = temp.file ("a folder.quivette");
    // A folder with a package name cannot be written as a file. No question about the existing
    // target comes between the answer and the error, and the error carries the command's title.
    folder.createDirectory();
    controller->exportJinglePackage();
    asked.fileAnswer (folder);
    ASSERT_EQ (asked.messages.size(), 1u);
    EXPECT_EQ (asked.messages[0].first, CUE_TEXT ("Export jinglů"));
    controller->saveJinglePackageAs();
    asked.fileAnswer (folder);
    ASSERT_EQ (asked.messages.size(), 2u);
    // Save as reports its failure under the plain page title rather than the export title.
    EXPECT_EQ (asked.messages[1].first, "Jingly");
}

TEST_F (JinglePage, SeveralFilesWithBadOnesGiveOneBoxWithALinePerFailure)
{
    const auto good1 = wav ("good1"), good2 = wav ("good2");
    const auto text = temp.file ("audio/text.wav"), missing = temp.file ("audio/missing.mp3");
    ASSERT_TRUE (text.replaceWithText ("not audio"));

    controller->chooseJingleFiles();
    ASSERT_NE (asked.filesAnswer, nullptr);
    // text.wav holds no audio and missing.mp3 does not exist. All four are listed at once, and the
    // failures come back after decoding.
    asked.filesAnswer ({ good1, text, good2, missing });

    // Listed at once, in the chosen order; the files that do not decode go again.
    EXPECT_EQ (names(), (std::vector<juce::String> { "good1", "text", "good2", "missing" }));
    // No message appears before the worker ends, so failures are gathered into a single box.
    EXPECT_TRUE (asked.messages.empty());
    // Waits for the decode worker to end, up to 20000 ms of pumped messages.
    ASSERT_TRUE (test::pumpUntil ([&] { return ! controller->isDecodingJingles(); }, 20000));
    EXPECT_EQ (names(), (std::vector<juce::String> { "good1", "good2" }));
    ASSERT_EQ (asked.messages.size(), 1u);
    EXPECT_EQ (asked.messages[0].first, "Jingle");
    // One line per failed file, in the order they were chosen.
    const auto lines = juce::StringArray::fromLines (asked.messages[0].second);
    EXPECT_EQ (lines.size(), 2) << asked.messages[0].second;
    EXPECT_TRUE (lines[0].contains ("text.wav")) << lines[0];
    EXPECT_TRUE (lines[1].contains ("missing.mp3")) << lines[1];
    EXPECT_EQ (page.getNumRows(), 2);
    // Each jingle left after decoding has exactly one send, the one into the fixture's zone.
    for (const auto& item : library.getItems())
        EXPECT_EQ (item.sends.size(), 1u) << "every new jingle plays into the zone";

    // Calling the stored answer again with an empty list is a cancel, and it shows no new box.
    asked.filesAnswer ({});
    EXPECT_EQ (asked.messages.size(), 1u) << "a cancelled dialog adds nothing";
}

TEST_F (JinglePage, RemovingAsksStopsEveryJingleAndFreesAudioOnlyAfterAConfirmedStop)
{
    // Three 5 s jingles; two of them play, so two slots are busy.
    const auto playing = add ("playing", 5.0), idle = add ("idle", 5.0), other = add ("other", 5.0);
    // A note is shown in place of the name; the question for this jingle below uses the note.
    library.find (idle)->note = CUE_TEXT ("Znělka");
    control.playJingle (playing);
    control.playJingle (other);
    render (3);
    ASSERT_EQ (busySlots(), 2);

    // The jingle plays, so its question differs from the plain one asked for an idle jingle below.
    controller->confirmRemoveJingle (playing);
    ASSERT_EQ (asked.questionMessages.size(), 1u);
    EXPECT_EQ (asked.questionTitles[0], CUE_TEXT ("Odebrat jingle"));
    EXPECT_EQ (asked.questionMessages[0], CUE_TEXT ("Jingle „playing“ právě HRAJE.\n\nOpravdu ho zastavit a odebrat ze seznamu?"));
    // 0 cancels the removal.
    asked.choice (0);
    EXPECT_EQ (library.getNumItems(), 3) << "cancel keeps it";

    // The engine does not confirm in time: the audio is kept aside, not freed.
    audio.stopAndWait = [this] {
        for (int i = 0; i < MatrixProcessor::numJingleSlots; ++i)
            matrix.getJingleSlot (i).requestStop();
        return false;
    };
    // The same stored callback answers again, this time with 1, which removes.
    asked.choice (1);
    EXPECT_EQ (names(), (std::vector<juce::String> { "idle", "other" }));
    EXPECT_EQ (library.getNumRetired(), 1);
    // 200 blocks are over 4 s at 48 kHz, long enough for the requested fade-outs to end.
    render (200);
    EXPECT_EQ (busySlots(), 0) << "every jingle was asked to stop, not only the removed one";

    controller->confirmRemoveJingle (idle);
    EXPECT_EQ (asked.questionMessages.back(), CUE_TEXT ("Opravdu odebrat jingle „Znělka“ ze seznamu?"));
    // With no stopAndWait set, the stop counts as confirmed. That frees the removed audio and also
    // the audio retired earlier.
    audio.stopAndWait = nullptr; // confirmed
    asked.choice (1);
    EXPECT_EQ (names(), (std::vector<juce::String> { "other" }));
    EXPECT_EQ (library.getNumRetired(), 0) << "a confirmed stop frees the kept audio too";
    // Only other's file is still decoded.
    EXPECT_EQ (library.getNumDecoded(), 1);
    EXPECT_EQ (page.getNumRows(), 1);

    // An answer for a jingle removed meanwhile does nothing.
    controller->confirmRemoveJingle (other);
    // The jingle is removed between the question and its answer, so the answer finds nothing and
    // removes nothing.
    library.removeItems (other);
    asked.choice (1);
    EXPECT_EQ (library.getNumItems(), 0);
}

TEST_F (JinglePage, ImportIntoAnEmptyListReplacesAndIntoThreeAsks)
{
    const auto pack = package ("two.quivette", { "p1", "p2" });

    // A path that does not exist gives no question, no change and no page showing.
    controller->importJinglePackage (temp.file ("packages/none.quivette"));
    EXPECT_EQ (library.getNumItems(), 0);
    EXPECT_EQ (asked.pagesShown, 0) << "a missing file does nothing";

    // An empty list is replaced straight away. The package becomes current and the page is shown.
    controller->importJinglePackage (pack);
    EXPECT_TRUE (asked.questionMessages.empty()) << "an empty list is replaced without a question";
    EXPECT_EQ (names(), (std::vector<juce::String> { "p1", "p2" }));
    EXPECT_EQ (library.getPackageFile(), pack);
    EXPECT_EQ (asked.pagesShown, 1);

    add ("own");
    // With three items the controller asks first, and the question states the current count.
    controller->importJinglePackage (pack);
    ASSERT_EQ (asked.questionMessages.size(), 1u);
    EXPECT_EQ (asked.questionTitles[0], CUE_TEXT ("Import jinglů"));
    EXPECT_EQ (asked.questionMessages[0], CUE_TEXT ("Seznam jinglů už obsahuje 3 položek.\nCo s aktuálními jingly?"));
    // 0 cancels. The callback remains callable, and the tests answer it again.
    asked.choice (0);
    EXPECT_EQ (library.getNumItems(), 3) << "cancel (or Escape, which answers nothing) changes nothing";
    EXPECT_EQ (asked.pagesShown, 1);

    // 2 appends the package's jingles after the existing ones and keeps the current package.
    asked.choice (2);
    EXPECT_EQ (names(), (std::vector<juce::String> { "p1", "p2", "own", "p1", "p2" }));
    EXPECT_EQ (library.getPackageFile(), pack) << "appending keeps the current package";
    // Appended items get new ids, although their names repeat the first two items.
    EXPECT_NE (library.getItems()[3].id, library.getItems()[0].id) << "appended jingles get ids of their own";
    EXPECT_EQ (library.getItems()[4].sends.size(), 1u);
    EXPECT_EQ (asked.pagesShown, 2);

    controller->importJinglePackage (pack);
    // 1 replaces the list with the package's items.
    asked.choice (1);
    EXPECT_EQ (names(), (std::vector<juce::String> { "p1", "p2" }));
    EXPECT_EQ (asked.pagesShown, 3);
    EXPECT_EQ (page.getNumRows(), 2);
}

TEST_F (JinglePage, AFailedOpenKeepsPlayingJinglesAudibleAndStoppable)
{
    const auto id = add ("long", 20.0);
    control.playJingle (id);
    // Four blocks of a 0.5-level tone, so the zone's peak passes 0.4.
    render (4);
    ASSERT_GT (heard(), 0.4f);

    const auto broken = temp.file ("packages/broken.quivette");
    broken.getParentDirectory().createDirectory();
    ASSERT_TRUE (broken.replaceWithText ("no archive"));
    // The file is no archive, so open returns an error text.
    const auto error = controller->openJinglePackage (broken);
    EXPECT_NE (error, "");

    render (4);
    // The failed open leaves the playing jingle's route, row state and stop working.
    EXPECT_GT (heard(), 0.4f) << "the jingle keeps its route";
    EXPECT_TRUE (control.isJinglePlaying (id)) << "and its row";
    control.requestJingleStop (id);
    render (200);
    EXPECT_EQ (busySlots(), 0) << "and its stop";

    // A package that opens replaces the list and forgets the slots.
    control.playJingle (id);
    // A successful open replaces the list and drops the slot owners, so the old id no longer
    // counts as playing.
    render (2);
    EXPECT_EQ (controller->openJinglePackage (package ("new.quivette", { "n" })), "");
    EXPECT_FALSE (control.isJinglePlaying (id));
    EXPECT_EQ (names(), (std::vector<juce::String> { "n" }));
    // After an open, sends are rebuilt from the zones, one per jingle.
    EXPECT_EQ (library.getItems()[0].sends.size(), 1u) << "sends follow the zones after an open";
}

TEST_F (JinglePage, OpenFromThePageShowsItsErrorAfterTheRebuild)
{
    add ("a");
    // Opening from the page goes through the chooser, and the answer decides what happens.
    controller->chooseJinglePackageToOpen();
    EXPECT_EQ (asked.chooserTitle, CUE_TEXT ("Otevřít balíček jinglů"));
    // A path that is not a file is ignored with no message.
    asked.fileAnswer (temp.file ("missing.quivette"));
    EXPECT_TRUE (asked.messages.empty()) << "a path that is no file is ignored";

    const auto broken = temp.file ("broken.quivette");
    ASSERT_TRUE (broken.replaceWithText ("x"));
    // The same stored answer is called again, now with a broken file. The error appears under the
    // page title and the list keeps its one item.
    asked.fileAnswer (broken);
    ASSERT_EQ (asked.messages.size(), 1u);
    EXPECT_EQ (asked.messages[0].first, "Jingly");
    EXPECT_EQ (library.getNumItems(), 1);
}

TEST_F (JinglePage, EditingOpensACopyAndApplyingReloadsOnlyAChangedFile)
{
    const auto id = add ("a", 2.5);
    // The editor gets a copy of the item and the decoded length, 2.5 s.
    controller->editJingle (id);
    ASSERT_EQ (asked.editorsShown, 1);
    EXPECT_EQ (asked.editorItem.id, id);
    EXPECT_DOUBLE_EQ (asked.editorLength, 2.5);
    // A null id shows no editor.
    controller->editJingle (juce::Uuid());
    EXPECT_EQ (asked.editorsShown, 1);

    int waits = 0;
    // Counts stop requests and reports each one as confirmed.
    audio.stopAndWait = [&] {
        ++waits;
        return true;
    };
    auto edited = asked.editorItem;
    edited.name = "renamed";
    edited.gainDb = -6.0;
    // The file is unchanged, so name and gain are applied with no stop and no reload, and the
    // row's title follows.
    controller->applyEditedJingle (edited);
    EXPECT_EQ (library.find (id)->name, "renamed");
    EXPECT_EQ (waits, 0) << "the same file: nothing stops or reloads";
    EXPECT_EQ (page.getRow (0)->getTitleLabel().getText(), "renamed");

    const auto b = wav ("b", 1.0);
    edited.file = b;
    // A new file stops once, and the file is then decoded on the worker.
    controller->applyEditedJingle (edited);
    EXPECT_EQ (waits, 1);
    ASSERT_TRUE (test::pumpUntil ([&] { return ! controller->isDecodingJingles(); }, 20000)) << "read on the worker";
    EXPECT_TRUE (library.isDecoded (edited.file));
    // Only b's audio remains, because the old file is no longer used.
    EXPECT_EQ (library.getNumDecoded(), 1) << "the old file's audio went";

    edited.file = temp.file ("audio/gone.wav");
    // gone.wav does not exist. The failure appears after the worker ends, and the jingle keeps b.
    controller->applyEditedJingle (edited);
    ASSERT_TRUE (test::pumpUntil ([&] { return ! controller->isDecodingJingles(); }, 20000));
    ASSERT_EQ (asked.messages.size(), 1u);
    EXPECT_EQ (asked.messages[0].first, "Jingle");
    EXPECT_EQ (library.find (id)->file, b) << "the jingle keeps the file it had";

    // A jingle removed while its editor was open takes nothing.
    library.removeItems (id);
    // The id is gone, so the edit is dropped rather than added back.
    controller->applyEditedJingle (edited);
    EXPECT_EQ (library.getNumItems(), 0);
}

TEST_F (JinglePage, AFileChosenInTheEditorIsReadOnTheWorkerAndTakenOnlyByAJingleThatStillNamesIt)
{
    // Every read waits at the gate while it is closed; the test opens it to set a case up.
    // Each decode makes its own format list.
    const auto gate = std::make_shared<test::ReadGate>();
    // Shared and atomic because the factory may run on the worker thread while the test reads the
    // count.
    const auto decodes = std::make_shared<std::atomic<int>> (0);
    // The factory is called once per decode, so counting its calls counts file reads.
    library.setDecoderFormats ([gate, decodes] {
        ++*decodes;
        return test::gatedWavFormats (gate);
    });

    // What the test does while the read waits behind the closed gate.
    enum class Meanwhile { nothing, removed, anotherFile, oldFileBack, savedUnchanged };
    struct Case
    {
        const char* what;
        bool decodes;
        Meanwhile meanwhile;
        bool oldFileRewritten = false; ///< the same file written anew is what is read
    };
    // Each case sets whether the chosen file decodes and what happens meanwhile, then checks which
    // file and audio the jingle ends up with.
    const Case cases[] {
        { "decoded: the jingle plays the new file", true, Meanwhile::nothing },
        { "not decodable: reported, the jingle keeps its old file", false, Meanwhile::nothing },
        { "removed meanwhile: nothing taken, nothing reported", true, Meanwhile::removed },
        { "another file chosen meanwhile: that file's audio", true, Meanwhile::anotherFile },
        { "the old file chosen back meanwhile: the failure concerns no jingle", false, Meanwhile::oldFileBack },
        { "its file written anew, the editor opened and saved unchanged meanwhile: IN and OUT stay, one read", true,
          Meanwhile::savedUnchanged, true },
    };

    // n gives each case its own file names, so cases never share a path.
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto tag = juce::String (n++);
        // Open while the jingle is added, so its first decode passes the gate.
        gate->open();
        const auto id = add ("old" + tag, 1.0);
        const auto old = library.find (id)->file;
        auto chosen = temp.file ("audio/broken" + tag + ".wav");
        // The rewritten case writes 0.1 s to the old path itself. The decodable case writes a new
        // 0.1 s file. The third case writes text to a .wav name.
        if (c.oldFileRewritten)
            chosen = wav ("old" + tag, 0.1); // the same path, 4800 frames now
        else if (c.decodes)
            chosen = wav ("chosen" + tag, 0.1); // 4800 frames: two reads at the gate
        else
            ASSERT_TRUE (chosen.replaceWithText ("not audio"));
        // Rows are rebuilt so the new jingle has a row for the file-label check.
        page.rebuildRows();
        // From here on, every read waits until the gate is opened again.
        gate->close();
        const auto messagesBefore = asked.messages.size();
        const int decodesBefore = *decodes;

        // A copy with a new file, name and in/out points, as an editor would return it.
        auto edited = *library.find (id);
        edited.file = chosen;
        edited.name = "edited" + tag;
        edited.inSec = 0.02;
        edited.outSec = 0.07;
        controller->applyEditedJingle (edited);
        EXPECT_FALSE (gate->timedOut()) << "applying did not read the file";
        ASSERT_NE (library.find (id), nullptr);
        EXPECT_EQ (library.find (id)->file, chosen);
        EXPECT_EQ (library.find (id)->name, "edited" + tag) << "the other fields are applied at once";
        // The new file is set at once, but no buffer exists until its read ends.
        EXPECT_TRUE (library.isAwaitingAudio (id));
        EXPECT_EQ (library.bufferFor (id), nullptr) << "it plays nothing until its audio is there";
        auto* row = page.getRow (library.indexOf (id));
        ASSERT_NE (row, nullptr);
        EXPECT_TRUE (row->getFileLabel().getText().contains (CUE_TR ("(dekóduji…)"))) << row->getFileLabel().getText();

        // A decodable file gives 4800 frames (0.1 s). Otherwise the jingle falls back to its old 1
        // s file of 48000 frames.
        auto expectedFile = c.decodes ? chosen : old;
        int expectedFrames = c.decodes ? 4800 : 48000;
        if (c.meanwhile == Meanwhile::removed)
            controller->removeJingle (id);
        else if (c.meanwhile == Meanwhile::anotherFile)
        {
            // A second apply with a 0.15 s file, 7200 frames, adds a second read. The jingle must
            // end with this file's audio.
            edited.file = expectedFile = wav ("other" + tag, 0.15);
            expectedFrames = 7200;
            controller->applyEditedJingle (edited);
        }
        else if (c.meanwhile == Meanwhile::oldFileBack)
        {
            // Choosing the old file back uses audio that is still decoded, so the jingle is not
            // awaiting. The failing read that comes later belongs to no jingle.
            edited.file = old;
            controller->applyEditedJingle (edited);
            EXPECT_FALSE (library.isAwaitingAudio (id)) << "its old audio is still there";
            ASSERT_NE (library.bufferFor (id), nullptr);
        }
        else if (c.meanwhile == Meanwhile::savedUnchanged)
        {
            // The editor has no length to place the points on while the audio is on its way.
            controller->editJingle (id);
            EXPECT_EQ (asked.editorLength, 0.0);
            JingleEditorComponent editor (asked.editorItem, asked.editorLength, show.global.globalFadeInMs,
                                          show.global.globalFadeOutMs,
                                          [this] (const JingleItem& saved) { controller->applyEditedJingle (saved); }, nullptr);
            editor.save();
            EXPECT_TRUE (library.isAwaitingAudio (id));
        }

        // Opening the gate lets the waiting reads go on.
        gate->open();
        ASSERT_TRUE (test::pumpUntil ([&] { return ! controller->isDecodingJingles(); }, 20000));
        EXPECT_FALSE (gate->timedOut());
        // Only the anotherFile case reads twice; every other case, saving unchanged included,
        // reads once.
        EXPECT_EQ (*decodes - decodesBefore, c.meanwhile == Meanwhile::anotherFile ? 2 : 1) << "files read";
        if (expectedFile != chosen)
        {
            // When the jingle does not end on the chosen file, no decoded audio for that file is
            // kept.
            EXPECT_FALSE (library.isDecoded (chosen)) << "the chosen file's audio went nowhere";
        }

        // A failure is reported only when the chosen file fails and the jingle still names it.
        // After oldFileBack the failure is silent.
        const bool reported = ! c.decodes && c.meanwhile == Meanwhile::nothing;
        ASSERT_EQ (asked.messages.size(), messagesBefore + (reported ? 1u : 0u));
        if (reported)
        {
            EXPECT_EQ (asked.messages.back().first, "Jingle");
            EXPECT_TRUE (asked.messages.back().second.contains (chosen.getFileName())) << asked.messages.back().second;
        }

        if (c.meanwhile == Meanwhile::removed)
        {
            EXPECT_EQ (library.find (id), nullptr);
            // The removed case has no jingle left to check.
            continue;
        }
        ASSERT_NE (library.find (id), nullptr);
        EXPECT_EQ (library.find (id)->file, expectedFile);
        EXPECT_EQ (library.find (id)->name, "edited" + tag);
        EXPECT_DOUBLE_EQ (library.find (id)->inSec, 0.02);
        EXPECT_DOUBLE_EQ (library.find (id)->outSec, 0.07);
        EXPECT_FALSE (library.isAwaitingAudio (id));
        ASSERT_NE (library.bufferFor (id), nullptr);
        EXPECT_EQ (library.bufferFor (id)->getNumSamples(), expectedFrames);
        // In the rewritten case the chosen path is the old path, so it stays decoded, now at 4800
        // frames. Elsewhere the old file's audio goes.
        EXPECT_EQ (library.isDecoded (old), expectedFile == old) << "the old file's audio goes once it is replaced";
        EXPECT_EQ (library.getNumRetired(), 0) << "and is freed: no slot plays it";
        row = page.getRow (library.indexOf (id));
        ASSERT_NE (row, nullptr);
        EXPECT_EQ (row->getFileLabel().getText(), expectedFile.getFileName());
    }
}

namespace
{
/** How audio that a slot still plays is put aside. */
enum class Aside
{
    rewrittenAndAddedAgain, ///< its file written anew and added again, while another jingle plays on
    packageOpened,          ///< a package opened while the jingles fade out, longer than the engine waits
};

// Expected counts for one way of putting audio aside while slots still play it.
struct RetiredCase
{
    const char* what;
    Aside aside;
    int keptAfterEach; ///< copies kept while their slots play
    int playingOn;     ///< slots that still play once the sting ended
    int stops;         ///< stops of every jingle
    // Decoded files left at the end: 3 after the rewrites (long, idle and the sting's file), 1
    // after the package opens.
    int decodedAfter;

    // Lets gtest print a case by its description.
    friend void PrintTo (const RetiredCase& c, std::ostream* os) { *os << c.what; }
};

// The JinglePage fixture with a RetiredCase parameter.
struct RetiredAudio : JinglePage, ::testing::WithParamInterface<RetiredCase>
{
};
} // namespace

TEST_P (RetiredAudio, GoesOnceNoSlotPlaysIt)
{
    const auto& c = GetParam();
    // A long jingle plays throughout; a sting plays its first copy of the file; one
    // jingle plays nothing.
    const auto longer = add ("long", 20.0);
    // The sting is added directly, so first is the id of the item that plays the first copy of
    // this file.
    const auto sting = wav ("sting", 1.0, 0.25f);
    ASSERT_EQ (library.addFile (sting, -1), "");
    controller->syncJingleSends();
    const auto first = library.getItems().back().id;
    add ("idle");
    int stops = 0;
    // Each stop request stops every slot and reports failure. Audio still playing is then kept
    // aside, and stops counts the requests.
    audio.stopAndWait = [&] {
        ++stops;
        // Every slot fades out over the show's 1.5 s, longer than the engine waits.
        for (int i = 0; i < MatrixProcessor::numJingleSlots; ++i)
            matrix.getJingleSlot (i).requestStop();
        return false;
    };
    control.playJingle (longer);
    control.playJingle (first);
    // Two blocks start both slots; the idle jingle stays silent.
    render (2);
    ASSERT_EQ (busySlots(), 2);

    if (c.aside == Aside::rewrittenAndAddedAgain)
    {
        // The sting's file written anew and added again, three times.
        const auto written = sting.getLastModificationTime();
        for (int copy = 1; copy <= 3; ++copy)
        {
            SCOPED_TRACE ("written anew " + juce::String (copy) + " times");
            test::WavSpec spec;
            spec.frames = 48000;
            // Levels of 0.35, 0.45 and 0.55 make each copy's audio differ from the one before.
            spec.level = 0.25f + 0.1f * (float) copy;
            ASSERT_TRUE (test::writeWav (sting, spec));
            ASSERT_TRUE (sting.setLastModificationTime (written + juce::RelativeTime::seconds (2.0 * copy)));
            // Adding the rewritten file again stops nothing. Only the copy the sting's slot plays
            // may stay kept aside.
            controller->addChosenJingleFiles ({ sting });
            ASSERT_TRUE (test::pumpUntil ([&] { return ! controller->isDecodingJingles(); }, 20000));
            render (2);
            ASSERT_TRUE (control.isJinglePlaying (first)) << "the first copy still plays";
            EXPECT_TRUE (test::pumpUntil ([&] { return library.getNumRetired() <= c.keptAfterEach; }, 10000))
                << library.getNumRetired() << " copies kept: only the one a slot still plays may stay";
            EXPECT_EQ (library.getNumRetired(), c.keptAfterEach) << "the copy the sting's slot plays is kept";
        }
    }
    else
    {
        // Opening a package stops once, unconfirmed. Both slots fade, so the long and sting copies
        // are kept (2) and the idle file's audio goes.
        EXPECT_EQ (controller->openJinglePackage (package ("new.quivette", { "new" })), "");
        EXPECT_EQ (names(), (std::vector<juce::String> { "new" }));
        EXPECT_EQ (busySlots(), 2) << "both fade out";
        EXPECT_EQ (library.getNumRetired(), c.keptAfterEach) << "the idle jingle's audio goes at once";
    }

    // The sting ends by itself (the long jingle, when stopped, once its fade ended); what
    // they played goes while any other jingle plays on.
    for (int i = 0; i < 200 && busySlots() > c.playingOn; ++i)
        render();
    ASSERT_EQ (busySlots(), c.playingOn);
    // Once no slot plays the kept audio, it is freed even while another jingle plays on.
    EXPECT_TRUE (test::pumpUntil ([&] { return library.getNumRetired() == 0; }, 10000))
        << library.getNumRetired() << " copies still kept after their slots ended";
    EXPECT_EQ (control.isJinglePlaying (longer), c.playingOn > 0);
    EXPECT_EQ (stops, c.stops);
    EXPECT_EQ (library.getNumDecoded(), c.decodedAfter);
}

// The rewrite case keeps 1 copy, leaves 1 slot playing, stops nothing and ends with 3 decoded
// files. The package case keeps 2, leaves none playing, stops once and ends with 1.
INSTANTIATE_TEST_SUITE_P (
    Table, RetiredAudio,
    ::testing::Values (RetiredCase { "rewritten_and_added_again_without_stopping_every_jingle", Aside::rewrittenAndAddedAgain, 1, 1, 0, 3 },
                       RetiredCase { "package_opened_while_the_jingles_fade_out", Aside::packageOpened, 2, 0, 1, 1 }),
    [] (const auto& info) { return std::string (info.param.what); });

TEST_F (JinglePage, WhichCommandsWriteTheSettingsFile)
{
    const auto a = add ("a");
    const auto pack = package ("p.quivette", { "p" });
    // Deletes the settings file, runs the command and reports whether the file was written again.
    const auto written = [this] (const std::function<void()>& command) {
        settingsFile.deleteFile();
        command();
        return settingsFile.existsAsFile();
    };

    // Adding files leaves the settings file alone; applying an edit writes it.
    EXPECT_FALSE (written ([&] {
        controller->chooseJingleFiles();
        asked.filesAnswer ({ wav ("x") });
    })) << "adding files";
    EXPECT_TRUE (written ([&] {
        auto item = *library.find (a);
        item.name = "b";
        controller->applyEditedJingle (item);
    })) << "applying an edit";
    controller->saveJinglePackageAs();
    // s gains the extension and becomes the current package, so the next save needs no chooser.
    asked.fileAnswer (temp.file ("s")); // a current package
    EXPECT_FALSE (written ([&] { controller->saveJinglePackage(); })) << "saving to the current package";
    EXPECT_TRUE (written ([&] { controller->saveJinglePackageAs(); asked.fileAnswer (temp.file ("t")); })) << "save as";
    EXPECT_TRUE (written ([&] { controller->exportJinglePackage(); asked.fileAnswer (temp.file ("u")); })) << "export";
    EXPECT_TRUE (written ([&] {
        controller->importJinglePackage (pack);
        asked.choice (2);
    })) << "import, appended";
    // temp/broken does not exist, yet a failed open still writes the settings file.
    EXPECT_TRUE (written ([&] { controller->openJinglePackage (temp.file ("broken")); })) << "a failed open too";
    // Removing and playing leave the settings file alone.
    EXPECT_FALSE (written ([&] {
        controller->confirmRemoveJingle (library.getItems().front().id);
        asked.choice (1);
    })) << "removing";
    EXPECT_FALSE (written ([&] { control.playJingle (library.getItems().front().id); })) << "playing";
}

TEST_F (JinglePage, GoPlaysTheSelectedJingleAndNothingWithoutOne)
{
    // With no jingles and no selection, GO plays nothing.
    controller->go();
    EXPECT_EQ (busySlots(), 0) << "no jingle, no selection";

    const auto a = add ("a", 3.0), b = add ("b", 3.0);
    page.rebuildRows();
    // GO plays by the page's selected id, not by list position.
    page.setSelectedId (b);
    controller->go();
    EXPECT_TRUE (control.isJinglePlaying (b));
    EXPECT_FALSE (control.isJinglePlaying (a));

    // The selected jingle removed behind the page's back: nothing.
    control.stopAllJingles();
    // 200 blocks let every fade end, so the slot count below starts from zero.
    render (200);
    // The selected id no longer exists in the library, so GO finds no jingle and starts nothing.
    library.removeItems (b);
    controller->go();
    EXPECT_EQ (busySlots(), 0);
}

TEST_F (JinglePage, FilesDroppedOnThePageGoInAtTheGapShown)
{
    add ("a");
    add ("b");
    // The page needs bounds to lay out rows. At y 140 the drop gap is index 1, between a and b.
    page.setBounds (0, 0, 1000, 600);
    page.rebuildRows();

    controller->fileDragMove (140);
    EXPECT_EQ (page.getDropIndex(), 1);
    // Leaving the drag clears the shown gap to -1.
    controller->fileDragExit();
    EXPECT_EQ (page.getDropIndex(), -1);

    controller->fileDragMove (140);
    const auto bad = temp.file ("audio/bad.wav");
    ASSERT_TRUE (bad.replaceWithText ("x"));
    // d1, bad and d2 go in at gap 1 in order. bad is removed once its decode fails, and one box
    // reports it.
    controller->filesDropped ({ wav ("d1").getFullPathName(), bad.getFullPathName(), wav ("d2").getFullPathName() }, 140);
    ASSERT_TRUE (test::pumpUntil ([&] { return ! controller->isDecodingJingles(); }, 20000));
    EXPECT_EQ (names(), (std::vector<juce::String> { "a", "d1", "d2", "b" }));
    // After the drop both the gap and the drop line are cleared.
    EXPECT_EQ (page.getDropIndex(), -1);
    EXPECT_FALSE (page.isDropLineShown());
    EXPECT_EQ (page.getNumRows(), 4);
    ASSERT_EQ (asked.messages.size(), 1u);
    EXPECT_EQ (asked.messages[0].first, "Jingle");
    EXPECT_EQ (library.getItems()[1].sends.size(), 1u);

    // A y above every row drops at index 0.
    controller->filesDropped ({ wav ("first").getFullPathName() }, -500);
    ASSERT_TRUE (test::pumpUntil ([&] { return ! controller->isDecodingJingles(); }, 20000));
    EXPECT_EQ (names().front(), "first");

    // A folder and a file inside it: the file comes twice in one drop, is decoded once,
    // and both of its jingles get the audio.
    const auto twice = temp.file ("folder/twice.wav");
    // 2 s at 48 kHz, 96000 frames.
    test::WavSpec spec;
    spec.frames = 2 * 48000;
    ASSERT_TRUE (test::writeWav (twice, spec));
    // The folder brings in its file and the file comes again on its own, so one drop makes two
    // jingles from one decode.
    controller->filesDropped ({ twice.getParentDirectory().getFullPathName(), twice.getFullPathName() }, -500);
    ASSERT_TRUE (test::pumpUntil ([&] { return ! controller->isDecodingJingles(); }, 20000));
    std::vector<juce::Uuid> twiceIds;
    for (const auto& item : library.getItems())
        if (item.file == twice)
            twiceIds.push_back (item.id);
    ASSERT_EQ (twiceIds.size(), 2u);
    for (const auto& id : twiceIds)
    {
        EXPECT_FALSE (library.isAwaitingAudio (id));
        // Both jingles of the file get the shared audio of 96000 frames.
        ASSERT_NE (library.bufferFor (id), nullptr) << "every jingle of the file plays it";
        EXPECT_EQ (library.bufferFor (id)->getNumSamples(), 2 * 48000);
    }
}

TEST_F (JinglePage, ASaveWithAJingleWhoseMediaWereRefusedNamesItAndSaysWhatToDo)
{
    // A package whose jingles' media lead out of it: they are listed without a file.
    const auto opened = temp.file ("packages/hostile.quivette");
    ASSERT_TRUE (opened.getParentDirectory().createDirectory());
    // A package whose media paths lead outside it: one goes up a folder and one is an absolute
    // path.
    const auto zip = test::makeZip ({ { "jingles.json", CUE_TEXT (R"({"jingles":[
        {"name":"Fanfára","media":"../x.wav"},
        {"name":"b","note":"Úvod","media":"/etc/hostname"}
    ]})"), 6 } });
    ASSERT_TRUE (opened.replaceWithData (zip.getData(), zip.getSize()));
    // The open reports an error yet lists both jingles, each with an empty file.
    EXPECT_NE (controller->openJinglePackage (opened), "");
    ASSERT_EQ (library.getNumItems(), 2);
    ASSERT_EQ (library.getItems()[0].file, juce::File());
    const auto bytesOf = [] (const juce::File& file) {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    };
    // The package bytes are kept, to show that refused saves leave it untouched.
    const auto before = bytesOf (opened);

    // The expected refusal text for a jingle label, as the row shows it.
    const auto refused = [] (const juce::String& label) {
        return CUE_TR ("Jingle „") + label + CUE_TR ("“ nemá zvukový soubor. Odeberte ho ze seznamu, nebo mu v editoru vyberte soubor.");
    };
    struct Case
    {
        const char* what;
        std::function<void()> command;
        const char* title;
    };
    // Save, save as and export with the titles their refusals carry.
    const Case commands[] {
        { "save", [&] { controller->saveJinglePackage(); }, "Jingly" },
        { "save as", [&] { controller->saveJinglePackageAs(); asked.fileAnswer (temp.file ("packages/as")); }, "Jingly" },
        { "export", [&] { controller->exportJinglePackage(); asked.fileAnswer (temp.file ("packages/out")); }, "Export jinglů" },
    };
    // The first jingle is refused by its name. The second is refused by its note, since its row
    // shows the note.
    for (const auto* label : { "Fanfára", "Úvod" })
    {
        for (const auto& c : commands)
        {
            SCOPED_TRACE (juce::String (c.what) + " with " + CUE_TEXT (label));
            asked.messages.clear();
            c.command();
            ASSERT_EQ (asked.messages.size(), 1u);
            EXPECT_EQ (asked.messages[0].first, CUE_TEXT (c.title));
            EXPECT_EQ (asked.messages[0].second, refused (CUE_TEXT (label))) << "the jingle by the name its row shows";
        }
        // Removing the first one, as the message says, moves the refusal on to the next.
        if (library.getItems()[0].name == CUE_TEXT ("Fanfára"))
            library.removeItems (library.getItems()[0].id);
    }
    // No command wrote the opened package or created a new one.
    EXPECT_EQ (bytesOf (opened), before) << "the package on disk is kept as it was";
    EXPECT_FALSE (temp.file ("packages/as.quivette").exists() || temp.file ("packages/out.quivette").exists());

    // Choosing its file, the other way out, lets the save through.
    auto chosen = library.getItems()[0];
    // Giving the remaining jingle a real file takes away the reason for the refusal.
    chosen.file = wav ("chosen");
    controller->applyEditedJingle (chosen);
    ASSERT_TRUE (test::pumpUntil ([&] { return ! controller->isDecodingJingles(); }, 20000));
    asked.messages.clear();
    // Save then writes the current package with no message, so its bytes change.
    controller->saveJinglePackage();
    EXPECT_TRUE (asked.messages.empty());
    EXPECT_NE (bytesOf (opened), before);
}

TEST_F (JinglePage, TheSameFileChosenAgainInTheEditorAfterItWasRewrittenIsReadAgain)
{
    const auto file = wav ("sting", 1.0, 0.25f);
    ASSERT_EQ (library.addFile (file, -1), "");
    controller->syncJingleSends();
    const auto id = library.getItems().back().id;
    // No fade-in, so two blocks reach full level and the peak equals the WAV level.
    library.find (id)->fadeInMs = 0.0;
    // Stops all slots, renders 80 blocks to let the fades end, drains the tap, then plays and
    // returns the peak of two blocks.
    const auto heardPlaying = [&] {
        control.stopAllJingles();
        render (80);
        heard();
        control.playJingle (id);
        render (2);
        return heard();
    };
    ASSERT_NEAR (heardPlaying(), 0.25f, 1e-4f);

    // Rewritten in place with other audio of the same length, then chosen again.
    const auto written = file.getLastModificationTime();
    test::WavSpec spec;
    spec.frames = 48000;
    spec.level = 0.75f;
    ASSERT_TRUE (test::writeWav (file, spec));
    // A modification time 2 s later than before marks this as a different version of the same
    // path.
    ASSERT_TRUE (file.setLastModificationTime (written + juce::RelativeTime::seconds (2.0)));
    auto edited = *library.find (id);
    edited.file = file;
    // The same path applied again is read again rather than taken as unchanged, so the jingle
    // plays the 0.75-level audio.
    controller->applyEditedJingle (edited);
    ASSERT_TRUE (test::pumpUntil ([&] { return ! controller->isDecodingJingles(); }, 20000));
    EXPECT_TRUE (asked.messages.empty());
    EXPECT_NEAR (heardPlaying(), 0.75f, 1e-4f) << "the file as it is now";
}
} // namespace cue
