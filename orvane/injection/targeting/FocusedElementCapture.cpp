/*
 * Captures the element focused in the frontmost application together with the facts that later
 * delivery steps need. FocusedElementCapture's small queries only read its stored fields.
 * capture() runs one CaptureRun, whose steps run in a fixed order and share one working element,
 * its role and a provenance. After finding, identifying and warming up the application and reading
 * its focus, the run takes either the Chromium menu-item path or the Electron focus retry. It then
 * rescues dead containers, falls back to the focused window or the application, rereads the role
 * and adds the optional press window, frame and title. The channel defaults' flags decide which
 * optional steps run.
 */
#include "orvane/injection/targeting/FocusedElementCapture.h"

#include "orvane/injection/rescues/AccessibilityRescueAtCapture.h"
#include "orvane/injection/rescues/ElectronAXWarmupService.h"
#include "orvane/injection/rescues/InjectionRescues.h"
#include "orvane/injection/targeting/AXReadHelpers.h"
#include "orvane/injection/targeting/CaptureDiagnosticFields.h"
#include "orvane/injection/targeting/FocusCaptureContext.h"
#include "orvane/injection/targeting/HostFamilies.h"
#include "orvane/injection/targeting/InjectionFlags.h"
#include "orvane/injection/targeting/UnknownHostBlindFloor.h"
#include "platform/Workspace.h"

#include <set>
#include <string_view>

namespace orvane {
namespace {

constexpr std::string_view kSecureTextField = "AXSecureTextField";

// The web-runtime hosts whose focus capture repairs: the chat applications but Slack, two of the editors, and the
// Chromium browsers.
const HostFamilySet& electronOrChromiumHostBundles() {
    static const HostFamilySet kBundles{HostFamily::codex,  HostFamily::chatGPTClassic, HostFamily::claude,
                                        HostFamily::cursor, HostFamily::vsCode,         HostFamily::chromiumBrowser};
    return kBundles;
}

} // namespace

// Joins name, role, subrole and bundle with a spaced middle dot, filling missing parts with fixed
// text, such as "Unknown App · AXTextArea · no subrole · unknown bundle".
std::string FocusedElementCapture::logSummary() const {
    constexpr std::string_view kSeparator = " \u00B7 ";
    std::string summary = applicationName;
    summary.append(kSeparator).append(role.value_or("unknown role"));
    summary.append(kSeparator).append(subrole.value_or("no subrole"));
    summary.append(kSeparator).append(bundleIdentifier.value_or("unknown bundle"));
    return summary;
}

// Comparing an empty optional with the string is false, so a capture with neither role nor subrole
// is not secure.
bool FocusedElementCapture::isSecureTextField() const {
    return role == kSecureTextField || subrole == kSecureTextField;
}

// Returns a reference into this capture, valid only while the capture lives; the press role is the
// role first read, before any retry or rescue replaced the element.
const std::optional<std::string>& FocusedElementCapture::pressRoleOrRole() const {
    return osReportedPressRole ? osReportedPressRole : role;
}

// The name test still accepts these three applications when the bundle identifier is absent or not
// in the table.
bool FocusedElementCapture::isElectronOrChromiumHost() const {
    if (bundleIdentifier && electronOrChromiumHostBundles().contains(*bundleIdentifier)) {
        return true;
    }
    return applicationName == "Codex" || applicationName == "Claude" || applicationName == "ChatGPT";
}

} // namespace orvane

// ---------------------------------------------------------------------------------------------------------------
// Capture

namespace orvane {
namespace {

using CaptureRoleSet = std::set<std::string, std::less<>>;

constexpr std::string_view kCaptureMenuItemRole = "AXMenuItem";
// Timeout for the application's focused-window lookup, used when the element's own window
// attribute gives nothing.
constexpr float kCapturePressWindowTimeoutSeconds = 0.05f;

// An absent role is never in a set.
bool inRoleSet(const CaptureRoleSet& set, const std::optional<std::string>& role) {
    return role && set.contains(*role);
}

// Roles after which the Electron focus retry runs; AXApplication is here but not in the rescue set
// below.
const CaptureRoleSet& retryTriggerRoles() {
    static const CaptureRoleSet kRoles = {"AXWindow", "AXWebArea", "AXApplication", "AXGroup"};
    return kRoles;
}

// Roles whose element is handed to the capture-time accessibility rescue.
const CaptureRoleSet& rescueTriggerRolesAtCapture() {
    static const CaptureRoleSet kRoles = {"AXWindow", "AXWebArea", "AXGroup"};
    return kRoles;
}

// Roles for which an unregistered host records a press window: the container roles and the
// editable roles; takeUnknownHostPressWindow also accepts an absent role.
const CaptureRoleSet& pressWindowRoles() {
    static const CaptureRoleSet kRoles = {"AXWindow",   "AXGroup",     "AXWebArea", "AXApplication",
                                          "AXTextArea", "AXTextField", "AXText",    "AXComboBox"};
    return kRoles;
}

// One capture in progress: the steps share the element being repaired and what was learnt on the way.
class CaptureRun {
public:
    // The context is held by reference and must outlive the run; the read context is built once,
    // so every timed read shares the same accessibility port and clocks.
    explicit CaptureRun(const FocusCaptureContext& context) : context_(context), read_(context.readContext()) {}

