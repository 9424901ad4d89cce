/*
 * Builds a NetworkPath from files under a root directory laid out like a Linux system. Interfaces
 * are read from the net class directory and classified, and default routes come from the IPv4 and
 * IPv6 route tables. `read` joins the two: each default route through an interface that is up and
 * not loopback marks its address family as supported, contributes its gateway, and makes its
 * interface one that carries traffic. A parse failure skips that device or route line rather than
 * failing the whole read.
 */
#include "platform/linux/network/LinuxNetworkPathReader.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>

namespace orvane::platform::linux_host {

namespace {

constexpr unsigned kInterfaceUp = 0x1;       // IFF_UP
constexpr unsigned kInterfaceLoopback = 0x8; // IFF_LOOPBACK
constexpr unsigned kInterfaceRunning = 0x40; // IFF_RUNNING
constexpr int kArpEther = 1;
constexpr int kArpLoopback = 772;
constexpr unsigned kRouteUp = 0x1; // RTF_UP

// Reads up to the first NUL and trims trailing newlines and spaces. A missing file gives an empty
// string, which makes the numeric parses in `readInterfaces` throw and skip the device.
std::string readSmallFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string text;
    std::getline(in, text, '\0');
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Value of the DEVTYPE= line of the device's uevent file (8 is the prefix's length), or empty when
// there is none.
std::string deviceType(const std::filesystem::path& device) {
    std::ifstream in(device / "uevent");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with("DEVTYPE="))
            return line.substr(8);
    return {};
}

struct InterfaceState {
    NetworkInterface interface;
    bool up = false;
};

// The tests run in order: loopback beats everything, then wireless, then cellular. Wired Ethernet
// needs the Ethernet hardware type and no DEVTYPE at all, so an Ethernet-type device with any
// other DEVTYPE becomes `other`.
NetworkInterfaceKind classify(const std::filesystem::path& device, const std::string& name, unsigned flags, int type) {
    if (type == kArpLoopback || (flags & kInterfaceLoopback))
        return NetworkInterfaceKind::loopback;
    std::error_code ignored;
    auto devtype = deviceType(device);
    if (devtype == "wlan" || std::filesystem::exists(device / "wireless", ignored) ||
        std::filesystem::exists(device / "phy80211", ignored))
        return NetworkInterfaceKind::wifi;
    if (devtype == "wwan" || name.starts_with("wwan") || name.starts_with("rmnet"))
        return NetworkInterfaceKind::cellular;
    if (type == kArpEther && devtype.empty())
        return NetworkInterfaceKind::wiredEthernet;
    return NetworkInterfaceKind::other;
}

std::map<std::string, InterfaceState> readInterfaces(const std::filesystem::path& root) {
    std::map<std::string, InterfaceState> interfaces;
    std::error_code error;
    // Passing `error` makes a missing net directory yield no interfaces instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator(root / "sys/class/net", error)) {
        std::string name = entry.path().filename().string();
        unsigned flags = 0;
        int type = 0;
        try {
            // `flags` is parsed as hex, `type` as decimal.
            flags = static_cast<unsigned>(std::stoul(readSmallFile(entry.path() / "flags"), nullptr, 16));
            type = std::stoi(readSmallFile(entry.path() / "type"));
        } catch (...) {
            continue; // a device that vanished while we looked, or an unreadable one
        }
        std::string operstate = readSmallFile(entry.path() / "operstate");
        InterfaceState state;
        state.interface = NetworkInterface{name, classify(entry.path(), name, flags, type)};
        // Up needs both the up and running flags and an operstate other than the three listed;
        // "unknown" or an empty operstate counts as up.
        state.up = (flags & kInterfaceUp) && (flags & kInterfaceRunning) && operstate != "down" &&
                   operstate != "lowerlayerdown" && operstate != "notpresent";
        // The map keeps interfaces sorted by name, which sets the order of the non-carrying
        // entries in `availableInterfaces`.
        interfaces.emplace(name, state);
    }
    return interfaces;
}

struct DefaultRoute {
    std::string interface;
    std::string gateway;
    std::uint32_t metric = 0;
    bool ipv6 = false;
};

// For example, "0101A8C0" reads as 0x0101A8C0, and its low byte 0xC0 is printed first, giving
// 192.168.1.1.
std::string ipv4FromKernelHex(const std::string& hex) {
    std::uint32_t value = static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16)); // little-endian in the file
    return std::to_string(value & 0xff) + "." + std::to_string((value >> 8) & 0xff) + "." +
           std::to_string((value >> 16) & 0xff) + "." + std::to_string(value >> 24);
}

