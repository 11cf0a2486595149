/*
 * Tests the Linux network helpers: parsing default-route interfaces from /proc/net/route text,
 * choosing and scoring a LAN address, and the socket wrappers for sending, receiving, waiting and
 * descriptor flags. The parsing and choosing checks are table tests on made-up input. Only the
 * live test reads the real system, and the socket tests use a local socketpair.
 */
#include "platform/Network.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace cue::platform
{
namespace
{
// The first line of the route text is always skipped as a header, whatever it contains.
const char* const routeHeader = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
}

TEST (GatewayInterfaces, FromProcNetRoute)
{
    struct Case
    {
        const char* name;
        juce::String routes;
        juce::StringArray expected;
    };
    // A route counts only when its destination is all zeros and its flags equal those of the first
    // case. Each interface is listed once, in order of first appearance. Lines with too few fields
    // or non-hex numbers are dropped, while fields separated by spaces rather than tabs are still
    // accepted.
    const Case cases[] = {
        { "default route through a gateway",
          juce::String (routeHeader) + "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
              + "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n",
          { "eth0" } },
        { "only a subnet route", juce::String (routeHeader) + "wlan0\t0001A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n", {} },
        { "a gateway but not the default route",
          juce::String (routeHeader) + "tun0\t0000000A\t0100000A\t0003\t0\t0\t0\t000000FF\t0\t0\t0\n", {} },
        { "a default route that is down", juce::String (routeHeader) + "eth1\t00000000\t0101A8C0\t0002\t0\t0\t0\t0\t0\t0\t0\n", {} },
        { "two interfaces, each once",
          juce::String (routeHeader) + "wlan0\t00000000\t0100A8C0\t0003\t0\t0\t600\t0\t0\t0\t0\n"
              + "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t0\t0\t0\t0\n"
              + "wlan0\t00000000\t0100A8C0\t0003\t0\t0\t700\t0\t0\t0\t0\n",
          { "wlan0", "eth0" } },
        { "malformed lines are skipped",
          juce::String (routeHeader) + "eth0\t00000000\n" + "eth0\tzz\t0101A8C0\t0003\n" + "eth0\t00000000\t0101A8C0\tgg\n"
              + "\n" + "eth2   00000000   0101A8C0   0003   0 0 0\n",
          { "eth2" } },
        { "header only", juce::String (routeHeader), {} },
        { "empty", juce::String(), {} },
        { "a route as the first line is the header and ignored", "eth0\t00000000\t0101A8C0\t0003\n", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ (parseGatewayInterfaces (c.routes), c.expected) << c.name;
}

TEST (PrimaryLanAddress, PrefersAnInterfaceWithAGateway)
{
    struct Case
    {
        const char* name;
        std::vector<InterfaceAddress> interfaces;
        juce::StringArray gateways;
        const char* expected;
    };
    // The third field is true for interfaces that are up; the fourth is set here only on lo.
    const InterfaceAddress lo { "lo", "127.0.0.1", true, true };
    const InterfaceAddress docker { "docker0", "172.17.0.1", true, false };
    const InterfaceAddress eth { "eth0", "192.168.1.20", true, false };
    const InterfaceAddress wlan { "wlan0", "10.0.0.5", true, false };
    const InterfaceAddress down { "eth1", "192.168.5.5", false, false };
    const InterfaceAddress linkLocal { "eth2", "169.254.3.3", true, false };

    // Interface order decides, not the order of the gateway list. Without any gateway, the first
    // usable interface wins even when a later one has a better-ranked address, so this path does
    // not use the scoring tested below.
    const Case cases[] = {
        { "gateway beats an earlier interface", { lo, docker, eth }, { "eth0" }, "192.168.1.20" },
        { "first gateway interface wins", { wlan, eth }, { "eth0", "wlan0" }, "10.0.0.5" },
        { "no gateway: the first usable one", { lo, docker, eth }, {}, "172.17.0.1" },
        { "down and link-local interfaces are skipped", { down, linkLocal, wlan }, { "eth1", "eth2" }, "10.0.0.5" },
        { "loopback even with a gateway is skipped", { lo }, { "lo" }, "" },
        { "nothing", {}, {}, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (choosePrimaryLanAddress (c.interfaces, c.gateways), juce::String (c.expected)) << c.name;
}

TEST (PrimaryLanAddress, ScoredFallback)
{
    // Addresses in 192.168 score 3; those in 10 and in 172.16 through 172.31 score 2; anything
    // else, including malformed text, scores 0.
    const std::pair<const char*, int> scores[] = {
        { "192.168.0.5", 3 }, { "10.0.0.5", 2 },   { "172.16.0.1", 2 }, { "172.31.255.1", 2 }, { "172.20.1.1", 2 },
        { "172.15.0.1", 0 },  { "172.32.0.1", 0 }, { "172.x.0.1", 0 },  { "8.8.8.8", 0 },       { "1720.1.1.1", 0 },
    };
    for (auto [address, score] : scores)
        EXPECT_EQ (scoreLanAddress (address), score) << address;

    EXPECT_EQ (bestScoredLanAddress ({ "10.0.0.5", "192.168.0.5" }), "192.168.0.5");
    EXPECT_EQ (bestScoredLanAddress ({ "172.20.1.1", "10.0.0.5" }), "172.20.1.1"); // a tie: the first listed
    EXPECT_EQ (bestScoredLanAddress ({ "10.0.0.5", "172.20.1.1" }), "10.0.0.5");
    // A score of 0 still beats having no address: loopback, link-local and empty entries are never
    // chosen, but a public address is.
    EXPECT_EQ (bestScoredLanAddress ({ "127.0.0.1", "169.254.1.1", "", "8.8.8.8" }), "8.8.8.8");
    EXPECT_EQ (bestScoredLanAddress ({ "127.0.0.1", "169.254.1.1" }), "");
}

TEST (PrimaryLanAddress, LiveSystemGivesAUsableAddressOrNothing)
{
    for (const auto& item : listInterfaceAddresses())
    {
        EXPECT_TRUE (item.interfaceName.isNotEmpty());
        // Every listed address consists only of digits and dots, so only IPv4 addresses are
        // reported.
        EXPECT_EQ (item.address.retainCharacters ("0123456789.").length(), item.address.length()) << item.address;
    }
    const auto address = primaryLanAddress();
    EXPECT_TRUE (address.isEmpty() || isUsableLanAddress (address)) << address;
}

TEST (SocketHelpers, SendingToAGonePeerFailsWithoutASignal)
{
    int pair[2];
    ASSERT_EQ (socketpair (AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ::close (pair[1]);

    const char data[] = "reply";
    EXPECT_EQ (sendAvailable (pair[0], data, sizeof (data)), -1); // a plain send would raise SIGPIPE here
    ::close (pair[0]);
}

TEST (SocketHelpers, ReceiveReportsEmptyClosedAndData)
{
    int pair[2];
    ASSERT_EQ (socketpair (AF_UNIX, SOCK_STREAM, 0, pair), 0);
    char buffer[16];

    EXPECT_EQ (receiveAvailable (pair[0], buffer, sizeof (buffer)), -1); // nothing yet, and no blocking
    ASSERT_EQ (sendAvailable (pair[1], "abc", 3), 3);

    // This watches pair[0] for reading; waitForSockets returns how many watches became ready and
    // marks each one.
    std::vector<SocketWatch> watches { { pair[0], true, false } };
    EXPECT_EQ (waitForSockets (watches, 1000), 1);
    EXPECT_TRUE (watches[0].readable);
    EXPECT_EQ (receiveAvailable (pair[0], buffer, sizeof (buffer)), 3);

    ::close (pair[1]);
    // A result of 0 means the peer closed, which is distinct from the -1 returned when nothing has
    // arrived yet.
    EXPECT_EQ (receiveAvailable (pair[0], buffer, sizeof (buffer)), 0);
    ::close (pair[0]);
}

TEST (SocketHelpers, FlagsAreSet)
{
    const int fd = ::socket (AF_INET, SOCK_STREAM, 0);
    ASSERT_GE (fd, 0);
    EXPECT_TRUE (setCloseOnExec (fd));
    EXPECT_TRUE (setNonBlocking (fd));
    // The flags are checked with fcntl directly rather than relying on the helpers' return values.
    EXPECT_NE (fcntl (fd, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_NE (fcntl (fd, F_GETFL) & O_NONBLOCK, 0);
    ::close (fd);
}
} // namespace cue::platform