    // Each step reads what the one before left. Only a missing application ends the run early, and
    // after fallBackWithoutElement element_ is always set, which finalReads and every later step
    // dereference.
    std::optional<FocusedElementCapture> run() {
        if (!findApplication()) {
            return std::nullopt;
        }
        identify();
        // Warm-up runs before the focus is read, with the pid and bundle that identify found.
        warmup_ = context_.rescues.warmUp(application_, pid_, bundle_);
        readFlags();
        readFocusedElement();
        // The Electron retry runs only when the menu-item path did not take the capture over.
        if (!handleBrowserMenuItem()) {
            decideElectronRetry();
        }
        rescueDeadContainer();
        fallBackWithoutElement();
        finalReads();
        takePressWindowAndFrame();
        takeUnknownHostPressWindow();
        takeWindowTitle();
        return assemble();
    }

private:
    bool isChromium() const { return chromiumBrowserHosts().containsIdentity(bundle_); }
    bool flag(std::string_view key) const { return flagOnWhenStored(context_.defaults, key); }
    bool flagUnlessOff(std::string_view key) const { return flagOnUnlessStored(context_.defaults, key); }

    bool findApplication() {
        auto& ax = context_.accessibility;
        systemWide_ = ax.systemWideElement();
        // The system-wide element gets the injection messaging timeout before it is asked for the
        // focused application.
        static_cast<void>(ax.setMessagingTimeout(systemWide_, kInjectionMessagingTimeoutSeconds));
        if (auto focused = axElementAttribute(read_, platform::ax_attribute::focusedApplication, systemWide_)) {
            application_ = std::move(*focused);
            return true;
        }
        // When the system-wide element names no focused application, the workspace's frontmost
        // application stands in; with neither there is no capture.
        const auto front = context_.workspace.frontmostApplication();
        if (!front) {
            return false;
        }
        application_ = ax.applicationElement(front->pid);
        static_cast<void>(ax.setMessagingTimeout(application_, kInjectionMessagingTimeoutSeconds));
        return true;
    }

    void identify() {
        auto& ax = context_.accessibility;
        // Set again here because application_ may come from the focused-application read, which
        // gave it no timeout.
        static_cast<void>(ax.setMessagingTimeout(application_, kInjectionMessagingTimeoutSeconds));
        // A failed pid read leaves 0; bundle_ and name_ keep their defaults unless the workspace
        // finds a running application for the pid.
        pid_ = ax.pid(application_).value_or(0);
        running_ = context_.workspace.runningApplication(pid_);
        if (running_) {
            bundle_ = running_->bundleIdentifier;
            if (running_->localizedName) {
                name_ = *running_->localizedName;
            }
        }
    }

    void readFlags() {
        retryEnabled_ = flagUnlessOff(injection_flag_key::electronFocusRetry);
        menuProbe_ = flag(injection_flag_key::browserMenuFocusProbe);
        menuRescue_ = flag(injection_flag_key::browserMenuFocusRescue);
    }

    void readFocusedElement() {
        element_ = rescueElementAttribute(read_, platform::ax_attribute::focusedUIElement, application_);
        if (!element_) {
            // The application's focused element is tried first, then the system-wide one.
            element_ = rescueElementAttribute(read_, platform::ax_attribute::focusedUIElement, systemWide_);
        }
        if (element_) {
            role_ = axStringAttribute(read_, platform::ax_attribute::role, *element_);
            // pressRole_ keeps this first role; later steps change role_ but never pressRole_.
            pressRole_ = role_;
        }
    }

