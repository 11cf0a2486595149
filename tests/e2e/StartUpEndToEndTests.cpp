// How the program starts and ends as an operator meets it outside the window: started
// from a terminal (then closed), given files by second starts from terminals and file
// managers, also while it is on its way out. bin/Ferrolin runs on the rig's X server
// and JACK server; the phone on 127.0.0.1 tells what it has open and plays, and the
// files it leaves tell how it ended.

#include "e2e/rig/ProgramRig.h"

#include "support/WavFixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace cue
{
namespace
{
using test::ProgramRig;

/** Generous: a loaded machine starts the program and opens shows slowly. */
constexpr int waitMs = 60000;

void sleepMs (int ms) { std::this_thread::sleep_for (std::chrono::milliseconds (ms)); }

bool waitUntil (const std::function<bool()>& condition, int timeoutMs = waitMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 50)
    {
        if (condition())
            return true;
        sleepMs (50);
    }
    return condition();
}

int status (const test::HttpReply& reply)
{
    return reply.statusLine.size() >= 12 ? std::stoi (reply.statusLine.substr (9, 3)) : -1;
}

class StartUpEndToEnd : public testing::Test
{
protected:
    void SetUp() override { makeRig ({}); }

    void makeRig (ProgramRig::Options options)
    {
        options.tag = "startup";
        rig = std::make_unique<ProgramRig> (ProgramRig::builtProgram(), options);
        // A missing jackd or Xvfb fails here: the install script provides both.
        const auto error = rig->startServers();
        ASSERT_TRUE (error.isEmpty()) << error;
        ASSERT_TRUE (rig->writeSettings (rig->settings()).wasOk());
    }

    juce::File file (const juce::String& name) const { return rig->workFolder().getChildFile (name); }

    /** A show of one-second tones, one cue per name. */
    juce::File writeShow (const juce::String& path, const juce::StringArray& cueNames) const
    {
        ShowDocument show;
        for (const auto& name : cueNames)
        {
            const auto wav = file ("audio/" + name + ".wav");
            wav.getParentDirectory().createDirectory();
            EXPECT_TRUE (test::writeWav (wav, ProgramRig::sampleRate, 2, test::SampleFormat::float32, ProgramRig::sampleRate,
                                         [] (int, std::int64_t f) { return 0.25f * (float) std::sin (0.13 * (double) f); }));
            CueItem cue;
            cue.name = name;
            cue.file = wav;
            show.cues.push_back (cue);
        }
        const auto package = file (path);
        package.getParentDirectory().createDirectory();
        const auto written = test::writeShow (show, package);
        EXPECT_TRUE (written.wasOk()) << written.getErrorMessage();
        return package;
    }

    /** The program's state document as the phone reads it. */
    juce::var state() const { return juce::JSON::parse (juce::String (rig->phone ("/state").body)); }

    /** The names of the cues the phone lists. */
    juce::StringArray phoneCueNames() const
    {
        juce::StringArray names;
        const auto document = state();
        if (const auto* cues = document["cues"].getArray())
            for (const auto& cue : *cues)
                names.add (cue["name"].toString());
        return names;
    }

    /** Waits until the phone lists exactly these cues. */
    bool waitForPhoneCues (const juce::StringArray& names)
    {
        return waitUntil ([&] { return phoneCueNames() == names; });
    }

    /** Waits for the banner to name every one of the paths (in the settings' language). */
    bool waitForBannerNaming (const juce::StringArray& paths)
    {
        const auto namesAll = [&] (const juce::String& line) {
            for (const auto& p : paths)
                if (! line.contains (p))
                    return false;
            return line.startsWith ("banner ");
        };
        for (const auto& line : rig->program().getLines())
            if (namesAll (line))
                return true;
        while (const auto line = rig->program().waitForLine ("banner ", waitMs))
            if (namesAll (*line))
                return true;
        return false;
    }

    /** The program's private temporary folder of the run: the show's work folder and
        everything the program unpacks lie there. */
    juce::File workArea() const
    {
        return rig->getHome().root.getChildFile ("tmp").getChildFile ("Ferrolin-" + juce::String ((int) ::getuid()));
    }

    std::unique_ptr<ProgramRig> rig;
};
} // namespace

//==============================================================================
/** The terminal that started the program is closed while a cue plays: the program
    ends as if the operator had quit it, with the settings saved and the show's media
    copies gone from the temporary folder. */
TEST_F (StartUpEndToEnd, AHangUpEndsTheProgramLikeAQuit)
{
    const auto show = writeShow ("evening.tambrel", { "intro", "outro" });
    const auto error = rig->startProgram ({ show.getFullPathName() }, waitMs);
    ASSERT_TRUE (error.isEmpty()) << error;
    ASSERT_TRUE (waitForPhoneCues ({ "intro", "outro" })) << rig->program().getLines().joinIntoString (" | ");
    ASSERT_EQ (status (rig->phone ("/go")), 200);
    ASSERT_TRUE (waitUntil ([&] { return (bool) state()["playing"]; })) << "the phone's GO never played";

    const auto work = workArea().getChildFile ("work");
    ASSERT_TRUE (work.getChildFile ("media/intro.wav").existsAsFile()) << "the show plays from its copies";
    {
        const auto before = juce::XmlDocument::parse (rig->settingsFile());
        ASSERT_NE (before, nullptr);
        ASSERT_FALSE (before->hasAttribute ("winW")) << "the window is saved only when the program ends";
    }

    ASSERT_TRUE (rig->program().signal (SIGHUP));
    EXPECT_EQ (rig->program().waitForExit (waitMs), std::optional<int> (0)) << "129 is an end by the signal itself";
    EXPECT_TRUE (rig->program().findOrWaitForLine ("saved settings", 1000).has_value())
        << rig->program().getLines().joinIntoString (" | ");
    EXPECT_FALSE (work.exists()) << "the show's media copies stay in the temporary folder";

    const auto after = juce::XmlDocument::parse (rig->settingsFile());
    ASSERT_NE (after, nullptr);
    EXPECT_EQ (after->getIntAttribute ("winW"), 1160);
    AppSettings kept;
    ASSERT_EQ (loadAppSettings (kept, rig->settingsFile(), "en"), SettingsLoad::loaded);
    EXPECT_EQ (kept.remoteToken, rig->getToken()) << "the rest of the settings is kept";
}

