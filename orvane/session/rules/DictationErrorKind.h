#pragma once

namespace orvane {

// The failures the HUD can name; the coordinator publishes at most one as its last error kind.
enum class DictationErrorKind {
    memoryPaused,
    captureDiskUnavailable,
    captureRecoveryFull,
    readyResultStorageUnavailable,
    readyResultFromAnotherAccount,
    transcriptionUnavailable,
    audioCaptureFailed,
    secureInputRefused
};

} // namespace orvane
