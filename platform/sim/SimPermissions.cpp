/*
 * Simulates microphone and accessibility permission checks, logging each call on the desktop's
 * call log. A microphone request made while the status is undecided waits in pending_ until
 * answerMicrophonePrompt settles it. A request for a decided status is answered through
 * desktop_.post with zero delay, so no completion runs inside the call that requested it.
 */
#include "platform/sim/SimPermissions.h"

#include "platform/sim/SimDesktop.h"

namespace orvane::platform::sim {

SimPermissions::SimPermissions(SimDesktop& desktop) : desktop_(desktop) {}

void SimPermissions::requestMicrophoneAccess(std::function<void(bool granted)> completion) {
    desktop_.record("permissions.requestMicrophone");
    if (microphone_ == MicrophoneAuthorization::notDetermined) {
        pending_.push_back(std::move(completion));
        return;
    }
    bool granted = microphone_ == MicrophoneAuthorization::authorized;
    desktop_.post(concurrency::Duration::zero(),
                  [completion = std::move(completion), granted] { completion(granted); });
}

void SimPermissions::answerMicrophonePrompt(bool allow) {
    microphone_ = allow ? MicrophoneAuthorization::authorized : MicrophoneAuthorization::denied;
    auto waiting = std::move(pending_);
    // A moved-from vector is only left valid, not guaranteed empty, so clear() is what makes
    // pending_ empty.
    pending_.clear();
    for (auto& completion : waiting)
        desktop_.post(concurrency::Duration::zero(),
                      [completion = std::move(completion), allow] { completion(allow); });
}

bool SimPermissions::isAccessibilityTrusted(bool prompt) {
    desktop_.record("permissions.accessibilityTrusted", prompt ? "prompt" : "");
    // Only a prompting check while untrusted counts as a shown prompt.
    if (prompt && !trusted_)
        ++promptsShown_;
    return trusted_;
}

} // namespace orvane::platform::sim
