#include "orvane/session/rules/MicrophonePermissionClosures.h"

#include "concurrency/Executor.h"
#include "orvane/session/rules/SessionPermissionStatus.h"
#include "platform/Permissions.h"

namespace orvane {
namespace {

// A coroutine of its own rather than a coroutine lambda: its frame owns what it uses, so it does not depend on the
// closure object living until the user has answered.
concurrency::Task<MicrophonePermissionStatus> requestMicrophonePermissionOnMain(platform::Permissions& permissions,
                                                                                concurrency::Executor& main) {
    // Once on `main`, the task resumes there after the request, whichever thread answered it.
    co_await concurrency::hopTo(main);
    co_return co_await MicrophonePermission::requestIfNeeded(permissions);
}

} // namespace

std::function<MicrophonePermissionStatus()> makeMicrophonePermissionStatusProvider(platform::Permissions& permissions) {
    return [&permissions] { return sessionMicrophonePermissionStatus(permissions.microphoneAuthorization()); };
}

std::function<concurrency::Task<MicrophonePermissionStatus>()>
makeMicrophonePermissionRequest(platform::Permissions& permissions, concurrency::Executor& main) {
    return [&permissions, &main] { return requestMicrophonePermissionOnMain(permissions, main); };
}

} // namespace orvane
