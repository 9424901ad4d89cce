#include "orvane/session/rules/RecoverableReplayTarget.h"

#include "orvane/injection/targeting/HostFamilies.h"

namespace orvane {

std::optional<FocusedElementCapture> recoverableReplayTarget(const std::optional<FocusedElementCapture>& captured,
                                                             bool copyOnlyManualRecovery, bool anchoredFresh,
                                                             bool startedWithOwnAppFocus) {
    if (!captured || copyOnlyManualRecovery || anchoredFresh || startedWithOwnAppFocus) {
        return std::nullopt;
    }
    // A paste into a file manager lands on its file list (a rename, a search, a new file), never in a text field.
    if (isInHostFamily(HostFamily::fileManager, captured->bundleIdentifier)) {
        return std::nullopt;
    }
    return captured;
}

} // namespace orvane
