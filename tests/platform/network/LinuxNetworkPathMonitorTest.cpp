/*
 * Checks that the Linux network path reader derives status, interface kinds, gateways and cost
 * from a fake sysfs and procfs tree built in a temporary directory, and that the monitor delivers
 * path changes. FakeKernel writes the interface directories and route tables. Each PathCase
 * configures a fresh FakeKernel, and the reader is pointed at its root. The monitor tests change
 * the path by rewriting the route file. They observe deliveries through Outcome objects that wait
 * with hard time limits, and the last test runs against the real system.
 */
#include "platform/linux/network/LinuxNetworkPathMonitor.h"

#include "platform/linux/network/LinuxNetworkPathReader.h"
#include "tests/platform/network/NetworkTestHelpers.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace orvane;
using namespace orvane::platform;
using namespace orvane::testsupport;
using namespace std::chrono_literals;

namespace {

// A fake /sys/class/net and /proc/net laid out in a temporary directory.
class FakeKernel {
public:
    // Every instance starts with loopback and both route files present, so a case that adds
    // nothing (LoopbackOnly) sees a host with only lo and no routes.
    FakeKernel() : root_(directory_.path()) {
        std::filesystem::create_directories(root_ / "sys/class/net");
        std::filesystem::create_directories(root_ / "proc/net");
        // An empty list still writes the header line, so the IPv4 route file exists with no routes
        // in it.
        setRoutes({});
        setIpv6Routes({});
        addInterface("lo", "0x9", 772, "unknown");
    }

    const std::filesystem::path& root() const { return root_; }

    // Each attribute is written as text ending in a newline, as sysfs presents it, with one
    // directory per interface under sys/class/net.
    void addInterface(const std::string& name, const std::string& flags, int type, const std::string& operstate,
                      const std::string& devtype = {}, bool wireless = false) {
        auto device = root_ / "sys/class/net" / name;
        std::filesystem::create_directories(device);
        write(device / "flags", flags + "\n");
        write(device / "type", std::to_string(type) + "\n");
        write(device / "operstate", operstate + "\n");
        // With no devtype, uevent carries only an INTERFACE line and no DEVTYPE line, so kind
        // detection by device type has nothing to match.
        write(device / "uevent", devtype.empty() ? "INTERFACE=" + name + "\n" : "DEVTYPE=" + devtype + "\n");
        // The wireless subdirectory is a second way an interface is recognised as wifi, used by
        // WifiByWirelessDirectory with an empty devtype.
        if (wireless)
            std::filesystem::create_directories(device / "wireless");
    }

    // Lines of /proc/net/route after its header.
    void setRoutes(const std::vector<std::string>& lines) {
        // The header carries the kernel's column names; the supplied route lines follow it, one
        // per line.
        std::string text = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
        for (const auto& line : lines)
            text += line + "\n";
        write(root_ / "proc/net/route", text);
    }

    // Unlike the IPv4 table, this file gets no header line, only the given lines.
    void setIpv6Routes(const std::vector<std::string>& lines) {
        std::string text;
        for (const auto& line : lines)
            text += line + "\n";
        write(root_ / "proc/net/ipv6_route", text);
    }

private:
    static void write(const std::filesystem::path& path, const std::string& text) { writeFile(path, text); }

