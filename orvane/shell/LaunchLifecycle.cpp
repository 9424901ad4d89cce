/*
 * Maps each end reason to the text the lifecycle record keeps; redirect breaks to the trailing
 * return, which also answers any value outside the listed cases.
 */
#include "orvane/shell/LaunchLifecycle.h"

namespace orvane {

std::string_view rawValue(LaunchEndReason reason) {
    switch (reason) {
    case LaunchEndReason::userQuit:
        return "userQuit";
    case LaunchEndReason::memoryController:
        return "memoryController";
    case LaunchEndReason::duplicateInstance:
        return "duplicateInstance";
    case LaunchEndReason::launchReadinessTimeout:
        return "launchReadinessTimeout";
    case LaunchEndReason::redirect:
        break;
    }
    return "redirect";
}

} // namespace orvane
