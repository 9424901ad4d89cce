#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orvane::platform {

enum class AlertStyle { warning, informational, critical };

struct AlertRequest {
    AlertStyle style = AlertStyle::warning;
    std::string messageText;
    std::string informativeText;
    // In order; the first is the default button. An alert without buttons gets one "OK" from the platform.
    std::vector<std::string> buttons;
};

// The first button's answer, then 1001, 1002 … as the platform numbers them.
inline constexpr int kAlertFirstButtonReturn = 1000;
// The alert could not be shown or was dismissed without a button: no button's meaning applies.
inline constexpr int kAlertAborted = -1001;

// Application-modal alerts. Main thread; `runModal` returns when the user has answered.
class Alerts {
public:
    virtual ~Alerts() = default;
    // The answer: kAlertFirstButtonReturn + index of the button pressed.
    virtual int runModal(const AlertRequest& alert) = 0;
};

} // namespace orvane::platform