    // A focused menu item in a frontmost Chromium browser goes its own way (retry, then the menu owner); true when
    // it did. Elsewhere the item only leaves its not-eligible telemetry and is treated like any other role.
    bool handleBrowserMenuItem() {
        // Nothing happens unless the role is exactly AXMenuItem and at least one of the two menu
        // flags is on.
        if (role_ != kCaptureMenuItemRole || !(menuProbe_ || menuRescue_)) {
            return false;
        }
        const auto front = context_.workspace.frontmostApplication();
        frontmost_ = front && front->pid == pid_;
        // A menu item outside a frontmost Chromium browser only records why it was not eligible:
        // notFrontmost for a Chromium browser in the background, notBrowser otherwise; the run
        // then goes on to the ordinary retry.
        if (!(isChromium() && frontmost_)) {
            const auto reason = isChromium() ? InjectionRescues::MenuNotEligibleReason::notFrontmost
                                             : InjectionRescues::MenuNotEligibleReason::notBrowser;
            menuTelemetry_ = context_.rescues.browserMenuNotEligibleTelemetry(kCaptureMenuItemRole, bundle_, reason);
            return false;
        }
        const bool eligible = menuRescue_;
        // role_ is AXMenuItem here, which is not a retry trigger role, so retry equals eligible in
        // both branches: the menu retry needs the rescue flag.
        const bool retry = retryEnabled_ ? (eligible || inRoleSet(retryTriggerRoles(), role_)) : eligible;
        // The menu item is kept so that it can be restored if the retry fails.
        const auto menuItem = *element_;
        std::string_view retryStatus = "not_run";
        // Runs only for a warm-up target; on success the retried element replaces the menu item
        // and no menu owner is looked up.
        if (context_.rescues.isWarmupTarget(bundle_) && retry) {
            const auto result = FocusedElementCapture::retryElectronFocus(context_, application_, systemWide_, bundle_,
                                                                          kCaptureMenuItemRole);
            if (result.succeeded) {
                element_ = result.element;
                role_ = result.role;
                provenance_ = FocusedElementCaptureProvenance::browserMenuRetry;
                menuTelemetry_ = context_.rescues.browserMenuRetrySucceededTelemetry(bundle_, result.elapsedMs);
                return true;
            }
            // After a failed retry, the menu item and its role are restored before the owner
            // lookup, which is told "exhausted" instead of "not_run".
            element_ = menuItem;
            role_ = std::string(kCaptureMenuItemRole);
            retryStatus = "exhausted";
        }
        resolveMenuOwner(retryStatus);
        return true;
    }

    void resolveMenuOwner(std::string_view retryStatus) {
        // The lookup's telemetry always replaces any earlier one; provenance resets to direct
        // unless a proof comes back, whose candidate element then becomes the target.
        auto resolution = context_.rescues.resolveBrowserMenuOwner(*element_, application_, pid_, *bundle_, retryStatus,
                                                                   menuProbe_, menuRescue_);
        menuTelemetry_ = std::move(resolution.telemetry);
        provenance_ = FocusedElementCaptureProvenance::direct;
        if (resolution.proof) {
            element_ = resolution.proof->candidateElement;
            proof_ = std::move(resolution.proof);
            provenance_ = FocusedElementCaptureProvenance::browserMenuOwnerRelation;
        }
    }

    void decideElectronRetry() {
        // Runs only for a known bundle that is a warm-up target, with the retry flag on.
        if (!bundle_ || !context_.rescues.isWarmupTarget(bundle_) || !retryEnabled_) {
            return;
        }
        std::string label;
        // A missing element retries with the label "nil" and a container role with its own role as
        // label; any other role keeps the element and skips the retry.
        if (!element_) {
            label = "nil";
        } else if (inRoleSet(retryTriggerRoles(), role_)) {
            label = *role_;
        } else {
            return;
        }
        auto result = FocusedElementCapture::retryElectronFocus(context_, application_, systemWide_, bundle_, label);
        // Success marks the element as rescued; a failure that still returned an element takes it
        // with direct provenance; a failure without one leaves the first read in place.
        if (result.succeeded) {
            element_ = std::move(result.element);
            role_ = std::move(result.role);
            provenance_ = FocusedElementCaptureProvenance::existingTriggerRescue;
        } else if (result.element) {
            element_ = std::move(result.element);
            role_ = std::move(result.role);
            provenance_ = FocusedElementCaptureProvenance::direct;
        }
    }

    bool rescueAllowed() const { return flagUnlessOff(injection_flag_key::axRescue); }

