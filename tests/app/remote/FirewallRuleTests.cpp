/*
 * Tests adding a firewall rule for a port, both directly and through a background task. The
 * fixture writes fake firewall-cmd, ufw and pkexec shell scripts into a temp bin folder and hands
 * that folder to FirewallEnvironment as the whole search path, together with a fake ufw.conf. The
 * fake pkexec logs each command and then runs it, refuses, fails or hangs. The fake tools append
 * each rule to rules.txt once and exit with a chosen code. Tests compare the logged commands, the
 * outcome's message and flags, and the rule file.
 */
#include "app/remote/FirewallRule.h"
#include "platform/Text.h"
#include "support/MessagePump.h"
#include "support/ShellScript.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

namespace cue
{
namespace
{
    enum class Answer
    {
        allow,   ///< the password was given: the tool runs as root
        decline, ///< the operator closed the prompt: 126
        noAgent, ///< no authentication possible: 127
        hang,    ///< the prompt stays open
        missing  ///< no pkexec on the system
    };

    enum class Firewall
    {
        firewalld,     ///< firewall-cmd --state says running
        ufw,           ///< ufw.conf says ENABLED=yes
        both,          ///< both at once: firewalld wins
        neither,       ///< firewall-cmd says not running, ufw.conf says no
        toolsMissing   ///< ufw.conf says yes, but no tool is installed
    };
} // namespace

/** Fake pkexec, firewall-cmd and ufw in a private folder that is the whole search path.
    pkexec records every command it is asked to run, one line with "|" between the
    arguments; the tools keep their rules in a file and add a rule only once, as the
    real ones do. */
class FirewallRuleTest : public test::IsolatedTest
{
protected:
    juce::File bin() const { return temp.file ("bin"); }
    juce::File log() const { return temp.file ("pkexec.log"); }
    juce::File rules() const { return temp.file ("rules.txt"); }
    juce::File ufwConfig() const { return temp.file ("ufw.conf"); }

    juce::String quoted (const juce::File& f) const { return "'" + f.getFullPathName() + "'"; }

    void install (Firewall firewall, Answer answer, int toolExitCode)
    {
        // Clears the previous install so each table case starts with no scripts, no log and no
        // rules.
        bin().deleteRecursively();
        log().deleteFile();
        rules().deleteFile();

        // neither installs both tools, with firewalld not running and ufw off; toolsMissing
        // installs no tool even though ufw.conf says yes.
        const bool firewalld = firewall == Firewall::firewalld || firewall == Firewall::both || firewall == Firewall::neither;
        const bool running = firewall == Firewall::firewalld || firewall == Firewall::both;
        const bool ufw = firewall == Firewall::ufw || firewall == Firewall::both || firewall == Firewall::neither;
        const bool ufwOn = firewall == Firewall::ufw || firewall == Firewall::both || firewall == Firewall::toolsMissing;

        ASSERT_TRUE (ufwConfig().replaceWithText (juce::String ("# /etc/ufw/ufw.conf\nENABLED=") + (ufwOn ? "yes" : "no")
                                                  + "\nLOGLEVEL=low\n"));

        // Adds a rule line once; a second add of the same rule is a warning, not an error.
        const juce::String addRule = "touch " + quoted (rules()) + "; if /bin/grep -qxF \"$rule\" " + quoted (rules())
                                     + "; then echo 'Skipping adding existing rule'; else echo \"$rule\" >> " + quoted (rules())
                                     + "; fi; exit " + juce::String (toolExitCode);

        if (firewalld)
        {
            // --state answers "running" with exit 0 or "not running" with 252; an add such as
            // --add-port=8090/tcp is stored as "runtime --add-port=8090/tcp", or as "permanent
            // --add-port=8090/tcp" after --permanent.
            ASSERT_TRUE (test::writeShellScript (
                bin().getChildFile ("firewall-cmd"),
                juce::String ("if [ \"$1\" = --state ]; then ") + (running ? "echo running; exit 0" : "echo 'not running'; exit 252")
                    + "; fi\nif [ \"$1\" = --permanent ]; then rule=\"permanent $2\"; else rule=\"runtime $1\"; fi\n" + addRule));
        }
        if (ufw)
        {
            // All of ufw's arguments form one rule line, for example "allow 8770/tcp comment …".
            ASSERT_TRUE (test::writeShellScript (bin().getChildFile ("ufw"), "rule=\"$*\"\n" + addRule));
        }

        // With no pkexec script the tool cannot be found on the search path.
        if (answer == Answer::missing)
            return;
        // Each call is logged as "pkexec|arg1|arg2…", matching what pkexecCalls returns.
        juce::String pkexec = "line=pkexec; for a in \"$@\"; do line=\"$line|$a\"; done; echo \"$line\" >> " + quoted (log()) + "\n";
        switch (answer)
        {
            // allow runs the requested command in place of pkexec, so its exit code becomes
            // pkexec's.
            case Answer::allow: pkexec << "exec \"$@\""; break;
            case Answer::decline: pkexec << "exit 126"; break;
            case Answer::noAgent: pkexec << "echo 'Error executing command as another user: Not authorized'; exit 127"; break;
            // Sleeps 60 s, far past the 1500 ms deadline used below.
            case Answer::hang: pkexec << "exec /bin/sleep 60"; break;
            case Answer::missing: break;
        }
        ASSERT_TRUE (test::writeShellScript (bin().getChildFile ("pkexec"), pkexec));
    }

