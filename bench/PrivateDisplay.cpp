/*
 * Runs benchmark figures that need windows or the built program, each on an Xvfb server of its
 * own. PrivateDisplay owns the X server process and the DISPLAY name it reported.
 * runGroupOnPrivateDisplay uses it to restart this executable as a child in a private home,
 * relaying the child's lines. The port helpers keep windows and the built program off the
 * configured remote port.
 */
#include "bench/PrivateDisplay.h"

#include "bench/Bench.h"

#include "app/remote/RemoteController.h"
#include "support/HttpTestClient.h"
#include "support/PrivateHome.h"

#include <csignal>
#include <cstdio>

namespace cue::bench
{
// The display name stays empty when the server fails to start, so isRunning() reports false.
PrivateDisplay::PrivateDisplay (const char* group, const juce::String& screen)
{
    if (const auto name = test::startPrivateXServer (xserver, screen, 10000))
        display = *name;
    else
        reportMissing (group, "Xvfb could not be started or gave no display");
}

PrivateDisplay::~PrivateDisplay()
{
    // SIGTERM first, then a bounded wait so a stuck server cannot hang teardown.
    xserver.signal (SIGTERM);
    xserver.waitForExit (5000);
}

void windowsListenOnFreePorts()
{
    // Only affects windows built afterwards, so it must run before the first window.
    RemoteEnvironment::adjustForThisProgram ([] (RemoteEnvironment& environment) {
        environment.listenPort = [] (int) { return 0; }; // any free port
    });
}

bool programListensOnAFreePort (const juce::File& home)
{
    const int port = test::findFreePort();
    if (port <= 0)
        return false;
    const auto settings = home.getChildFile ("config/Ferrolin/app.xml");
    // An existing file is parsed so its other settings survive; an unparsable one is replaced by a
    // fresh root.
    auto xml = settings.existsAsFile() ? juce::XmlDocument::parse (settings) : nullptr;
    if (xml == nullptr)
        xml = std::make_unique<juce::XmlElement> ("FerrolinApp");
    xml->setAttribute ("remotePort", port);
    // The parent folder is created first because writeTo cannot create it.
    return settings.getParentDirectory().createDirectory().wasOk() && xml->writeTo (settings);
}

std::optional<juce::File> builtProgram (const char* group)
{
    const auto program = test::ProgramProcess::programBesideThisExecutable();
    if (program.existsAsFile())
        return program;
    reportMissing (group, program.getFullPathName().toStdString() + " is not built");
    return std::nullopt;
}

bool runGroupOnPrivateDisplay (const char* group, const char* childMarker, const juce::String& screen, int childTimeoutMs,
                               const char* childGroup)
{
    PrivateDisplay display (group, screen);
    if (! display.isRunning())
        return false;

    test::PrivateHome home;
    auto environment = home.environment (display.getName());
    // Dropped so the program's event lines do not mix into the figures relayed below.
    environment.erase ("FERROLIN_REPORT_EVENTS");
    environment[childMarker] = "1";
    environment[childVariable] = "1";

    test::ProgramProcess child;
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    if (! child.start (self, { childGroup != nullptr ? childGroup : group }, environment))
    {
        reportMissing (group, "the child on the private display did not start");
        return false;
    }
    // The child's figures, as it prints them.
    while (const auto line = child.waitForLine ("", childTimeoutMs))
        std::printf ("%s\n", line->toRawUTF8());
    std::fflush (stdout);
    // A child that missed a figure has said which on the error output; its exit code
    // makes this run's incomplete too.
    if (const auto exitCode = child.waitForExit (60000); ! exitCode)
        reportMissing (group, "the child on the private display did not end");
    else if (*exitCode != 0)
        reportMissing (group, "the child on the private display exited with " + std::to_string (*exitCode));
    // Still true after a failed child, because reportMissing has already recorded that.
    return true;
}
} // namespace cue::bench