    void rescueDeadContainer() {
        // All four are needed: an element, a rescue trigger role, the rescue flag not switched
        // off, and a bundle the rescue policy accepts.
        if (!element_ || !inRoleSet(rescueTriggerRolesAtCapture(), role_) || !rescueAllowed() ||
            !context_.rescues.rescueBundlePolicy(bundle_)) {
            return;
        }
        const auto subrole = axStringAttribute(read_, platform::ax_attribute::subrole, *element_);
        // The outcome is kept even when no element is chosen, so that finalReads logs it.
        rescue_ = rescueAtCapture(context_, *element_, bundle_, role_, subrole);
        if (rescue_->chosenElement) {
            element_ = rescue_->chosenElement;
            provenance_ = FocusedElementCaptureProvenance::existingTriggerRescue;
        }
    }

    void fallBackWithoutElement() {
        if (element_) {
            return;
        }
        const auto window = rescueElementAttribute(read_, platform::ax_attribute::focusedWindow, application_);
        // With no focused element and no focused window, the application element itself becomes
        // the target.
        if (!window) {
            element_ = application_;
            return;
        }
        const auto windowRole = axStringAttribute(read_, platform::ax_attribute::role, *window);
        const auto windowSubrole = axStringAttribute(read_, platform::ax_attribute::subrole, *window);
        element_ = window;
        // A container window goes through the same rescue; unlike rescueDeadContainer, this path
        // does not ask the bundle rescue policy.
        if (inRoleSet(rescueTriggerRolesAtCapture(), windowRole) && rescueAllowed()) {
            rescue_ = rescueAtCapture(context_, *window, bundle_, windowRole, windowSubrole);
            if (rescue_->chosenElement) {
                element_ = rescue_->chosenElement;
                provenance_ = FocusedElementCaptureProvenance::existingTriggerRescue;
            }
            return;
        }
        // A window left unrescued still records its role and subrole as an outcome, so that
        // finalReads logs the skip.
        AccessibilityRescueOutcome skipped;
        skipped.triggerRole = windowRole;
        skipped.triggerSubrole = windowSubrole;
        rescue_ = std::move(skipped);
    }

    void finalReads() {
        static_cast<void>(context_.accessibility.setMessagingTimeout(*element_, kInjectionMessagingTimeoutSeconds));
        // Role and subrole are read again from the final element, since a retry, rescue or
        // fallback may have replaced it.
        role_ = axStringAttribute(read_, platform::ax_attribute::role, *element_);
        subrole_ = axStringAttribute(read_, platform::ax_attribute::subrole, *element_);
        if (rescue_) {
            logRescueOutcome(context_, *rescue_, bundle_);
        }
        // A focus still dead after warm-up makes the rescues forget this process as warmed.
        if (context_.rescues.isDeadFocusAfterWarmup(bundle_, role_)) {
            context_.rescues.forgetWarmedProcess(pid_);
        }
        // Electron detection runs unless switched off; without a running-application record it
        // gets no detection location.
        if (flagUnlessOff(injection_flag_key::electronAutoDetect)) {
            isElectron_ = context_.rescues.isElectronApp(
                running_ ? ElectronAXWarmupService::detectionLocation(*running_) : std::nullopt, bundle_);
        }
    }

    void takePressWindowAndFrame() {
        const bool telegram = isInHostFamily(HostFamily::telegramForMac, bundle_);
        const bool blindPaste = flagUnlessOff(injection_flag_key::terminalElectronChatBlindPaste);
        // Three cases take the press window and frame: Telegram with the reprobe flag; any other
        // known bundle with blind paste on; a Chromium browser with blind paste off and both
        // browser rescue flags on.
        const bool take = (telegram && flagUnlessOff(injection_flag_key::electronPostFinalizationReprobe)) ||
                          (bundle_ && !telegram && blindPaste) ||
                          (isChromium() && !blindPaste && flag(injection_flag_key::browserDeadPressTargetRescue) &&
                           flag(injection_flag_key::browserInjectTimeRescue));
        if (!take) {
            return;
        }
        pressWindow_ = axElementAttribute(read_, platform::ax_attribute::window, *element_);
        // The application's focused window, with the short timeout, is the fallback only for
        // Telegram or blind paste.
        if (!pressWindow_ && (telegram || blindPaste)) {
            pressWindow_ = axFocusedWindowOfElement(read_, application_, kCapturePressWindowTimeoutSeconds);
        }
        pressFieldFrame_ = axElementFrame(read_, *element_);
    }

