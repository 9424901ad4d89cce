/*
 * Maps the platform's microphone authorization to the status the app shows. When the permission is
 * undecided, it asks the user through a coroutine that waits on the system's callback.
 */
#include "orvane/capture/MicrophonePermission.h"

#include "concurrency/Continuation.h"

namespace orvane {

MicrophonePermissionStatus MicrophonePermission::status(platform::MicrophoneAuthorization authorization) {
    switch (authorization) {
    case platform::MicrophoneAuthorization::authorized:
        return MicrophonePermissionStatus::authorized;
    case platform::MicrophoneAuthorization::denied:
        return MicrophonePermissionStatus::denied;
    case platform::MicrophoneAuthorization::restricted:
        return MicrophonePermissionStatus::restricted;
    case platform::MicrophoneAuthorization::notDetermined:
        // Goes on to the shared return below, which also answers any value outside the listed
        // cases.
        break;
    }
    return MicrophonePermissionStatus::notDetermined;
}

concurrency::Task<MicrophonePermissionStatus>
MicrophonePermission::requestIfNeeded(platform::Permissions& permissions) {
    // A decided status comes back without a prompt, so calls after the user's first answer never
    // ask again.
    const auto current = status(permissions.microphoneAuthorization());
    if (current != MicrophonePermissionStatus::notDetermined)
        co_return current;
    const bool granted =
        co_await concurrency::withContinuation<bool>([&permissions](concurrency::Continuation<bool> answer) {
            permissions.requestMicrophoneAccess([answer](bool allowed) { answer.resume(allowed); });
        });
    co_return granted ? MicrophonePermissionStatus::authorized : MicrophonePermissionStatus::denied;
}

} // namespace orvane
