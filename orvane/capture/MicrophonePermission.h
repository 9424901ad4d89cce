#pragma once

#include "concurrency/Task.h"
#include "platform/Permissions.h"

namespace orvane {

// The microphone permission as the session coordinator shows and requests it before recording.
enum class MicrophonePermissionStatus { notDetermined, authorized, denied, restricted };

struct MicrophonePermission {
    static MicrophonePermissionStatus status(platform::MicrophoneAuthorization authorization);
    // A decided permission comes back at once, without a prompt; an undecided one asks the user and waits for the
    // answer (granted: authorized, refused: denied). Never fails. Not bound to the main thread: the task resumes on
    // its own executor, so callers that update the interface move to the main thread themselves.
    static concurrency::Task<MicrophonePermissionStatus> requestIfNeeded(platform::Permissions& permissions);
};

} // namespace orvane