    void takeUnknownHostPressWindow() {
        if (pressWindow_) {
            return;
        }
        // Either unknown-host floor flag suffices; a host registered for the floor is skipped.
        const bool floorOn = flagUnlessOff(injection_flag_key::unknownHostBlindFloorCounterfactual) ||
                             flagUnlessOff(injection_flag_key::unknownHostBlindFloor);
        if (!floorOn || UnknownHostBlindFloor::bundleIsRegistered(bundle_, name_)) {
            return;
        }
        // With no role or a listed role, an AXWindow element is its own press window; otherwise
        // the element's window attribute is read.
        if (!role_ || inRoleSet(pressWindowRoles(), role_)) {
            pressWindow_ =
                role_ == "AXWindow" ? element_ : axElementAttribute(read_, platform::ax_attribute::window, *element_);
        }
    }

    void takeWindowTitle() {
        const bool wanted = flag(injection_flag_key::browserDirectFocusRescue) ||
                            flagUnlessOff(injection_flag_key::browserDarkTreeBlindPaste);
        // Only for Chromium browsers, and only when direct-focus rescue is on or dark-tree blind
        // paste is not switched off.
        if (!wanted || !isChromium()) {
            return;
        }
        // The press window comes first, then the element itself when it is a window or its window
        // attribute, then the application's focused window; a window found this way also becomes
        // the press window.
        auto window = pressWindow_;
        if (!window) {
            window =
                role_ == "AXWindow" ? element_ : axElementAttribute(read_, platform::ax_attribute::window, *element_);
        }
        if (!window) {
            window = axFocusedWindowOfElement(read_, application_, kCapturePressWindowTimeoutSeconds);
        }
        if (window) {
            pressWindowTitle_ = axStringAttribute(read_, platform::ax_attribute::title, *window);
            pressWindow_ = window;
        }
    }

    // Copies the run's state into the result; element_ is dereferenced, which
    // fallBackWithoutElement has set.
    FocusedElementCapture assemble() {
        FocusedElementCapture capture;
        capture.element = *element_;
        capture.application = application_;
        capture.processIdentifier = pid_;
        capture.applicationName = name_;
        capture.bundleIdentifier = bundle_;
        capture.isElectronBundle = isElectron_;
        // False without a running-application record.
        capture.isTerminalApplication = running_ && running_->isTerminal;
        capture.role = role_;
        capture.subrole = subrole_;
        capture.osReportedPressRole = pressRole_;
        capture.provenance = provenance_;
        capture.browserMenuOwnerProof = proof_;
        capture.browserMenuFocusTelemetry = menuTelemetry_;
        capture.pressWindowElement = pressWindow_;
        capture.pressFieldFrame = pressFieldFrame_;
        capture.pressWindowTitle = pressWindowTitle_;
        capture.warmupOutcome = warmup_;
        return capture;
    }

    const FocusCaptureContext& context_;
    const AXReadContext read_;
    platform::AXElement systemWide_;
    platform::AXElement application_;
    std::int32_t pid_ = 0;
    std::optional<platform::RunningApplication> running_;
    std::optional<std::string> bundle_;
    // Kept when the workspace gives no localized name.
    std::string name_ = "Unknown App";
    std::optional<AXWarmupOutcome> warmup_;
    // Overwritten by readFlags before any step reads it.
    bool retryEnabled_ = true;
    bool menuProbe_ = false;
    bool menuRescue_ = false;
    bool frontmost_ = false;
    std::optional<platform::AXElement> element_;
    std::optional<std::string> role_;
    std::optional<std::string> subrole_;
    std::optional<std::string> pressRole_;
    FocusedElementCaptureProvenance provenance_ = FocusedElementCaptureProvenance::direct;
    std::optional<BrowserMenuOwnerProof> proof_;
    std::optional<DiagnosticFields> menuTelemetry_;
    std::optional<AccessibilityRescueOutcome> rescue_;
    bool isElectron_ = false;
    std::optional<platform::AXElement> pressWindow_;
    std::optional<platform::Rect> pressFieldFrame_;
    std::optional<std::string> pressWindowTitle_;
};

} // namespace

// Each call builds a fresh run, so no state carries over between captures.
std::optional<FocusedElementCapture> FocusedElementCapture::capture(const FocusCaptureContext& context) {
    return CaptureRun(context).run();
}

} // namespace orvane
