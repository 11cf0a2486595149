/*
 * Opens a TCP port in whichever supported firewall runs: detectFirewall probes firewall-cmd and
 * then ufw's configuration, firewallCommands builds the pkexec command lines for that kind,
 * openPort runs them in order under one overall deadline and stops at the first failure, and
 * addFirewallRule puts the port in front of the message. FirewallRuleTask runs all this on a
 * background task and points the environment at the task's cancel flag. Every program is found on
 * the environment's search path and run through its runTool, so the environment decides what
 * actually runs.
 */
#include "app/remote/FirewallRule.h"

#include "platform/Clock.h"
#include "platform/Text.h"

namespace cue
{
namespace
{
    // Only the state query is capped here, taking the smaller of this and the environment's
    // timeout, so a hung firewall-cmd cannot hold detection for the whole operation time.
    constexpr int stateQueryTimeoutMs = 10'000;
    constexpr int pkexecDeclined = 126;
    constexpr int pkexecNotAuthorised = 127;

    const char* const ruleComment = "Ferrolin Remote";

    /** What is left of the operation's time, at least 0. */
    struct Deadline
    {
        std::int64_t endNanos;

        // A negative timeout counts as 0; 120000 ms becomes 120,000,000,000 ns past now, which
        // needs the 64-bit multiply.
        explicit Deadline (int timeoutMs)
            : endNanos (platform::monotonicNanos() + (std::int64_t) std::max (0, timeoutMs) * 1'000'000)
        {
        }

        int remainingMs() const
        {
            // Truncates to whole milliseconds and never goes below 0 once the deadline has passed.
            return (int) std::max<std::int64_t> (0, (endNanos - platform::monotonicNanos()) / 1'000'000);
        }
    };

    platform::ToolRunOptions toolOptions (const FirewallEnvironment& environment, int timeoutMs)
    {
        platform::ToolRunOptions options;
        options.searchPath = environment.searchPath;
        options.timeoutMs = timeoutMs;
        options.cancel = environment.cancel;
        return options;
    }

    juce::String toolPath (const char* name, const FirewallEnvironment& environment)
    {
        const auto file = platform::findProgramOnPath (name, environment.searchPath);
        // An empty path means the tool was not found, which firewallCommands turns into no
        // commands.
        return file == juce::File() ? juce::String() : file.getFullPathName();
    }

    FirewallOutcome failure (const juce::String& message)
    {
        return { false, false, message };
    }

    juce::String cannotElevate()
    {
        return CUE_TR ("Nepodařilo se získat oprávnění správce (pkexec). Firewall nezměněn.");
    }