    TemporaryDirectory directory_;
    std::filesystem::path root_;
};

// Default route through `interface` via 192.168.1.1 (written little-endian, as the kernel does).
std::string defaultRoute(const std::string& interface, int metric = 0) {
    // Fields in column order: interface, an all-zero destination (which makes it a default route),
    // the gateway, flags, refcount, use, the given metric, an all-zero mask, then MTU, window and
    // IRTT.
    return interface + "\t00000000\t0101A8C0\t0003\t0\t0\t" + std::to_string(metric) + "\t00000000\t0\t0\t0";
}

std::string localRoute(const std::string& interface) {
    // The destination and mask are non-zero and the gateway is zero, so this route is neither a
    // default route nor a source of gateways; on its own (NoDefaultRoute) it leaves the path
    // unsatisfied.
    return interface + "\t0001A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0";
}

// Thirty-two hex digits of zero, the all-zero IPv6 address as ipv6_route writes it, used for both
// the destination and the source of a default route.
const std::string kZero(32, '0');

struct PathCase {
    const char* name;
    std::function<void(FakeKernel&)> setUp;
    NetworkPathStatus status;
    // The order matters: TwoUplinksInMetricOrder expects kinds sorted by route metric, not by the
    // order the routes were written.
    std::vector<NetworkInterfaceKind> used;
    std::vector<std::string> gateways;
    bool expensive;
};

// Cases show up by name in test listings.
void PrintTo(const PathCase& c, std::ostream* out) {
    *out << c.name;
}

class LinuxNetworkPathReaderTest : public ::testing::TestWithParam<PathCase> {};

// Each case gets its own FakeKernel, so cases never see each other's files. Loopback must never
// appear among the available interfaces, whatever the case sets up.
TEST_P(LinuxNetworkPathReaderTest, ReadsStatusKindsAndGateways) {
    FakeKernel kernel;
    GetParam().setUp(kernel);
    auto path = linux_host::LinuxNetworkPathReader(kernel.root()).read();
    EXPECT_EQ(path.status, GetParam().status);
    EXPECT_EQ(path.usedInterfaceKinds, GetParam().used);
    EXPECT_EQ(path.gateways, GetParam().gateways);
    EXPECT_EQ(path.isExpensive, GetParam().expensive);
    for (const auto& interface : path.availableInterfaces)
        EXPECT_NE(interface.kind, NetworkInterfaceKind::loopback);
}

// The name generator uses each case's name, so names must be unique and consist only of letters,
// digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(
    Kernels, LinuxNetworkPathReaderTest,
    ::testing::Values(PathCase{"WiredDefaultRoute",
                               [](FakeKernel& k) {
                                   k.addInterface("eth0", "0x1043", 1, "up");
                                   k.setRoutes({defaultRoute("eth0"), localRoute("eth0")});
                               },
                               NetworkPathStatus::satisfied,
                               {NetworkInterfaceKind::wiredEthernet},
                               {"192.168.1.1"},
                               false},
                      PathCase{"WifiByDeviceType",
                               [](FakeKernel& k) {
                                   k.addInterface("wlp2s0", "0x1043", 1, "up", "wlan");
                                   k.setRoutes({defaultRoute("wlp2s0")});
                               },
                               NetworkPathStatus::satisfied,
                               {NetworkInterfaceKind::wifi},
                               {"192.168.1.1"},
                               false},
                      PathCase{"WifiByWirelessDirectory",
                               [](FakeKernel& k) {
                                   k.addInterface("wlan0", "0x1043", 1, "up", "", true);
                                   k.setRoutes({defaultRoute("wlan0")});
                               },
                               NetworkPathStatus::satisfied,
                               {NetworkInterfaceKind::wifi},
                               {"192.168.1.1"},
                               false},
                      PathCase{"CellularIsExpensive",
                               [](FakeKernel& k) {
                                   // An operstate of unknown does not stop a cellular interface
                                   // from carrying the default route, and a cellular kind is the
                                   // one case expected to mark the path expensive.
                                   k.addInterface("wwan0", "0x1043", 65534, "unknown", "wwan");
                                   k.setRoutes({defaultRoute("wwan0")});
                               },
                               NetworkPathStatus::satisfied,
                               {NetworkInterfaceKind::cellular},
                               {"192.168.1.1"},
                               true},
                      PathCase{"NoDefaultRoute",
                               [](FakeKernel& k) {
                                   k.addInterface("eth0", "0x1043", 1, "up");
                                   k.setRoutes({localRoute("eth0")});
                               },
                               NetworkPathStatus::unsatisfied,
                               {},
                               {},
                               false},
                      PathCase{"DefaultRouteOverADownInterface",
                               [](FakeKernel& k) {
                                   // This interface's flags and operstate differ from the up
                                   // interfaces in the other cases; a default route over it must
                                   // not satisfy the path.
                                   k.addInterface("eth0", "0x1003", 1, "down");
                                   k.setRoutes({defaultRoute("eth0")});
                               },
                               NetworkPathStatus::unsatisfied,
                               {},
                               {},
                               false},
                      PathCase{"LoopbackOnly", [](FakeKernel&) {}, NetworkPathStatus::unsatisfied, {}, {}, false},
                      PathCase{"Ipv6OnlyDefaultRoute",
                               [](FakeKernel& k) {
                                   k.addInterface("eth0", "0x1043", 1, "up");
                                   // Fields: destination and prefix length, source and prefix
                                   // length, next hop, metric, refcount, use, flags, interface.
                                   // The expected gateway shows the next hop printed as eight
                                   // groups with leading zeros dropped and no :: compression.
                                   k.setIpv6Routes({kZero + " 00 " + kZero +
                                                    " 00 fe800000000000000000000000000001 00000400 "
                                                    "00000001 00000000 00000003 eth0"});
                               },
                               NetworkPathStatus::satisfied,
                               {NetworkInterfaceKind::wiredEthernet},
                               {"fe80:0:0:0:0:0:0:1"},
                               false},
                      PathCase{"KernelUnreachableIpv6DefaultIsIgnored",
                               [](FakeKernel& k) {
                                   // A default entry on lo with an all-zero next hop must add
                                   // neither a gateway nor a satisfied status.
                                   k.setIpv6Routes({kZero + " 00 " + kZero + " 00 " + kZero +
                                                    " ffffffff 00000001 00000000 00200200 lo"});
                               },
                               NetworkPathStatus::unsatisfied,
                               {},
                               {},
                               false},
                      PathCase{"TwoUplinksInMetricOrder",
                               [](FakeKernel& k) {
                                   k.addInterface("eth0", "0x1043", 1, "up");
                                   k.addInterface("wlan0", "0x1043", 1, "up", "wlan");
                                   // wlan0 is written first but has metric 600 against eth0's 100,
                                   // so wired comes first in the expected kinds. Both routes share
                                   // one gateway, and it appears only once.
                                   k.setRoutes({defaultRoute("wlan0", 600), defaultRoute("eth0", 100)});
                               },
                               NetworkPathStatus::satisfied,
                               {NetworkInterfaceKind::wiredEthernet, NetworkInterfaceKind::wifi},
                               {"192.168.1.1"},
                               false}),
    [](const auto& info) { return std::string(info.param.name); });

