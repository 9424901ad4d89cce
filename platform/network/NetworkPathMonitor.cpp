/*
 * Gives the network path a test for whether an interface kind carries a default route, and gives
 * fixed text names to path statuses and interface kinds.
 */
#include "platform/network/NetworkPathMonitor.h"

#include <algorithm>

namespace orvane::platform {

bool NetworkPath::usesInterfaceType(NetworkInterfaceKind kind) const {
    return std::find(usedInterfaceKinds.begin(), usedInterfaceKinds.end(), kind) != usedInterfaceKinds.end();
}

std::string_view toString(NetworkPathStatus status) {
    switch (status) {
    case NetworkPathStatus::satisfied:
        return "satisfied";
    case NetworkPathStatus::unsatisfied:
        return "unsatisfied";
    case NetworkPathStatus::requiresConnection:
        return "requiresConnection";
    }
    // Reached only for a value outside the enumeration, such as one cast from an integer.
    return "unknown";
}

std::string_view toString(NetworkInterfaceKind kind) {
    switch (kind) {
    case NetworkInterfaceKind::wifi:
        return "wifi";
    case NetworkInterfaceKind::cellular:
        return "cellular";
    case NetworkInterfaceKind::wiredEthernet:
        return "wiredEthernet";
    case NetworkInterfaceKind::loopback:
        return "loopback";
    case NetworkInterfaceKind::other:
        return "other";
    }
    // A value outside the enumeration prints as "other", the same text as the `other` kind.
    return "other";
}

} // namespace orvane::platform