    /** The outcome of one command that did not end with 0. */
    FirewallOutcome describeFailure (const platform::ToolRun& run, const juce::String& toolName, int timeoutMs)
    {
        using Status = platform::ToolRun::Status;
        // Statuses other than exited are handled first; pkexec not found or not started counts as
        // no elevation.
        switch (run.status)
        {
            case Status::notFound:
            case Status::startFailed: return failure (cannotElevate());
            case Status::timedOut:
                // The full timeout in whole seconds: 120000 ms reads as 120.
                return failure (CUE_TR ("Na povolení se čekalo příliš dlouho (") + juce::String (timeoutMs / 1000)
                                + CUE_TR (" s). Zkuste to prosím znovu."));
            case Status::cancelled: return failure (CUE_TR ("Zrušeno."));
            case Status::exited: break;
        }

        // Exit codes are only looked at for a process that exited.
        if (run.exitCode == pkexecDeclined)
            return failure (CUE_TR ("Povolení bylo zrušeno. Firewall nezměněn."));
        if (run.exitCode == pkexecNotAuthorised)
            return failure (cannotElevate());
        return failure (toolName + CUE_TR (" skončil s chybou (") + juce::String (run.exitCode)
                        + CUE_TR ("). Zkuste to prosím ručně."));
    }
} // namespace

FirewallEnvironment FirewallEnvironment::forThisSystem()
{
    FirewallEnvironment environment;
    auto path = juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin");
    // Appends each system folder that PATH lacks after the user's own entries; with PATH unset,
    // "/usr/bin:/bin" becomes "/usr/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin". The list is
    // re-split each time, so no folder is added twice.
    for (const auto* folder : { "/usr/local/sbin", "/usr/sbin", "/sbin", "/usr/bin", "/bin" })
        if (! juce::StringArray::fromTokens (path, ":", "").contains (folder))
            path << ":" << folder;
    environment.searchPath = path;
    return environment;
}

bool isUfwEnabledInConfig (const juce::String& configText)
{
    bool enabled = false;
    for (const auto& rawLine : juce::StringArray::fromLines (configText))
    {
        const auto line = rawLine.trim();
        // Comment lines and lines without "=" are skipped.
        if (line.startsWithChar ('#') || ! line.containsChar ('='))
            continue;
        if (line.upToFirstOccurrenceOf ("=", false, false).trim() != "ENABLED")
            continue;
        // The last setting wins, as when the file is read by the shell.
        enabled = line.fromFirstOccurrenceOf ("=", false, false).trim().unquoted().trim().equalsIgnoreCase ("yes");
    }
    return enabled;
}

FirewallKind detectFirewall (const FirewallEnvironment& environment)
{
    // firewalld is probed first, so it wins when both tools are installed.
    if (platform::findProgramOnPath ("firewall-cmd", environment.searchPath) != juce::File())
    {
        const auto run = environment.runTool ({ "firewall-cmd", "--state" },
                                              toolOptions (environment, juce::jmin (stateQueryTimeoutMs, environment.timeoutMs)));
        // The output needs a line that is exactly "running"; a failed run or any other answer
        // falls through to ufw.
        if (run.succeeded() && juce::StringArray::fromLines (run.output).contains ("running"))
            return FirewallKind::firewalld;
    }

    if (platform::findProgramOnPath ("ufw", environment.searchPath) != juce::File()
        && isUfwEnabledInConfig (environment.ufwConfig.loadFileAsString()))
        return FirewallKind::ufw;

    return FirewallKind::none;
}

std::vector<juce::StringArray> firewallCommands (FirewallKind kind, int port, const FirewallEnvironment& environment)
{
    // For example port 8080 gives "8080/tcp".
    const auto portSpec = juce::String (port) + "/tcp";
    switch (kind)
    {
        case FirewallKind::firewalld:
        {
            const auto tool = toolPath ("firewall-cmd", environment);
            if (tool.isEmpty())
                return {};
            // Without --zone both go to the default zone.
            return { { "pkexec", tool, "--add-port=" + portSpec }, { "pkexec", tool, "--permanent", "--add-port=" + portSpec } };
        }
        case FirewallKind::ufw:
        {
            const auto tool = toolPath ("ufw", environment);
            if (tool.isEmpty())
                return {};
            return { { "pkexec", tool, "allow", portSpec, "comment", ruleComment } };
        }
        case FirewallKind::none: break;
    }
    return {};
}

namespace
{
    FirewallOutcome openPort (int port, const FirewallEnvironment& environment)
    {
        // The deadline starts before detection, so the time detection takes is subtracted from
        // what the commands get.
        const Deadline deadline (environment.timeoutMs);

        const auto kind = detectFirewall (environment);
        const auto commands = firewallCommands (kind, port, environment);
        // Both no firewall and a tool missing from the path end here with changedNothing set.
        if (commands.empty())
            return { false, true, CUE_TR ("Neběží žádný podporovaný firewall (firewalld ani ufw) — zde nepodporováno, nic se nezměnilo.") };

        const juce::String toolName = kind == FirewallKind::firewalld ? "firewall-cmd" : "ufw";
        for (const auto& command : commands)
        {
            // Each command gets only the time left, so after a slow password prompt the second
            // firewalld command gets less.
            const auto run = environment.runTool (command, toolOptions (environment, deadline.remainingMs()));
            // The first failure ends the run; with firewalld the runtime rule may already be in
            // place when the permanent one fails.
            if (! run.succeeded())
                return describeFailure (run, toolName, environment.timeoutMs);
        }
        return { true, false, CUE_TR ("Hotovo — firewall povolen. Telefon by se teď měl připojit.") };
    }
} // namespace

FirewallOutcome addFirewallRule (int port, const FirewallEnvironment& environment)
{
    // The operator may have typed another port since the last apply: the answer says
    // which one it is about.
    auto outcome = openPort (port, environment);
    // For example port 8080 and "Zrušeno." give "Port 8080/tcp: Zrušeno." (through the translation
    // of the prefix).
    outcome.message = CUE_TR ("Port %1/tcp: ").replace ("%1", juce::String (port)) + outcome.message;
    return outcome;
}

//==============================================================================
bool FirewallRuleTask::start (int port, FirewallEnvironment environment, std::function<void (const FirewallOutcome&)> onDone)
{
    // The lambda owns its copy of the environment and is mutable so that copy can point at the
    // task's cancel flag before running; start's result is the task's own.
    return task.start (
        [port, environment = std::move (environment)] (const std::atomic<bool>& cancel) mutable {
            environment.cancel = &cancel;
            return addFirewallRule (port, environment);
        },
        std::move (onDone));
}
} // namespace cue