// eth1 is down and is left out. The bridge devtype maps to the other kind, and wlan0 leads because
// it carries the default route.
TEST(LinuxNetworkPathReader, AvailableInterfacesListRouteCarriersFirstAndSkipDownOnes) {
    FakeKernel kernel;
    kernel.addInterface("eth0", "0x1043", 1, "up");
    kernel.addInterface("eth1", "0x1003", 1, "down");
    kernel.addInterface("docker0", "0x1043", 1, "up", "bridge");
    kernel.addInterface("wlan0", "0x1043", 1, "up", "wlan");
    kernel.setRoutes({defaultRoute("wlan0")});
    auto path = linux_host::LinuxNetworkPathReader(kernel.root()).read();
    std::vector<NetworkInterface> expected{{"wlan0", NetworkInterfaceKind::wifi},
                                           {"docker0", NetworkInterfaceKind::other},
                                           {"eth0", NetworkInterfaceKind::wiredEthernet}};
    EXPECT_EQ(path.availableInterfaces, expected);
}

// A root that does not exist must yield an unsatisfied path with no interfaces, not an exception
// or an error result.
TEST(LinuxNetworkPathReader, MissingFilesGiveAnUnsatisfiedPathRatherThanAFailure) {
    auto path = linux_host::LinuxNetworkPathReader("/nonexistent/orvane-root").read();
    EXPECT_EQ(path.status, NetworkPathStatus::unsatisfied);
    EXPECT_TRUE(path.availableInterfaces.empty());
}

TEST(LinuxNetworkPathMonitor, DeliversTheCurrentPathAndThenChanges) {
    concurrency::RealTimeRuntime runtime;
    auto queue = runtime.makeSerialQueue("path-test");
    FakeKernel kernel;
    kernel.addInterface("eth0", "0x1043", 1, "up");
    kernel.setRoutes({defaultRoute("eth0")});
    linux_host::LinuxNetworkPathMonitorFactory factory(
        kernel.root(), linux_host::LinuxNetworkPathMonitorFactory::Timing{20ms, 20ms, 20ms});
    auto monitor = factory.makeMonitor();
    std::mutex mutex;
    std::vector<NetworkPathStatus> seen;
    auto first = std::make_shared<Outcome<bool>>();
    auto second = std::make_shared<Outcome<bool>>();
    // first and second are captured by value so they outlive this scope. The first delivery sets
    // first and every later one sets second; Outcome keeps only the first value set.
    monitor->start(*queue, [&, first, second](const NetworkPath& path) {
        std::lock_guard lock(mutex);
        seen.push_back(path.status);
        (seen.size() == 1 ? first : second)->set(true);
    });
    ASSERT_TRUE(first->waitFor(1s));
    // Emptying the route table must produce a second delivery, this time unsatisfied.
    kernel.setRoutes({});
    ASSERT_TRUE(second->waitFor(1s));
    monitor->cancel();
    // cancel() has stopped the monitor's thread; whatever it had queued must now be dropped.
    kernel.setRoutes({defaultRoute("eth0")});
    // An empty sync block returns only after everything already posted to the queue has run, so
    // any late delivery would be in seen before the check.
    queue->sync([] {});
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen, (std::vector<NetworkPathStatus>{NetworkPathStatus::satisfied, NetworkPathStatus::unsatisfied}));
    // currentPath reports the last delivered path, not the satisfied state restored on disk after
    // cancel.
    EXPECT_EQ(monitor->currentPath()->status, NetworkPathStatus::unsatisfied);
}

// Uses the default factory on the real host: the first path must arrive within a second, and
// destroying the monitor must stop it in under 200 ms.
TEST(LinuxNetworkPathMonitor, StartsPromptlyOnTheRealSystemAndStopsCleanly) {
    concurrency::RealTimeRuntime runtime;
    auto queue = runtime.makeSerialQueue("path-test");
    linux_host::LinuxNetworkPathMonitorFactory factory;
    auto monitor = factory.makeMonitor();
    auto delivered = std::make_shared<Outcome<NetworkPath>>();
    monitor->start(*queue, [delivered](const NetworkPath& path) { delivered->set(path); });
    auto path = delivered->waitFor(1s);
    ASSERT_TRUE(path);
    EXPECT_EQ(monitor->currentPath(), *path);
    auto started = std::chrono::steady_clock::now();
    // Dropping the only owner destroys the monitor, and the destructor's stop is what the elapsed
    // time measures.
    monitor.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 200ms);
}

} // namespace
