#include "engine/JackReports.h"
#include "engine/VirtualDevice.h"

#include "support/JackTestServer.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <vector>
#include <unistd.h>

/* The device manager asks at start-up whether a JACK server runs. Most machines run none,
   and libjack reports that on standard error: the program must not print those lines at
   every start, yet keep libjack's reports once a server answered and its cards are used. */

namespace cue
{
namespace
{
/** What the process writes to its standard error while the object lives. */
class StandardErrorCapture
{
public:
    StandardErrorCapture()
    {
        std::fflush (stderr);
        saved = ::dup (STDERR_FILENO);
        ::dup2 (::open (file.getFile().getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
    }

    ~StandardErrorCapture() { finish(); }

    juce::String finish()
    {
        if (saved >= 0)
        {
            std::fflush (stderr);
            ::dup2 (saved, STDERR_FILENO);
            ::close (saved);
            saved = -1;
        }
        return file.getFile().loadFileAsString();
    }

private:
    juce::TemporaryFile file { ".txt" };
    int saved = -1;
};

bool mentionsJack (const juce::String& text)
{
    return text.containsIgnoreCase ("jack") || text.containsIgnoreCase ("server");
}

/** The device types the engine's manager offers now. */
juce::StringArray probeTypes()
{
    SafeAudioDeviceManager manager;
    juce::OwnedArray<juce::AudioIODeviceType> types;
    manager.createAudioDeviceTypes (types);
    juce::StringArray names;
    for (auto* t : types)
        names.add (t->getTypeName());
    return names;
}

/** What a libjack setter was handed, in order. */
std::vector<QuietJackReports::Reporter> errorReporters, infoReporters;
void recordErrorReporter (QuietJackReports::Reporter r) { errorReporters.push_back (r); }
void recordInfoReporter (QuietJackReports::Reporter r) { infoReporters.push_back (r); }

/** Opens and closes a client of the default server without starting one. */
void tryJackClient()
{
    jack_status_t status {};
    if (auto* client = jack_client_open ("ferrolin-probe-test", JackNoStartServer, &status))
        jack_client_close (client);
}
} // namespace

TEST (SafeDeviceManager, TheProbeForAJackServerPrintsNothingWhenNoneRuns)
{
    test::ScopedEnvironment env;
    env.set ("JACK_DEFAULT_SERVER", "ferrolin-none-" + std::to_string (::getpid()));

    StandardErrorCapture capture;
    const auto types = probeTypes();
    tryJackClient(); // a later attempt, as at the framework's clean-up, stays quiet too
    const auto printed = capture.finish();

    EXPECT_FALSE (types.contains ("JACK"));
    EXPECT_TRUE (types.contains ("Virtual"));
    EXPECT_FALSE (mentionsJack (printed)) << printed;
}

TEST (JackProbeReports, AreGivenBackOnceAServerAnswered)
{
    if (! test::isJackdInstalled())
        GTEST_SKIP() << "jackd is not installed (Debian package jackd2)";

    const std::string serverName = "ferrolin-probe-" + std::to_string (::getpid());
    test::ScopedEnvironment env;
    env.set ("JACK_DEFAULT_SERVER", serverName);
    env.set ("JACK_NO_AUDIO_RESERVATION", "1");
    test::DummyJackServer server (serverName, 48000);
    ASSERT_TRUE (server.started());
    ASSERT_NE (test::waitForJack (15000), nullptr) << server.lastWords();

    EXPECT_TRUE (probeTypes().contains ("JACK"));

    // The server is there, so trouble with it is worth reporting: a client of a server
    // that does not run is reported again.
    env.set ("JACK_DEFAULT_SERVER", serverName + "-gone");
    StandardErrorCapture capture;
    tryJackClient();
    const auto printed = capture.finish();
    EXPECT_TRUE (mentionsJack (printed)) << "libjack's reports stayed dropped";
}

TEST (JackProbeReports, NoReporterIsEverHandedToLibjackAsNull)
{
    // JACK1's libjack calls whatever it was given at its next message, so a null
    // reporter crashes the program (when the server stops, for one).
    errorReporters.clear();
    infoReporters.clear();
    {
        QuietJackReports quiet ({ &recordErrorReporter, &recordInfoReporter });
        quiet.giveBack();
    }
    {
        QuietJackReports keptQuiet ({ &recordErrorReporter, &recordInfoReporter });
    }

    ASSERT_EQ (errorReporters.size(), 3u);
    ASSERT_EQ (infoReporters.size(), 3u);
    for (auto* handed : { &errorReporters, &infoReporters })
        for (size_t i = 0; i < handed->size(); ++i)
            EXPECT_NE ((*handed)[i], nullptr) << "reporter " << i;

    // What is given back reports: each message a line on standard error.
    for (auto reporter : { errorReporters[1], infoReporters[1] })
    {
        StandardErrorCapture capture;
        reporter ("jack server is not running or cannot be started");
        EXPECT_EQ (capture.finish(), "jack server is not running or cannot be started\n");
    }
}
} // namespace cue
