#include "orvane/session/rules/RecoverableReplayTarget.h"

namespace orvane {

std::optional<FocusedElementCapture> recoverableReplayTarget(const std::optional<FocusedElementCapture>& captured,
                                                             bool copyOnlyManualRecovery, bool anchoredFresh,
                                                             bool startedWithOwnAppFocus) {
    if (!captured || copyOnlyManualRecovery || anchoredFresh || startedWithOwnAppFocus) {
        return std::nullopt;
    }
    if (captured->bundleIdentifier == "com.apple.finder") {
        return std::nullopt;
    }
    return captured;
}

} // namespace orvane
