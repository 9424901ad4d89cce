#pragma once

namespace orvane {

// Why the text of a dictation waits in the manual-paste HUD; meaningful while the progress phase is manual paste.
enum class ManualPasteReason {
    noFieldSelected,
    accessibilityPermissionMissing,
    dispatchedUnverified,
    replaySecureBlocked,
    cancelledUndo,
    silenceSuppressed,
    localSaveUnavailable
};

} // namespace orvane
