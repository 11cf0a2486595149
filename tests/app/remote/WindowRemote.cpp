/*
 * Keeps one WindowRemote for the whole test binary and installs a gtest listener that wires it
 * into RemoteEnvironment when the program starts, then resets it before every test. The
 * environment's hooks call windowRemote() each time they run, so whatever a test sets is seen even
 * by windows it built earlier.
 */
#include "WindowRemote.h"

#include "app/remote/RemoteController.h"
#include "remote/RemoteControlServer.h"

#include <gtest/gtest.h>

namespace cue::test
{
void WindowRemote::reset()
{
    // Every settings port maps to 0, so a window asks for any free port.
    listenPort = [] (int) { return 0; };
    lanAddress = &RemoteControlServer::getPrimaryLanAddress;
    firewallSearchPath = "/nonexistent/ferrolin-test-firewall-tools";
    ufwConfig = juce::File ("/nonexistent/ferrolin-test-ufw.conf");
    requestedPorts.clear();
}

WindowRemote& windowRemote()
{
    // Function-local static, so it is built on first use, including from the listener's static
    // setup.
    static WindowRemote remote;
    return remote;
}

namespace
{
    /** Puts the test environment in place for the binary and back before every test. */
    class WindowRemoteInstaller : public ::testing::EmptyTestEventListener
    {
    public:
        void OnTestProgramStart (const ::testing::UnitTest&) override
        {
            windowRemote().reset();
            RemoteEnvironment::adjustForThisProgram ([] (RemoteEnvironment& environment) {
                // Read at each use, so a test's change reaches a window built before it.
                environment.listenPort = [] (int port) {
                    // Logs each settings port in call order before handing it to the test's
                    // current mapping.
                    windowRemote().requestedPorts.push_back (port);
                    return windowRemote().listenPort (port);
                };
                environment.lanAddress = [] { return windowRemote().lanAddress(); };
                environment.firewall = [] {
                    // Takes the system's firewall environment and replaces only the tool search
                    // path and the ufw config.
                    auto firewall = FirewallEnvironment::forThisSystem();
                    firewall.searchPath = windowRemote().firewallSearchPath;
                    firewall.ufwConfig = windowRemote().ufwConfig;
                    return firewall;
                };
            });
        }
        void OnTestStart (const ::testing::TestInfo&) override { windowRemote().reset(); }
    };

    // Runs during static initialisation of this file, so the listener is appended before any test
    // runs; gtest owns the appended listener.
    [[maybe_unused]] const bool installed = [] {
        ::testing::UnitTest::GetInstance()->listeners().Append (new WindowRemoteInstaller());
        return true;
    }();
} // namespace
} // namespace cue::test
