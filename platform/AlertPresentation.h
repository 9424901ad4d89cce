#pragma once

#include "platform/Alerts.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvane::platform {

// One modal alert as a desktop draws it, whatever draws it: its texts, its icon, its buttons in order with the first as
// the default, and the one answer it gives. Return answers the default button; Escape and the window manager's close
// dismiss it unanswered (kAlertAborted), which no caller reads as a confirmation. The first answer is the only one:
// whatever comes after it (a second click while the window closes) is dropped.
class AlertPresentation {
public:
    // The icon each style shows: the product's mark for information, a symbol for a warning or a critical question.
    enum class Icon { productMark, warningSymbol, criticalSymbol };

    static constexpr const char* kFallbackButton = "OK";

    explicit AlertPresentation(AlertRequest request);

    Icon icon() const;
    const std::string& messageText() const { return request_.messageText; }
    const std::string& informativeText() const { return request_.informativeText; }
    // Never empty: an alert without buttons gets "OK".
    const std::vector<std::string>& buttons() const { return request_.buttons; }
    std::size_t defaultButton() const { return 0; }

    void press(std::size_t button);
    void pressDefault() { press(defaultButton()); }
    void dismiss();

    std::optional<int> answer() const { return answer_; }
    // Called once, with the answer, when the alert gets it.
    void setAnsweredHandler(std::function<void(int)> handler) { answered_ = std::move(handler); }

private:
    void settle(int answer);

    AlertRequest request_;
    std::optional<int> answer_;
    std::function<void(int)> answered_;
};

} // namespace orvane::platform
