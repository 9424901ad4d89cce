#pragma once

#include <functional>

namespace orvane::platform {

enum class MicrophoneAuthorization { notDetermined, authorized, denied, restricted };

// The two privacy permissions dictation needs.
class Permissions {
public:
    virtual ~Permissions() = default;

    virtual MicrophoneAuthorization microphoneAuthorization() const = 0;
    // Asks the user when undecided; answers at once (true only for authorized) when already decided. The completion
    // runs on the main executor, possibly much later (the user answers a system prompt).
    virtual void requestMicrophoneAccess(std::function<void(bool granted)> completion) = 0;

    // Whether the process is trusted for accessibility. With `prompt`, an untrusted process makes the system show
    // its own prompt (the answer is still the current state).
    virtual bool isAccessibilityTrusted(bool prompt = false) = 0;
};

} // namespace orvane::platform