    FirewallEnvironment environment (int timeoutMs = 60'000) const
    {
        FirewallEnvironment e;
        e.searchPath = bin().getFullPathName();
        e.ufwConfig = ufwConfig();
        e.timeoutMs = timeoutMs;
        return e;
    }

    juce::StringArray pkexecCalls() const
    {
        // Replacing the bin path with "<bin>/" keeps the expected lines independent of the temp
        // folder; a missing log gives an empty array.
        auto lines = juce::StringArray::fromLines (log().loadFileAsString().replace (bin().getFullPathName() + "/", "<bin>/"));
        lines.removeEmptyStrings();
        return lines;
    }
};

TEST_F (FirewallRuleTest, FirewallAnswerAndExitCodeToCommandsAndMessage)
{
    // Every answer names the port it is about.
    constexpr int port = 8090;
    const juce::String runtime = "pkexec|<bin>/firewall-cmd|--add-port=8090/tcp";
    const juce::String permanent = "pkexec|<bin>/firewall-cmd|--permanent|--add-port=8090/tcp";
    const juce::String ufwRule = "pkexec|<bin>/ufw|allow|8090/tcp|comment|Ferrolin Remote";
    const auto named = [] (const juce::String& message) { return "Port 8090/tcp: " + message; };
    const auto done = CUE_TEXT ("Hotovo — firewall povolen. Telefon by se teď měl připojit.");
    const auto declined = CUE_TEXT ("Povolení bylo zrušeno. Firewall nezměněn.");
    const auto cannot = CUE_TEXT ("Nepodařilo se získat oprávnění správce (pkexec). Firewall nezměněn.");
    const auto unsupported = CUE_TEXT ("Neběží žádný podporovaný firewall (firewalld ani ufw) — zde nepodporováno, nic se nezměnilo.");

    struct Case
    {
        const char* name;
        Firewall firewall;
        Answer answer;
        int toolExitCode;
        juce::StringArray calls;
        juce::String message;
        bool succeeded;
    };
    // firewalld gets a runtime rule and then a permanent one; a refusal or tool failure on the
    // runtime call stops before the permanent one, and when both firewalls run only firewalld is
    // used.
    const Case cases[] = {
        { "firewalld: now and permanently", Firewall::firewalld, Answer::allow, 0, { runtime, permanent }, done, true },
        { "ufw: one rule with the comment", Firewall::ufw, Answer::allow, 0, { ufwRule }, done, true },
        { "both running: firewalld", Firewall::both, Answer::allow, 0, { runtime, permanent }, done, true },
        { "firewalld declined at the first prompt", Firewall::firewalld, Answer::decline, 0, { runtime }, declined, false },
        { "ufw declined", Firewall::ufw, Answer::decline, 0, { ufwRule }, declined, false },
        { "ufw, no authentication agent", Firewall::ufw, Answer::noAgent, 0, { ufwRule }, cannot, false },
        { "firewalld, no pkexec", Firewall::firewalld, Answer::missing, 0, {}, cannot, false },
        { "ufw, no pkexec", Firewall::ufw, Answer::missing, 0, {}, cannot, false },
        { "ufw fails", Firewall::ufw, Answer::allow, 1, { ufwRule }, CUE_TEXT ("ufw skončil s chybou (1). Zkuste to prosím ručně."), false },
        { "firewall-cmd fails", Firewall::firewalld, Answer::allow, 13, { runtime },
          CUE_TEXT ("firewall-cmd skončil s chybou (13). Zkuste to prosím ručně."), false },
        { "no firewall runs", Firewall::neither, Answer::allow, 0, {}, unsupported, false },
        { "ufw switched on but not installed", Firewall::toolsMissing, Answer::allow, 0, {}, unsupported, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        install (c.firewall, c.answer, c.toolExitCode);
        const auto outcome = addFirewallRule (port, environment());
        EXPECT_EQ (pkexecCalls(), c.calls);
        EXPECT_EQ (outcome.message, named (c.message));
        EXPECT_EQ (outcome.succeeded, c.succeeded);
        // changedNothing is true only for the unsupported-firewall message.
        EXPECT_EQ (outcome.changedNothing, c.message == unsupported); // never the success text then
    }
}

// The second add still reports success while the fake tool keeps a single rule line.
TEST_F (FirewallRuleTest, PressingTwiceLeavesOneRule)
{
    install (Firewall::ufw, Answer::allow, 0);
    EXPECT_TRUE (addFirewallRule (8770, environment()).succeeded);
    EXPECT_TRUE (addFirewallRule (8770, environment()).succeeded);
    EXPECT_EQ (rules().loadFileAsString(), "allow 8770/tcp comment Ferrolin Remote\n");

    install (Firewall::firewalld, Answer::allow, 0);
    EXPECT_TRUE (addFirewallRule (8770, environment()).succeeded);
    EXPECT_TRUE (addFirewallRule (8770, environment()).succeeded);
    EXPECT_EQ (rules().loadFileAsString(), "runtime --add-port=8770/tcp\npermanent --add-port=8770/tcp\n");
}

// A prompt that never answers fails at the 1500 ms deadline; the message starts with the port and
// a too-long-wait text.
TEST_F (FirewallRuleTest, APromptThatStaysOpenEndsAtTheDeadline)
{
    install (Firewall::ufw, Answer::hang, 0);
    const auto outcome = addFirewallRule (8770, environment (1500));
    EXPECT_FALSE (outcome.succeeded);
    EXPECT_TRUE (outcome.message.startsWith (CUE_TEXT ("Port 8770/tcp: Na povolení se čekalo příliš dlouho ("))) << outcome.message;
}

// ENABLED is matched as an exact key, with quotes, case and spaces around "=" ignored; commented
// lines are skipped, the last setting wins, and empty text means not enabled.
TEST (FirewallRule, UfwConfiguration)
{
    struct Case
    {
        const char* text;
        bool enabled;
    };
    const Case cases[] = {
        { "ENABLED=yes\n", true },
        { "# comment\nENABLED=\"yes\"\nLOGLEVEL=low\n", true },
        { "  ENABLED = YES  \n", true },
        { "ENABLED=no\n", false },
        { "#ENABLED=yes\n", false },
        { "ENABLED=yes\nENABLED=no\n", false }, // the last setting counts
        { "ENABLEDX=yes\n", false },
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isUfwEnabledInConfig (c.text), c.enabled) << c.text;
}

TEST (FirewallRule, TheSystemSearchPathHoldsTheAdministratorFolders)
{
    // The system search path is colon-separated and must include both sbin folders.
    const auto folders = juce::StringArray::fromTokens (FirewallEnvironment::forThisSystem().searchPath, ":", "");
    EXPECT_TRUE (folders.contains ("/usr/sbin"));
    EXPECT_TRUE (folders.contains ("/sbin"));
    EXPECT_EQ (FirewallEnvironment::forThisSystem().ufwConfig, juce::File ("/etc/ufw/ufw.conf"));
}

TEST_F (FirewallRuleTest, TheTaskWaitsOffTheMessageThreadAndReportsBack)
{
    // pkexec takes a while (a password being typed) before it runs the tool.
    install (Firewall::ufw, Answer::allow, 0);
    // Inserts a one-second delay before pkexec runs the tool.
    auto script = bin().getChildFile ("pkexec").loadFileAsString().replace ("exec \"$@\"", "/bin/sleep 1; exec \"$@\"");
    // Only the text after the first line of the stored script is written back.
    ASSERT_TRUE (test::writeShellScript (bin().getChildFile ("pkexec"), script.fromFirstOccurrenceOf ("\n", false, false)));

    struct Ticker : juce::Timer
    {
        int ticks = 0;
        void timerCallback() override { ++ticks; }
    } ticker;
    // At 20 Hz, at least two ticks during the one-second wait show that the message loop ran.
    ticker.startTimerHz (20);

    FirewallRuleTask task;
    std::vector<FirewallOutcome> outcomes;
    // The result callback must run on the message thread.
    ASSERT_TRUE (task.start (8770, environment(), [&] (const FirewallOutcome& o) {
        EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
        outcomes.push_back (o);
    }));
    EXPECT_TRUE (task.isRunning());
    // A second start while one is running returns false.
    EXPECT_FALSE (task.start (8770, environment(), {})); // one at a time

    ASSERT_TRUE (test::pumpUntil ([&] { return ! outcomes.empty(); }, 30000));
    EXPECT_GE (ticker.ticks, 2); // the message loop ran while the tool waited
    EXPECT_FALSE (task.isRunning());
    ASSERT_EQ (outcomes.size(), 1u);
    EXPECT_TRUE (outcomes[0].succeeded);
    EXPECT_EQ (rules().loadFileAsString(), "allow 8770/tcp comment Ferrolin Remote\n");

    // And again, once the first has ended.
    ASSERT_TRUE (task.start (8770, environment(), [&] (const FirewallOutcome& o) { outcomes.push_back (o); }));
    ASSERT_TRUE (test::pumpUntil ([&] { return outcomes.size() == 2; }, 30000));
}

TEST_F (FirewallRuleTest, ATaskThatIsGoneDeliversNothing)
{
    install (Firewall::ufw, Answer::hang, 0);
    bool delivered = false;
    {
        FirewallRuleTask task;
        ASSERT_TRUE (task.start (8770, environment(), [&] (const FirewallOutcome&) { delivered = true; }));
        // The log file exists once pkexec has been invoked, meaning the prompt is open when the
        // task is destroyed.
        ASSERT_TRUE (test::pumpUntil ([&] { return log().existsAsFile(); }, 30000)); // the prompt is open
    }
    // Half a second of pumping after destruction delivers no result.
    test::pumpMessages (500);
    EXPECT_FALSE (delivered);
}
} // namespace cue
