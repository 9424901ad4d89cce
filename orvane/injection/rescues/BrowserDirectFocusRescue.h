#pragma once

#include "orvane/injection/targeting/FocusedElementCapture.h"
#include "orvane/injection/targeting/TimedAXRead.h"

#include <optional>
#include <set>
#include <string>
#include <variant>

namespace orvane {

// The browser's own focused element, accepted as the delivery target, or the reason it was not.
class BrowserDirectFocusRescueDecision {
public:
    struct Accepted {
        platform::AXElement candidate;
        std::string role;
        std::optional<std::string> subrole;
        friend bool operator==(const Accepted&, const Accepted&) = default;
    };

    static BrowserDirectFocusRescueDecision accepted(Accepted value) { return BrowserDirectFocusRescueDecision(value); }
    static BrowserDirectFocusRescueDecision declined(std::string reason) {
        return BrowserDirectFocusRescueDecision(std::move(reason));
    }

    const Accepted* asAccepted() const { return std::get_if<Accepted>(&value_); }
    // The decline reason; empty for an accepted decision.
    std::string declineReason() const {
        const auto* reason = std::get_if<std::string>(&value_);
        return reason ? *reason : std::string();
    }

    friend bool operator==(const BrowserDirectFocusRescueDecision&, const BrowserDirectFocusRescueDecision&) = default;

private:
    explicit BrowserDirectFocusRescueDecision(Accepted value) : value_(std::move(value)) {}
    explicit BrowserDirectFocusRescueDecision(std::string reason) : value_(std::move(reason)) {}
    std::variant<Accepted, std::string> value_;
};

// At delivery into a Chromium browser whose press target no longer answers, decides within 150 ms (continuous clock)
// and without changing the browser whether the element the browser now reports as focused is provably a live,
// enabled, focused, writable, non-secure text input inside a web area of the window the user pressed the hotkey in.
// It only lowers messaging timeouts (0.25 s) and sets every lowered one back to 1.0 s before it returns. Main thread.
struct BrowserDirectFocusRescue {
    static BrowserDirectFocusRescueDecision
    evaluate(const AXReadContext& context, const platform::AXElement& application,
             const platform::AXElement& focusedWindow, const FocusedElementCapture& pressCapture,
             bool requireUnderWebArea, const std::set<std::string, std::less<>>& deniedRoleDescriptions);

    // The declines that mean the browser exposes no field at all (a dark tree): "no_focused_element" and
    // "role_trigger_shape".
    static const std::set<std::string, std::less<>>& browserDirectFocusDarkDeclineReasons();
};

} // namespace orvane
