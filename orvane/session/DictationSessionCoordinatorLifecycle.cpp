/*
 * Refreshes the published microphone and accessibility permission statuses on the main thread. The
 * microphone status comes from the injected provider when one is set, otherwise from the platform.
 * The capture service is asked to schedule a warm-up only when the microphone is authorized.
 */
#include "orvane/session/DictationSessionCoordinator.h"

#include "orvane/capture/AudioCaptureControlling.h"
#include "orvane/session/SessionPermissionStatus.h"
#include "platform/Permissions.h"

namespace orvane {

void DictationSessionCoordinator::refreshPermissionStatuses() {
    assertOnMain();
    published_.microphonePermissionStatus =
        microphonePermissionStatusProvider_ ? microphonePermissionStatusProvider_()
                                            : sessionMicrophonePermissionStatus(permissions_.microphoneAuthorization());
    published_.accessibilityPermissionStatus =
        sessionAccessibilityPermissionStatus(permissions_.isAccessibilityTrusted(false));
    if (published_.microphonePermissionStatus.get() == MicrophonePermissionStatus::authorized && captureService_) {
        captureService_->scheduleWarmUp(); // the capture service decides whether a warm-up is due
    }
}

} // namespace orvane
