/*
 * Builds the recovery identity that a capture for a pending session start carries. It ties any
 * spool the capture writes to the account's directory and to the press's transcription settings.
 */
#include "orvane/session/rules/SessionCaptureRecoveryIdentity.h"

namespace orvane {

std::optional<AudioCaptureRecoveryIdentity>
sessionCaptureRecoveryIdentity(const std::optional<HistoryAccountNamespace>& account,
                               const PendingSessionStart& pending) {
    // A missing account and a directory name that isSpoolNamespaceName rejects both yield no
    // identity, so no spool can be tied to such a capture.
    if (!account || !isSpoolNamespaceName(account->directoryName())) {
        return std::nullopt;
    }
    // The phase is fixed at capturing, and model, mode and style are taken from the pending press
    // as they stand.
    return AudioCaptureRecoveryIdentity{account->directoryName(), pending.sessionID,
                                        CaptureRecoveryContext{.model = pending.transcriptionModel,
                                                               .mode = pending.textProcessingMode,
                                                               .style = pending.textStylePreferences,
                                                               .phase = CaptureRecoveryContext::Phase::capturing}};
}

} // namespace orvane
