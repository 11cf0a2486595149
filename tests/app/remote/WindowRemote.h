#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace cue::test
{
/** How every main component this test binary builds meets the machine for its remote
    control (installed for the whole binary through RemoteEnvironment::adjustForThisProgram).
    By default a window listens on a free port of its own, whatever port its settings
    name, so test runs side by side on one machine never contend for the operator's port
    (and never see a "port busy" message meant for someone else); it sees the machine's
    own addresses and makes real tokens. A test changes what it needs for the windows it
    builds afterwards; everything is put back before each test. Message thread. */
struct WindowRemote
{
    /** The port a window listens on for its settings' port (default: 0, any free one). */
    std::function<int (int settingsPort)> listenPort;
    /** The LAN address a window shows (default: the machine's). */
    std::function<juce::String()> lanAddress;
    /** Where the firewall tools are found (default: a folder without any, so no test
        ever asks the real system). */
    juce::String firewallSearchPath;
    juce::File ufwConfig;

    /** The settings' ports the windows were asked to listen on, in order. */
    std::vector<int> requestedPorts;

    void reset();
};

WindowRemote& windowRemote();
} // namespace cue::test