// Produces eight groups of four hex digits with leading zeros dropped and no "::" shortening, so
// "fe800000000000000000000000000001" becomes fe80:0:0:0:0:0:0:1. A too-short field can make
// `substr` throw, which the caller catches.
std::string ipv6FromKernelHex(const std::string& hex) {
    std::string text;
    for (std::size_t i = 0; i < 32; i += 4) {
        if (i > 0)
            text += ':';
        auto group = hex.substr(i, 4);
        auto firstNonZero = group.find_first_not_of('0');
        text += firstNonZero == std::string::npos ? "0" : group.substr(firstNonZero);
    }
    return text;
}

// Keeps only up default routes, whose destination and mask are all zero. An all-zero gateway is
// stored as an empty gateway, and the metric column is decimal.
void readIpv4Routes(const std::filesystem::path& root, std::vector<DefaultRoute>& routes) {
    std::ifstream in(root / "proc/net/route");
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string interface, destination, gateway, flags, refcnt, use, metric, mask;
        if (!(fields >> interface >> destination >> gateway >> flags >> refcnt >> use >> metric >> mask))
            continue;
        try {
            if (destination != "00000000" || mask != "00000000" || !(std::stoul(flags, nullptr, 16) & kRouteUp))
                continue;
            routes.push_back({interface, gateway == "00000000" ? std::string() : ipv4FromKernelHex(gateway),
                              static_cast<std::uint32_t>(std::stoul(metric)), false});
        } catch (...) {
            continue;
        }
    }
}

// This table has no header line. Prefix length "00" is hex, and unlike in the IPv4 table the
// metric is hex too.
void readIpv6Routes(const std::filesystem::path& root, std::vector<DefaultRoute>& routes) {
    std::ifstream in(root / "proc/net/ipv6_route");
    std::string line;
    const std::string zero(32, '0');
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string destination, prefix, source, sourcePrefix, nextHop, metric, refcnt, use, flags, interface;
        if (!(fields >> destination >> prefix >> source >> sourcePrefix >> nextHop >> metric >> refcnt >> use >>
              flags >> interface))
            continue;
        try {
            if (destination != zero || prefix != "00" || interface == "lo" ||
                !(std::stoul(flags, nullptr, 16) & kRouteUp))
                continue;
            // The kernel's "unreachable" default route has no next hop and no real device.
            routes.push_back({interface, nextHop == zero ? std::string() : ipv6FromKernelHex(nextHop),
                              static_cast<std::uint32_t>(std::stoul(metric, nullptr, 16)), true});
        } catch (...) {
            continue;
        }
    }
}

} // namespace

// `stable_sort` keeps IPv4 routes, appended first, ahead of IPv6 routes of equal metric. A route
// counts only through an interface that is listed, up and not loopback.
NetworkPath LinuxNetworkPathReader::read() const {
    auto interfaces = readInterfaces(root_);
    std::vector<DefaultRoute> routes;
    readIpv4Routes(root_, routes);
    readIpv6Routes(root_, routes);
    std::stable_sort(routes.begin(), routes.end(), [](const auto& a, const auto& b) { return a.metric < b.metric; });

    NetworkPath path;
    std::vector<std::string> carrying;
    for (const auto& route : routes) {
        auto found = interfaces.find(route.interface);
        if (found == interfaces.end() || !found->second.up ||
            found->second.interface.kind == NetworkInterfaceKind::loopback)
            continue;
        (route.ipv6 ? path.supportsIPv6 : path.supportsIPv4) = true;
        // Each gateway is listed once, and on-link routes add none.
        if (!route.gateway.empty() &&
            std::find(path.gateways.begin(), path.gateways.end(), route.gateway) == path.gateways.end())
            path.gateways.push_back(route.gateway);
        // `carrying` lists each interface with a usable default route once, in metric order.
        if (std::find(carrying.begin(), carrying.end(), route.interface) == carrying.end())
            carrying.push_back(route.interface);
        auto kind = found->second.interface.kind;
        if (!path.usesInterfaceType(kind))
            path.usedInterfaceKinds.push_back(kind);
    }
    // Carrying interfaces come first in metric order, then the other up, non-loopback interfaces
    // in name order.
    for (const auto& name : carrying)
        path.availableInterfaces.push_back(interfaces.at(name).interface);
    for (const auto& [name, state] : interfaces)
        if (state.up && state.interface.kind != NetworkInterfaceKind::loopback &&
            std::find(carrying.begin(), carrying.end(), name) == carrying.end())
            path.availableInterfaces.push_back(state.interface);
    // Sorting makes gateway order independent of route metrics, so two reads of the same routes
    // compare equal.
    std::sort(path.gateways.begin(), path.gateways.end());
    // Satisfied exactly when at least one default route survived the filter above.
    path.status = carrying.empty() ? NetworkPathStatus::unsatisfied : NetworkPathStatus::satisfied;
    path.isExpensive = path.usesInterfaceType(NetworkInterfaceKind::cellular);
    return path;
}

} // namespace orvane::platform::linux_host
