/*
 * Checks, under a short deadline, whether the browser's focused element can be taken directly as
 * the paste target, declining with a named reason otherwise. A DirectRescueRun holds one
 * evaluation: it keeps the deadline, lowers the messaging timeout on each element it touches, and
 * restores them all in its destructor. It signals each decline by throwing DirectRescueStopped,
 * which the public evaluate turns into a declined decision. The run first anchors on the
 * press-time window. It then requires the focused element to have the press's pid, an editable
 * non-secure role, focus, enablement, a settable value and no denied or secure-looking labels.
 * Finally it must have an ancestry passing through a web area and the focused window.
 */
#include "orvane/injection/rescues/BrowserDirectFocusRescue.h"

#include "concurrency/Clocks.h"
#include "orvane/injection/rescues/AccessibilityRescue.h"
#include "orvane/injection/targeting/AXReadHelpers.h"
#include "orvane/injection/targeting/TransportSafetyGate.h"
#include "orvane/records/UnicodeText.h"

#include <array>
#include <vector>

namespace orvane {
namespace {

// Each touched element gets a 0.25 s messaging timeout, the whole run has 150 ms on the continuous
// clock, and the ancestor walk stops after 25 parents.
constexpr float kDirectRescueTimeoutSeconds = 0.25f;
constexpr auto kDirectRescueBudget = std::chrono::milliseconds(150);
constexpr int kDirectRescueAncestorLimit = 25;
// Each of these text attributes is read under its own deadline check and tested for secure-field
// hints.
constexpr std::array<std::string_view, 5> kDirectRescueIdentifyingAttributes = {"AXPlaceholderValue", "AXIdentifier",
                                                                                "AXTitle", "AXDescription", "AXHelp"};

// Carries the decline reason out of any depth of the run. It is caught only in
// BrowserDirectFocusRescue::evaluate.
struct DirectRescueStopped {
    std::string reason;
};

// One evaluation: its deadline and the elements whose timeout it lowered (all set back to 1.0 s at the end).
class DirectRescueRun {
public:
    DirectRescueRun(const AXReadContext& context, const platform::AXElement& focusedWindow)
        : context_(context), focusedWindow_(focusedWindow) {}
    // The run outlives the try block in the public evaluate, so this restore happens both after
    // acceptance and after a caught decline.
    ~DirectRescueRun() {
        for (const auto& element : lowered_) {
            static_cast<void>(context_.accessibility.setMessagingTimeout(element, kInjectionMessagingTimeoutSeconds));
        }
    }
    DirectRescueRun(const DirectRescueRun&) = delete;
    DirectRescueRun& operator=(const DirectRescueRun&) = delete;

    // Each element is recorded once, compared with ==, so the destructor restores it once, even
    // though the timeout is set again on every call.
    void lower(const platform::AXElement& element) {
        if (std::find(lowered_.begin(), lowered_.end(), element) == lowered_.end()) {
            lowered_.push_back(element);
        }
        static_cast<void>(context_.accessibility.setMessagingTimeout(element, kDirectRescueTimeoutSeconds));
    }
    // evaluate starts the clock only after the window-anchor checks, so those and the
    // application's lowering are not charged to the budget.
    void startClock() { deadline_ = context_.clocks.continuousNow() + kDirectRescueBudget; }
    // The deadline test before each group of reads.
    void checkDeadline() const {
        if (context_.clocks.continuousNow() >= deadline_) {
            throw DirectRescueStopped{"deadline"};
        }
    }

    BrowserDirectFocusRescueDecision evaluate(const platform::AXElement& application,
                                              const FocusedElementCapture& pressCapture,
                                              const std::set<std::string, std::less<>>& denied);

private:
    std::optional<std::string> string(std::string_view attribute, const platform::AXElement& element) const {
        return axStringAttribute(context_, attribute, element);
    }
    bool isTrue(std::string_view attribute, const platform::AXElement& element) const {
        return rescueReadBool(context_, attribute, element).value_or(false);
    }
    // Absent text passes. Present text is lower-cased before the gate's secure-field test.
    static void declineWhenSecure(const std::optional<std::string>& text) {
        if (text && TransportSafetyGate::looksLikeSecureWebField(unicode::lowercased(*text))) {
            throw DirectRescueStopped{"secure"};
        }
    }
    bool walkAncestors(const platform::AXElement& element, bool windowConfirmed);