/** From terminals: the program started in the shows' folder with the show's name as
    typed, later given more from a terminal in another folder. Each path is read in the
    folder of the terminal that typed it; one that leads to nothing is named. */
TEST_F (StartUpEndToEnd, PathsTypedInATerminalAreReadInItsFolderAndAMissingOneIsNamed)
{
    const auto tonight = writeShow ("shows/tonight.tambrel", { "opening", "finale" });
    const auto encore = writeShow ("encore/encore.tambrel", { "encore" });
    const auto showsFolder = tonight.getParentDirectory(), encoreFolder = encore.getParentDirectory();

    // ~/shows$ Ferrolin tonight.tambrel notes.tambrel
    const auto error = rig->startProgram ({ "tonight.tambrel", "notes.tambrel" }, waitMs, showsFolder);
    ASSERT_TRUE (error.isEmpty()) << error;
    ASSERT_TRUE (waitForPhoneCues ({ "opening", "finale" })) << rig->program().getLines().joinIntoString (" | ");
    const auto notes = showsFolder.getChildFile ("notes.tambrel").getFullPathName();
    EXPECT_TRUE (waitForBannerNaming ({ notes })) << rig->program().getLines().joinIntoString (" | ");

    // ~/encore$ Ferrolin encore.tambrel
    EXPECT_EQ (rig->handOver ({ "encore.tambrel" }, waitMs, encoreFolder), std::optional<int> (0));
    ASSERT_TRUE (waitForPhoneCues ({ "encore" })) << rig->program().getLines().joinIntoString (" | ");
    ASSERT_EQ (status (rig->phone ("/go")), 200);
    EXPECT_TRUE (waitUntil ([&] {
        const auto now = state();
        return (bool) now["playing"] && now["currentName"].toString() == "encore";
    })) << "the show handed over does not play";

    // ~/encore$ Ferrolin tonight.tambrel: no such file in this folder. The running
    // program's own folder holds one of that name, and it is not asked.
    EXPECT_EQ (rig->handOver ({ "tonight.tambrel" }, waitMs, encoreFolder), std::optional<int> (0));
    const auto wrong = encoreFolder.getChildFile ("tonight.tambrel").getFullPathName();
    EXPECT_TRUE (waitForBannerNaming ({ notes, wrong })) << rig->program().getLines().joinIntoString (" | ");
    EXPECT_EQ (phoneCueNames(), juce::StringArray ("encore"));
}

/** A runtime folder whose path is longer than a socket address holds (107 bytes): the
    program still takes what a second start hands it. */
class StartUpInALongRuntimeFolder : public StartUpEndToEnd
{
protected:
    void SetUp() override
    {
        ProgramRig::Options options;
        options.runtimeSubfolder = juce::String::repeatedString ("a-runtime-folder-of-some-length/", 4);
        makeRig (options);
    }
};

TEST_F (StartUpInALongRuntimeFolder, ASecondStartHandsItsShowToTheRunningProgram)
{
    ASSERT_GT (rig->runtimeFolder().getFullPathName().getNumBytesAsUTF8(), 107u);
    const auto show = writeShow ("Moje show/matinee.tambrel", { "overture" });
    const auto error = rig->startProgram ({}, waitMs);
    ASSERT_TRUE (error.isEmpty()) << error;

    EXPECT_EQ (rig->handOver ({ show.getFullPathName() }, waitMs), std::optional<int> (0));
    ASSERT_TRUE (waitForPhoneCues ({ "overture" })) << rig->program().getLines().joinIntoString (" | ");
    ASSERT_EQ (status (rig->phone ("/go")), 200);
    EXPECT_TRUE (waitUntil ([&] { return (bool) state()["playing"]; })) << "the show handed over does not play";
}

/** The operator opens a show while the program is still on its way out (it holds its
    single-instance lock a moment longer and takes nothing more): the show is not lost;
    this start waits, becomes the program and opens it. */
TEST_F (StartUpEndToEnd, AStartThatFindsTheProgramQuittingOpensTheShowItselfOnceItHasGone)
{
    const auto show = writeShow ("late.tambrel", { "late" });
    const auto lockPath = rig->runtimeFolder().getChildFile ("Ferrolin_SingleInstance_Hollowmere.lock").getFullPathName();
    const int lock = ::open (lockPath.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE (lock, 0);
    ASSERT_EQ (::flock (lock, LOCK_EX | LOCK_NB), 0);
    std::thread quitting ([lock] {
        sleepMs (2000);
        ::close (lock);
    });

    const auto error = rig->startProgram ({ show.getFullPathName() }, waitMs);
    quitting.join();
    ASSERT_TRUE (error.isEmpty()) << error;
    ASSERT_TRUE (waitForPhoneCues ({ "late" })) << rig->program().getLines().joinIntoString (" | ");
    ASSERT_EQ (status (rig->phone ("/go")), 200);
    EXPECT_TRUE (waitUntil ([&] { return (bool) state()["playing"]; })) << "the show does not play";
}
} // namespace cue
