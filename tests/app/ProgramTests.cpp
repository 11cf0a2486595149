// The real program, started as a child process under the test run's X server.

#include "support/ProgramProcess.h"
#include "app/files/SessionRestore.h"
#include "jingles/JingleLibrary.h"
#include "support/JingleEngines.h"
#include "support/WavFixture.h"
#include "platform/SaveTemporary.h"
#include "platform/Text.h"
#include "support/X11Windows.h"
#include "support/TestEnvironment.h"
#include "ShowFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace cue
{
namespace
{
    // Folder the test runner names in an environment variable; a default juce::File when the
    // variable is unset, which SetUp takes as the signal to skip.
    juce::File buildFolder()
    {
        const char* dir = std::getenv ("FERROLIN_TEST_BINARY_DIR");
        return dir != nullptr ? juce::File (juce::String (juce::CharPointer_UTF8 (dir))) : juce::File();
    }

    // Generous: CI starts all suites at once on a loaded machine.
    constexpr int startTimeoutMs = 30000;
    // Also bounds the wait for the saved-settings line, since on a quit the settings are written
    // before the exit.
    constexpr int quitTimeoutMs = 20000;

    // Builds on IsolatedTest, whose home, config, runtime and temporary folders environment()
    // passes to every child, so a child reads and writes only inside them.
    class ProgramTest : public test::IsolatedTest
    {
    protected:
        // Skips rather than fails when the runner or the display is missing, but fails when the
        // variable is set and the binary is absent, since then the build itself is incomplete.
        void SetUp() override
        {
            if (buildFolder() == juce::File())
                GTEST_SKIP() << "FERROLIN_TEST_BINARY_DIR is not set (ctest sets it)";
            ASSERT_TRUE (test::ProgramProcess::programIn (buildFolder()).existsAsFile()) << "the program is not built";
            if (std::getenv ("DISPLAY") == nullptr)
                GTEST_SKIP() << "no X server (run the tests under xvfb-run)";
        }

        // The runtime folder is a parameter because it holds the single-instance lock file (see
        // the held-lock test): two children given different folders run side by side, while the
        // same folder makes a second start hand over to the first.
        std::map<std::string, std::string> environment (const juce::File& runtime) const
        {
            return { { "HOME", home().getFullPathName().toStdString() },
                     { "XDG_CONFIG_HOME", configHome().getFullPathName().toStdString() },
                     { "XDG_RUNTIME_DIR", runtime.getFullPathName().toStdString() },
                     { "TMPDIR", tmpDir().getFullPathName().toStdString() },
                     { "FERROLIN_REPORT_EVENTS", "1" },
                     // In a sanitizer build the child is checked for memory errors; its leak
                     // report is left out, as the sound libraries loaded and unloaded at run
                     // time by the device probe leave blocks the report cannot place.
                     { "ASAN_OPTIONS", childAsanOptions() } };
        }

        // Appends to any inherited options with a colon, so "halt_on_error=1" becomes
        // "halt_on_error=1:detect_leaks=0"; when the variable is unset or empty the result is just
        // "detect_leaks=0".
        static std::string childAsanOptions()
        {
            const char* current = std::getenv ("ASAN_OPTIONS");
            return (current != nullptr && *current != 0 ? std::string (current) + ":" : std::string()) + "detect_leaks=0";
        }

        /** Starts the program and waits for its ready line; the ready line's numbers. */
        std::vector<int> startReady (test::ProgramProcess& p, const juce::StringArray& args = {})
        {
            return startReadyIn (p, runtimeDir(), args);
        }

        // Returns the whole-number tokens of the ready line in order, or an empty vector if none
        // arrived in time; callers assert a size of 8, read as window x, y, width, height, then
        // display x, y, width, height.
        std::vector<int> startReadyIn (test::ProgramProcess& p, const juce::File& runtime, const juce::StringArray& args = {})
        {
            // A failed start is an EXPECT, not an ASSERT, so this still returns, and the caller's
            // size check is what stops the test.
            EXPECT_TRUE (p.start (test::ProgramProcess::programIn (buildFolder()), args, environment (runtime)));
            const auto ready = p.waitForLine ("ready", startTimeoutMs);
            EXPECT_TRUE (ready.has_value()) << p.getLines().joinIntoString ("\n");
            std::vector<int> numbers;
            if (ready)
                for (auto& token : juce::StringArray::fromTokens (*ready, " ", ""))
                    if (token.containsOnly ("-0123456789"))
                        numbers.push_back (token.getIntValue());
            return numbers;
        }

        // The settings file a run writes on quit; its folder also holds save temporaries and the
        // session files used after an update.
        juce::File settingsFile() const { return configHome().getChildFile ("Ferrolin/app.xml"); }

        /** A jingle package of short jingles, written as the program writes one. */
        juce::File jinglePackage (const juce::String& name, int jingles)
        {
            // Builds the package with JingleLibrary itself, so its format is the one the program
            // reads; each jingle is a 4800-frame WAV in the test's temporary folder.
            test::FakeStopWait wait;
            JingleLibrary library (wait);
            for (int i = 0; i < jingles; ++i)
            {
                const auto wav = temp.file (name + "-" + juce::String (i) + ".wav");
                test::WavSpec spec;
                spec.frames = 4800;
                EXPECT_TRUE (test::writeWav (wav, spec));
                // Both library calls report success with an empty error string.
                EXPECT_EQ (library.addFile (wav, -1), "");
            }
            const auto package = temp.file (name + ".quivette");
            EXPECT_EQ (library.writeJinglePackage (package), "");
            return package;
        }
    };
} // namespace

// The ready line gives the window's and then the display's bounds; centring is checked to within
// one pixel because halving an odd size difference in integers can leave the two centres a pixel
// apart.
TEST_F (ProgramTest, FirstStartOpensTheWindowCentredAtItsDefaultSizeAndQuitsOnSigterm)
{
    test::ProgramProcess program;
    const auto n = startReady (program);
    ASSERT_EQ (n.size(), 8u);
    const juce::Rectangle<int> window (n[0], n[1], n[2], n[3]), display (n[4], n[5], n[6], n[7]);
    EXPECT_EQ (window.getWidth(), 1160);
    EXPECT_EQ (window.getHeight(), 680);
    EXPECT_LE (std::abs (window.getCentreX() - display.getCentreX()), 1);
    EXPECT_LE (std::abs (window.getCentreY() - display.getCentreY()), 1);
    EXPECT_FALSE (settingsFile().exists()) << "nothing is written before a change or the quit";

    // SIGTERM is the quit path under test: the child must first write its settings and then exit
    // with status 0.
    ASSERT_TRUE (program.signal (SIGTERM));
    EXPECT_TRUE (program.waitForLine ("saved settings", quitTimeoutMs).has_value());
    EXPECT_EQ (program.waitForExit (quitTimeoutMs), std::optional<int> (0));

    const auto xml = juce::XmlDocument::parse (settingsFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("winW"), 1160);
    EXPECT_EQ (xml->getIntAttribute ("winX"), window.getX());
    EXPECT_EQ (xml->getStringAttribute ("mode"), "auto");
    EXPECT_EQ (xml->getStringAttribute ("outputDevice"), "Ferrolin Clock") << "the engine's own output";
    EXPECT_EQ (xml->getStringAttribute ("outputType"), "Virtual");
}

// The program's start-up clean-up must remove only a leftover that carries its own save-temporary
// naming, keep a foreign .tmp file, and keep a temporary that a save in this test process still
// holds.
TEST_F (ProgramTest, StartUpClearsWhatKilledSettingsSavesLeftAndNothingElse)
{
    const auto folder = settingsFile().getParentDirectory();
    ASSERT_TRUE (folder.createDirectory());
    const auto killed = folder.getChildFile (".app.xml.ferrolin-save-999999999-k1lled00");
    ASSERT_TRUE (killed.replaceWithText ("what a killed save left"));
    const auto foreign = folder.getChildFile (".app.xml.tmp");
    ASSERT_TRUE (foreign.replaceWithText ("not ours"));
    // Lives to the end of the test, so its temporary file exists for the whole time the child
    // starts.
    platform::SaveTemporary running (folder.getChildFile ("keymappings.xml")); // a save running in this process

    test::ProgramProcess program;
    ASSERT_EQ (startReady (program).size(), 8u);
    EXPECT_FALSE (killed.exists());
    EXPECT_TRUE (foreign.existsAsFile());
    EXPECT_TRUE (running.getFile().existsAsFile());

    ASSERT_TRUE (program.signal (SIGTERM));
    EXPECT_EQ (program.waitForExit (quitTimeoutMs), std::optional<int> (0));
}

TEST_F (ProgramTest, ClosingTheWindowQuitsAndTheSavedBoundsComeBack)
{
    // A window saved somewhere else opens there.
    settingsFile().getParentDirectory().createDirectory();
    // Hand-written settings with bounds away from the default and repeatAll set; the program must
    // keep both when it rewrites the file on quit.
    ASSERT_TRUE (settingsFile().replaceWithText (
        "<FerrolinApp winX=\"40\" winY=\"50\" winW=\"1000\" winH=\"600\" winMax=\"0\" repeatAll=\"1\"/>"));

    ASSERT_TRUE (test::holdWindowManagerAtoms());
    test::ProgramProcess program;
    const auto n = startReady (program);
    ASSERT_EQ (n.size(), 8u);
    EXPECT_EQ (juce::Rectangle<int> (n[0], n[1], n[2], n[3]), juce::Rectangle<int> (40, 50, 1000, 600));

    // A request that reaches the window before it is ready for it is lost, as with a
    // real window manager; ask again a few times as a user would click again.
    ASSERT_GE (test::closeX11WindowsOf (program.getPid()), 1);
    bool saved = program.waitForLine ("saved settings", 2000).has_value();
    // Up to ten more close requests, two seconds apart, stopping once settings are saved or no
    // window is left; one longer wait then covers a quit already under way.
    for (int attempt = 0; attempt < 10 && ! saved && test::closeX11WindowsOf (program.getPid()) >= 1; ++attempt)
        saved = program.waitForLine ("saved settings", 2000).has_value();
    if (! saved)
        saved = program.waitForLine ("saved settings", quitTimeoutMs).has_value();
    EXPECT_TRUE (saved) << program.getLines().joinIntoString ("\n");
    EXPECT_EQ (program.waitForExit (quitTimeoutMs), std::optional<int> (0));

    const auto xml = juce::XmlDocument::parse (settingsFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("winW"), 1000);
    EXPECT_TRUE (xml->getBoolAttribute ("repeatAll"));
}

// The second start gets an absolute show path with a space and non-ASCII letters, a relative name
// and a jingle package, and must exit 0 without a window while the first reports the show and the
// package by their full paths.
TEST_F (ProgramTest, SecondStartHandsItsFilesToTheFirstAndEnds)
{
    const auto showFile = temp.file ("Moje show/večer.tambrel");
    const auto jingles = jinglePackage ("jingly", 1);
    showFile.getParentDirectory().createDirectory();
    // The show's content does not matter here: only the hand-over of its path is checked.
    ASSERT_TRUE (showFile.replaceWithText ("x"));

    test::ProgramProcess first;
    ASSERT_EQ (startReady (first).size(), 8u);

    test::ProgramProcess second;
    ASSERT_TRUE (second.start (test::ProgramProcess::programIn (buildFolder()),
                               { showFile.getFullPathName(), "relative.tambrel", jingles.getFullPathName() },
                               environment (runtimeDir())));
    EXPECT_EQ (second.waitForExit (startTimeoutMs), std::optional<int> (0));
    // A 10 ms look after the exit only checks the lines already read; no ready line means it never
    // opened a window.
    EXPECT_FALSE (second.waitForLine ("ready", 10).has_value()) << "the second start shows no window";

    const auto gotShow = first.waitForLine ("incoming show", startTimeoutMs);
    ASSERT_TRUE (gotShow.has_value());
    EXPECT_EQ (gotShow->fromFirstOccurrenceOf ("incoming show ", false, false), showFile.getFullPathName());
    const auto gotJingles = first.waitForLine ("incoming jingles", startTimeoutMs);
    ASSERT_TRUE (gotJingles.has_value());
    EXPECT_EQ (gotJingles->fromFirstOccurrenceOf ("incoming jingles ", false, false), jingles.getFullPathName());

    ASSERT_TRUE (first.signal (SIGTERM));
    EXPECT_EQ (first.waitForExit (quitTimeoutMs), std::optional<int> (0));
}

// The second runtime folder gets mode 0700, as runtime folders require; with separate folders come
// separate locks, so both children reach ready instead of the second handing over.
TEST_F (ProgramTest, RunsWithDifferentRuntimeFoldersDoNotSeeEachOther)
{
    const auto otherRuntime = temp.file ("runtime-2");
    otherRuntime.createDirectory();
    ::chmod (otherRuntime.getFullPathName().toRawUTF8(), 0700);

    test::ProgramProcess first, second;
    ASSERT_EQ (startReady (first).size(), 8u);
    ASSERT_EQ (startReadyIn (second, otherRuntime).size(), 8u);

    for (auto* p : { &first, &second })
    {
        ASSERT_TRUE (p->signal (SIGTERM));
        EXPECT_EQ (p->waitForExit (quitTimeoutMs), std::optional<int> (0));
    }
}

// A plug-in scan argument runs a separate mode: it exits 0 with no output lines and neither hands
// over to nor stops the running first instance.
TEST_F (ProgramTest, ScannerModeRunsBesideAnInstanceAndEndsAtOnce)
{
    test::ProgramProcess first;
    ASSERT_EQ (startReady (first).size(), 8u);

    test::ProgramProcess scanner;
    ASSERT_TRUE (scanner.start (test::ProgramProcess::programIn (buildFolder()), { "--ferrolin-pluginscan:abc" },
                                environment (runtimeDir())));
    EXPECT_EQ (scanner.waitForExit (startTimeoutMs), std::optional<int> (0));
    EXPECT_TRUE (scanner.getLines().isEmpty());

    ASSERT_TRUE (first.signal (SIGTERM));
    EXPECT_EQ (first.waitForExit (quitTimeoutMs), std::optional<int> (0));
}

TEST_F (ProgramTest, StartingWithShowAndJinglesHandsThemOverInOrder)
{
    const auto show1 = temp.file ("a.tambrel"), show2 = temp.file ("b.tambrel"), pack = jinglePackage ("c", 1);
    for (auto& f : { show1, show2 })
        ASSERT_TRUE (f.replaceWithText ("x"));

    test::ProgramProcess program;
    // The arguments are package, show, show; only the first show is handed in, and its line comes
    // before the jingle line.
    ASSERT_EQ (startReady (program, { pack.getFullPathName(), show1.getFullPathName(), show2.getFullPathName() }).size(), 8u);
    // The show opens with the window; the jingle package follows 700 ms later.
    ASSERT_TRUE (program.waitForLine ("incoming jingles", startTimeoutMs).has_value());
    juce::StringArray incoming;
    // Filtering the lines read so far on the prefix keeps the order in which the child printed
    // them.
    for (auto& line : program.getLines())
        if (line.startsWith ("incoming"))
            incoming.add (line);
    EXPECT_EQ (incoming.joinIntoString ("|"),
               "incoming show " + show1.getFullPathName() + "|incoming jingles " + pack.getFullPathName());
    // "x" is no package: the program says so in a message, which the quit below cancels.
    EXPECT_TRUE (program.getLines().contains ("show not opened " + show1.getFullPathName()));

    ASSERT_TRUE (program.signal (SIGTERM));
    EXPECT_EQ (program.waitForExit (quitTimeoutMs), std::optional<int> (0));
}

TEST_F (ProgramTest, AShowNamedOnTheCommandLineOpens)
{
    const auto package = temp.file ("Moje show/premiéra.tambrel");
    // The 3 given to writeOneFileShow is the cue count that the opened line must report.
    ASSERT_TRUE (test::writeOneFileShow (package, temp.file ("media/a.wav"), 3, 4800));

    test::ProgramProcess program;
    ASSERT_EQ (startReady (program, { package.getFullPathName() }).size(), 8u);
    // The show opens as the window appears, before or after the ready line.
    juce::String opened;
    // Looks through the lines already read first, because the show line may have arrived before
    // the ready line; only if it is not there yet does it wait.
    for (const auto& line : program.getLines())
        if (line.startsWith ("show opened"))
            opened = line;
    if (opened.isEmpty())
        opened = program.waitForLine ("show opened", startTimeoutMs).value_or (juce::String());
    EXPECT_TRUE (opened.startsWith ("show opened 3 cues ")) << program.getLines().joinIntoString ("\n");

    ASSERT_TRUE (program.signal (SIGTERM));
    EXPECT_EQ (program.waitForExit (quitTimeoutMs), std::optional<int> (0));
}
TEST_F (ProgramTest, AfterAnUpdateTheNewProgramWaitsForTheOldOneToQuitThenTakesOverWithTheShow)
{
    test::ProgramProcess old;
    // The old instance is started first, so it holds the single-instance lock when the new one
    // starts.
    ASSERT_EQ (startReady (old).size(), 8u);

    // The show the old program saved for the restart: an untitled one of three cues.
    const auto folder = settingsFile().getParentDirectory();
    // SessionFiles::in gives the package and note paths in the settings folder that the new
    // program restores from; both must be gone once the restore is done.
    const auto session = SessionFiles::in (folder);
    ASSERT_TRUE (test::writeOneFileShow (session.package, temp.file ("media/a.wav"), 3, 4800));
    ASSERT_TRUE (session.note.replaceWithText (sessionNoteText ({ session.package, true })));

    // Started with the marker while the old one still holds the single-instance lock, the
    // new one neither hands over and ends nor comes up beside it.
    test::ProgramProcess next;
    ASSERT_TRUE (next.start (test::ProgramProcess::programIn (buildFolder()),
                             { "--after-update=" + juce::String (old.getPid()) }, environment (runtimeDir())));
    // No ready line within 1.5 s and still running at a 0 ms check: the new program is waiting on
    // the old one, neither handed over nor started beside it.
    EXPECT_FALSE (next.waitForLine ("ready", 1500).has_value());
    EXPECT_FALSE (next.waitForExit (0).has_value());

    // Only after the old one exits does the new one come up and restore the three-cue session.
    ASSERT_TRUE (old.signal (SIGTERM));
    EXPECT_EQ (old.waitForExit (quitTimeoutMs), std::optional<int> (0));
    EXPECT_TRUE (next.waitForLine ("ready", startTimeoutMs).has_value()) << next.getLines().joinIntoString ("\n");
    std::optional<juce::String> restored;
    for (const auto& line : next.getLines())
        if (line.startsWith ("session restored"))
            restored = line;
    if (! restored)
        restored = next.waitForLine ("session restored", startTimeoutMs);
    EXPECT_EQ (restored.value_or (juce::String()), "session restored 3 cues");
    EXPECT_FALSE (session.note.exists());
    EXPECT_FALSE (session.package.exists());

    // It is the running instance now: a plain second start hands over to it.
    test::ProgramProcess second;
    const auto show = temp.file ("b.tambrel");
    ASSERT_TRUE (show.replaceWithText ("x"));
    // With the old one gone the new one holds the lock, so this plain second start hands its show
    // over and exits 0.
    ASSERT_TRUE (second.start (test::ProgramProcess::programIn (buildFolder()), { show.getFullPathName() },
                               environment (runtimeDir())));
    EXPECT_EQ (second.waitForExit (startTimeoutMs), std::optional<int> (0));
    EXPECT_TRUE (next.waitForLine ("incoming show " + show.getFullPathName(), startTimeoutMs).has_value());

    ASSERT_TRUE (next.signal (SIGTERM));
    EXPECT_EQ (next.waitForExit (quitTimeoutMs), std::optional<int> (0));
}

TEST_F (ProgramTest, JinglePackagesFromTheCommandLineAndASecondStartLandOnTheJinglePage)
{
    const auto two = jinglePackage ("two", 2), one = jinglePackage ("one", 1);

    // The first start imports its package after the window is up, and shows the page.
    test::ProgramProcess first;
    ASSERT_EQ (startReady (first, { two.getFullPathName() }).size(), 8u);
    const auto imported = first.waitForLine ("jingles ", startTimeoutMs);
    ASSERT_TRUE (imported.has_value()) << first.getLines().joinIntoString ("\n");
    EXPECT_EQ (*imported, "jingles 2 on the jingle page");
    const auto lines = first.getLines();
    // Indices of the ready line and of this package's hand-in line; -1 stays if one is missing,
    // which the two checks below catch.
    int ready = -1, incoming = -1;
    for (int i = 0; i < lines.size(); ++i)
    {
        if (lines[i].startsWith ("ready"))
            ready = i;
        if (lines[i] == "incoming jingles " + two.getFullPathName())
            incoming = i;
    }
    EXPECT_GE (ready, 0);
    EXPECT_GT (incoming, ready) << "the window comes first, the jingles after it";

    ASSERT_TRUE (first.signal (SIGTERM));
    EXPECT_EQ (first.waitForExit (quitTimeoutMs), std::optional<int> (0));

    // A second start hands its package to a running first one.
    test::ProgramProcess running;
    // A fresh instance started without arguments, so the jingle-page line can come only from the
    // second start's package.
    ASSERT_EQ (startReady (running).size(), 8u);
    test::ProgramProcess second;
    ASSERT_TRUE (second.start (test::ProgramProcess::programIn (buildFolder()), { one.getFullPathName() },
                               environment (runtimeDir())));
    EXPECT_EQ (second.waitForExit (startTimeoutMs), std::optional<int> (0));
    const auto handedOver = running.waitForLine ("jingles ", startTimeoutMs);
    ASSERT_TRUE (handedOver.has_value()) << running.getLines().joinIntoString ("\n");
    EXPECT_EQ (*handedOver, "jingles 1 on the jingle page");

    ASSERT_TRUE (running.signal (SIGTERM));
    EXPECT_EQ (running.waitForExit (quitTimeoutMs), std::optional<int> (0));
}

TEST_F (ProgramTest, AStartRemovesTheUnpackFoldersOfAKilledOpenButNotThoseOfARunningProgram)
{
    // What an open killed halfway left: a full copy of a show's media.
    const auto area = tmpDir().getChildFile ("Ferrolin-" + juce::String ((int) ::getuid()));
    ASSERT_TRUE (area.createDirectory());
    ::chmod (area.getFullPathName().toRawUTF8(), 0700);
    // Makes an empty media/a.wav inside the given folder, as an interrupted unpack would leave it,
    // and returns that folder.
    const auto plant = [] (const juce::File& folder) {
        EXPECT_TRUE (folder.getChildFile ("media/a.wav").create().wasOk());
        return folder;
    };
    const auto killed = plant (area.getChildFile ("work-k1lled"));
    // A folder of the same name outside the area, which must survive to show the clean-up stays
    // inside the area.
    const auto elsewhere = plant (tmpDir().getChildFile ("work-k1lled"));

    test::ProgramProcess first;
    ASSERT_EQ (startReady (first).size(), 8u);
    EXPECT_FALSE (killed.exists()) << "the leftover of the killed open stays";
    EXPECT_TRUE (elsewhere.getChildFile ("media/a.wav").existsAsFile()) << "only the program's own area is cleared";

    // While the first runs, a program with a runtime folder (so a lock) of its own starts
    // on the same temporary folder; the first is unpacking a show right now.
    const auto unpacking = plant (area.getChildFile ("work-l1ve00"));
    const auto otherRuntime = temp.file ("runtime-2");
    ASSERT_TRUE (otherRuntime.createDirectory());
    ::chmod (otherRuntime.getFullPathName().toRawUTF8(), 0700);
    test::ProgramProcess beside;
    // beside has its own runtime folder and so its own lock, so it comes up while first runs; the
    // unpack folder planted during first's run must still be there after beside starts.
    ASSERT_EQ (startReadyIn (beside, otherRuntime).size(), 8u);
    EXPECT_TRUE (unpacking.getChildFile ("media/a.wav").existsAsFile()) << "the running program's unpack was removed";

    // beside stops before first, so first is the last to end with the unpack folder still in
    // place.
    for (auto* p : { &beside, &first })
    {
        ASSERT_TRUE (p->signal (SIGTERM));
        EXPECT_EQ (p->waitForExit (quitTimeoutMs), std::optional<int> (0));
    }

    // The first ended with that unpack unfinished, as a kill leaves one: the next start
    // alone on the area clears it.
    test::ProgramProcess next;
    // No other program runs now, so this start clears the leftover unpack folder.
    ASSERT_EQ (startReady (next).size(), 8u);
    EXPECT_FALSE (unpacking.exists());
    ASSERT_TRUE (next.signal (SIGTERM));
    EXPECT_EQ (next.waitForExit (quitTimeoutMs), std::optional<int> (0));
}

TEST_F (ProgramTest, AStartThatNoRunningProgramAnswersSaysWhichFilesItCouldNotHandOver)
{
    const auto show = temp.file (CUE_TEXT ("Moje show/večer.tambrel"));
    show.getParentDirectory().createDirectory();
    ASSERT_TRUE (show.replaceWithText ("x"));

    // A program that hangs: it holds the single-instance lock and takes nothing.
    const auto lockFile = runtimeDir().getChildFile ("Ferrolin_SingleInstance_Hollowmere.lock");
    struct HeldLock
    {
        // Closing the descriptor releases the flock when the test ends, even after a failed
        // assert.
        ~HeldLock() { ::close (fd); }
        int fd;
    } lock { ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600) };
    ASSERT_GE (lock.fd, 0);
    // LOCK_NB makes the lock attempt fail at once instead of blocking if another process already
    // holds it.
    ASSERT_EQ (::flock (lock.fd, LOCK_EX | LOCK_NB), 0);

    ASSERT_TRUE (test::holdWindowManagerAtoms());
    test::ProgramProcess second;
    ASSERT_TRUE (second.start (test::ProgramProcess::programIn (buildFolder()), { show.getFullPathName() },
                               environment (runtimeDir())));
    // It waits for the hung one to let go first, then says so.
    const auto said = second.waitForLine ("not handed over", startTimeoutMs);
    ASSERT_TRUE (said.has_value()) << second.getLines().joinIntoString ("\n");
    EXPECT_EQ (*said, "not handed over " + show.getFullPathName());
    // Still running after 500 ms: the message window keeps the process alive until it is closed.
    EXPECT_FALSE (second.waitForExit (500).has_value()) << "the message waits for the operator";

    // The operator closes the message (the window manager's close, once it is mapped).
    std::optional<int> ended;
    // Up to 60 rounds of a close request followed by a 500 ms wait, about 30 s in all, since the
    // close works only once the message window is mapped.
    for (int attempt = 0; attempt < 60 && ! ended; ++attempt)
    {
        test::closeX11WindowsOf (second.getPid());
        ended = second.waitForExit (500);
    }
    // Exit status 1 marks a start that handed nothing over, unlike the 0 of a start that handed
    // its files over.
    EXPECT_EQ (ended, std::optional<int> (1));
    EXPECT_FALSE (second.getLines().joinIntoString ("\n").contains ("ready")) << "it did not start beside the hung one";
}
} // namespace cue