    const AXReadContext& context_;
    const platform::AXElement& focusedWindow_;
    std::vector<platform::AXElement> lowered_;
    concurrency::ContinuousInstant deadline_{};
};

BrowserDirectFocusRescueDecision DirectRescueRun::evaluate(const platform::AXElement& application,
                                                           const FocusedElementCapture& pressCapture,
                                                           const std::set<std::string, std::less<>>& denied) {
    // The application is lowered before any read, so the focused-element read below already uses
    // the short timeout.
    lower(application);
    if (!pressCapture.pressWindowElement) {
        throw DirectRescueStopped{"no_press_window_anchor"};
    }
    // The anchor must equal the window focused now. A different window means focus moved since the
    // press.
    if (*pressCapture.pressWindowElement != focusedWindow_) {
        throw DirectRescueStopped{"press_window_drift"};
    }
    startClock();
    checkDeadline();
    const auto focused = rescueElementAttribute(context_, platform::ax_attribute::focusedUIElement, application);
    if (!focused) {
        throw DirectRescueStopped{"no_focused_element"};
    }
    lower(*focused);
    // An unreadable pid declines with the same reason as a mismatched one.
    const auto pid = context_.accessibility.pid(*focused);
    if (!pid || *pid != pressCapture.processIdentifier) {
        throw DirectRescueStopped{"pid_mismatch"};
    }
    checkDeadline();
    const auto role = string(platform::ax_attribute::role, *focused);
    if (!role) {
        throw DirectRescueStopped{"role_unreadable"};
    }
    // Non-editable roles are split, so that container shapes that would trigger a rescue report
    // "role_trigger_shape", one of the dark decline reasons below.
    if (!AccessibilityRescue::rescueTextInputRoles().contains(*role)) {
        throw DirectRescueStopped{AccessibilityRescue::rescueTriggerRoles().contains(*role) ? "role_trigger_shape"
                                                                                            : "role_not_editable"};
    }
    const auto subrole = string(platform::ax_attribute::subrole, *focused);
    // An absent subrole compares unequal here and passes.
    if (subrole == "AXSecureTextField") {
        throw DirectRescueStopped{"secure"};
    }
    checkDeadline();
    // Unreadable focused or enabled attributes count as false, so they decline.
    if (!isTrue(platform::ax_attribute::focused, *focused)) {
        throw DirectRescueStopped{"not_focused"};
    }
    if (!isTrue(platform::ax_attribute::enabled, *focused)) {
        throw DirectRescueStopped{"not_enabled"};
    }
    if (!rescueReadSettable(context_, platform::ax_attribute::value, *focused)) {
        throw DirectRescueStopped{"value_not_settable"};
    }
    if (const auto description = string(platform::ax_attribute::roleDescription, *focused)) {
        const auto lowered = unicode::lowercased(*description);
        // Each denied fragment is matched as a substring of the lower-cased description. The first
        // match declines before the secure test.
        for (const auto& label : denied) {
            if (lowered.find(label) != std::string::npos) {
                throw DirectRescueStopped{"denied_role_description"};
            }
        }
        declineWhenSecure(description);
    }
    for (const auto attribute : kDirectRescueIdentifyingAttributes) {
        checkDeadline();
        declineWhenSecure(string(attribute, *focused));
    }
    checkDeadline();
    const auto window = rescueElementAttribute(context_, platform::ax_attribute::window, *focused);
    // An unreadable window does not decline here. It passes false into the walk, which must then
    // reach the focused window itself.
    if (window && *window != focusedWindow_) {
        throw DirectRescueStopped{"window_mismatch"};
    }
    if (!walkAncestors(*focused, window.has_value())) {
        throw DirectRescueStopped{"window_unproven"};
    }
    return BrowserDirectFocusRescueDecision::accepted({*focused, *role, subrole});
}

// True to accept; false when a web area was found but the window was not proven; throws for the other declines.
bool DirectRescueRun::walkAncestors(const platform::AXElement& element, bool windowConfirmed) {
    bool underWebArea = false;
    auto current = element;
    // Each step checks the deadline and lowers the parent before reading its role.
    for (int examined = 1; examined <= kDirectRescueAncestorLimit; ++examined) {
        checkDeadline();
        const auto parent = rescueElementAttributeResult(context_, platform::ax_attribute::parent, current);
        // A parent read that fails with a real error declines. An absent attribute means the top
        // was reached, where acceptance needs a web area already seen and the window already
        // confirmed.
        if (!parent.element) {
            if (parent.status != platform::AXError::success && !isAbsentAttributeError(parent.status)) {
                throw DirectRescueStopped{"ancestry_error"};
            }
            if (!underWebArea) {
                throw DirectRescueStopped{"not_under_webarea"};
            }
            return windowConfirmed;
        }
        lower(*parent.element);
        // Meeting the window before any web area only confirms it, and the walk goes on upward
        // looking for a web area.
        if (*parent.element == focusedWindow_) {
            if (underWebArea) {
                return true;
            }
            windowConfirmed = true;
        }
        // The role is read for each parent only until the first web area is found.
        if (!underWebArea && string(platform::ax_attribute::role, *parent.element) == "AXWebArea") {
            underWebArea = true;
        }
        if (underWebArea && windowConfirmed) {
            return true;
        }
        current = *parent.element;
    }
    // After 25 parents with no web area the walk declines outright. With a web area but no window
    // it returns false, which becomes "window_unproven".
    if (!underWebArea) {
        throw DirectRescueStopped{"not_under_webarea"};
    }
    return false;
}

} // namespace

BrowserDirectFocusRescueDecision
BrowserDirectFocusRescue::evaluate(const AXReadContext& context, const platform::AXElement& application,
                                   const platform::AXElement& focusedWindow, const FocusedElementCapture& pressCapture,
                                   bool requireUnderWebArea,
                                   const std::set<std::string, std::less<>>& deniedRoleDescriptions) {
    // Policies without the web-area requirement are declined before any run exists, so no timeouts
    // are touched.
    if (!requireUnderWebArea) {
        return BrowserDirectFocusRescueDecision::declined("policy_without_webarea_contract");
    }
    DirectRescueRun run(context, focusedWindow);
    try {
        return run.evaluate(application, pressCapture, deniedRoleDescriptions);
    } catch (const DirectRescueStopped& stopped) {
        return BrowserDirectFocusRescueDecision::declined(stopped.reason);
    }
}

const std::set<std::string, std::less<>>& BrowserDirectFocusRescue::browserDirectFocusDarkDeclineReasons() {
    // Built once and returned by reference. Its two members are the reasons for no focused element
    // and for a trigger-shaped role.
    static const std::set<std::string, std::less<>> kReasons = {"no_focused_element", "role_trigger_shape"};
    return kReasons;
}

} // namespace orvane
