#pragma once

#include "platform/Permissions.h"

#include <functional>
#include <vector>

namespace orvane::platform::sim {

class SimDesktop;

// Privacy permissions. A microphone request for an undecided status waits until the test answers the prompt.
class SimPermissions final : public Permissions {
public:
    explicit SimPermissions(SimDesktop& desktop);

    MicrophoneAuthorization microphoneAuthorization() const override { return microphone_; }
    void requestMicrophoneAccess(std::function<void(bool granted)> completion) override;
    bool isAccessibilityTrusted(bool prompt = false) override;

    // Script.
    void setMicrophoneAuthorization(MicrophoneAuthorization status) { microphone_ = status; }
    void setAccessibilityTrusted(bool trusted) { trusted_ = trusted; }
    // The user answers the pending microphone prompt: the status becomes authorized or denied and every waiting
    // completion runs on the main executor.
    void answerMicrophonePrompt(bool allow);
    std::size_t pendingMicrophoneRequests() const { return pending_.size(); }
    int accessibilityPromptsShown() const { return promptsShown_; }
    // The trust state without a call-log entry (for the other simulated ports).
    bool accessibilityTrusted() const { return trusted_; }

private:
    SimDesktop& desktop_;
    MicrophoneAuthorization microphone_ = MicrophoneAuthorization::notDetermined;
    bool trusted_ = false;
    int promptsShown_ = 0;
    std::vector<std::function<void(bool)>> pending_;
};

} // namespace orvane::platform::sim
