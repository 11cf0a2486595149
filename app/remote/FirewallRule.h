#pragma once

#include "platform/BackgroundTask.h"
#include "platform/ToolRunner.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <vector>

namespace cue
{
/** The firewalls the program can open a port in. */
enum class FirewallKind
{
    none,      ///< neither runs: there is nothing to change
    firewalld, ///< `firewall-cmd --state` says "running"
    ufw        ///< ufw.conf says ENABLED=yes
};

/** Everything the rule reads and runs, so the tests use fake tools and a private
    ufw.conf. */
struct FirewallEnvironment
{
    /** Where pkexec, firewall-cmd and ufw are found (the tools are passed to pkexec by
        their full paths). */
    juce::String searchPath;
    juce::File ufwConfig { "/etc/ufw/ufw.conf" };
    platform::ToolRunnerFunction runTool = platform::runTool;
    /** For the whole operation, the operator's password included. */
    int timeoutMs = 120'000;
    /** When set and true, the running tool is killed and the operation stops. */
    const std::atomic<bool>* cancel = nullptr;

    /** This process's PATH with the system folders that hold the firewall tools, which a
        desktop user's PATH often lacks. */
    static FirewallEnvironment forThisSystem();
};

/** True when the text of ufw.conf switches the firewall on (ENABLED=yes, quotes and
    letter case aside; comments and other keys ignored). */
bool isUfwEnabledInConfig (const juce::String& configText);

/** Which firewall runs: firewalld when `firewall-cmd --state` answers "running", else ufw
    when its configuration switches it on and its tool is there, else none. */
FirewallKind detectFirewall (const FirewallEnvironment& environment);

/** The commands, each run as root through pkexec, that let TCP connections to the port
    in: firewalld's default zone now and permanently (two commands), or one ufw rule
    with the comment "Ferrolin Remote". Every command adds the same rule each time, so a
    second run leaves one rule. Empty for none, and for a tool that is not on the path. */
std::vector<juce::StringArray> firewallCommands (FirewallKind kind, int port, const FirewallEnvironment& environment);

/** What the operator is told afterwards (translated, never empty; it begins with the
    port: "Port <port>/tcp: "). */
struct FirewallOutcome
{
    bool succeeded = false;   ///< the port is open in a running firewall
    bool changedNothing = false;
    juce::String message;
};

/** Opens the port in the running firewall, asking for the administrator's password
    through pkexec. Succeeds only when every command ended with 0. pkexec's 126 is the
    operator declining; its 127, or pkexec missing, means no elevation was possible;
    any other code is the firewall tool's own error. With no firewall running nothing is
    changed and the message says so. Every message names the port. Blocks for as long as the password prompt waits:
    run it off the message thread. */
FirewallOutcome addFirewallRule (int port, const FirewallEnvironment& environment);

/** Runs addFirewallRule on a worker thread and hands its outcome to the message thread.

    Threads: start(), isRunning() and the destructor are for the message thread (see
    platform::BackgroundTask). The destructor cancels (a tool still asking for a
    password is killed) and does not wait: a tool already running as root cannot be
    killed from here, and quitting must not hang on it. */
class FirewallRuleTask
{
public:
    /** Starts; returns false and does nothing while one runs. */
    bool start (int port, FirewallEnvironment environment, std::function<void (const FirewallOutcome&)> onDone);
    bool isRunning() const noexcept { return task.isRunning(); }

private:
    platform::BackgroundTask<FirewallOutcome> task { platform::BackgroundTask<FirewallOutcome>::AtDestruction::leave };
};
} // namespace cue
