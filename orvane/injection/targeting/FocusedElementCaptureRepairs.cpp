// The repairs capture applies to a reported focus, and the focus tests delivery runs against a capture.
#include "concurrency/Clocks.h"

#include "concurrency/Sleep.h"
#include "orvane/injection/rescues/InjectionRescues.h"
#include "orvane/injection/targeting/AXReadHelpers.h"
#include "orvane/injection/targeting/FocusCaptureContext.h"
#include "orvane/injection/targeting/FocusedElementCapture.h"
#include "orvane/injection/targeting/HostFamilies.h"
#include "orvane/injection/targeting/InjectionFlags.h"
#include "platform/Workspace.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// Pauses the Electron focus retry sleeps, in order, before each of its polls. The array's size is
// the retry's attempt count, so adding an entry adds a poll; today the pauses total 150 ms before
// accessibility read time.
constexpr std::array<concurrency::Duration, 2> kFocusRetryPauses = {60ms, 90ms};
// Slept only between Telegram resolution attempts and never after the last one, so three attempts
// spend at most 50 ms pausing.
constexpr concurrency::Duration kTelegramAttemptPause = 25ms;
constexpr concurrency::Duration kFrontmostPollPause = 25ms;
// Cap in seconds on window reads. resolveTelegramFocus uses the smaller of this and its caller's
// time-out for the focused-window read, so a slow window cannot hold an attempt past 50 ms on that
// read.
constexpr float kPressWindowReadTimeoutSeconds = 0.05f;

// Roles the repairs count as editable. Matching is exact and case-sensitive, and an absent role
// never matches.
bool isRepairEditableRole(const std::optional<std::string>& role) {
    static const std::set<std::string, std::less<>> kRoles = {"AXTextArea", "AXTextField", "AXText", "AXComboBox"};
    return role && kRoles.contains(*role);
}

// Truncates toward zero, so 151.9 ms of continuous clock since `start` reports 151.
std::int64_t repairElapsedMs(const concurrency::Clocks& clocks, concurrency::ContinuousInstant start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clocks.continuousNow() - start).count();
}

// False when the workspace reports no frontmost application.
bool frontmostHasPid(const platform::Workspace& workspace, std::int32_t pid) {
    const auto front = workspace.frontmostApplication();
    return front && front->pid == pid;
}

// The element `source` (a window, or the system-wide element) reports as focused, when it is an editable element of
// the capture's process.
std::optional<platform::AXElement> telegramFocusCandidate(const FocusCaptureContext& context,
                                                          const std::optional<platform::AXElement>& source,
                                                          const FocusedElementCapture& capture, float timeout) {
    // A source whose messaging time-out cannot be set yields no candidate, before any attribute is
    // read from it.
    auto& ax = context.accessibility;
    if (!source || ax.setMessagingTimeout(*source, timeout) != platform::AXError::success) {
        return std::nullopt;
    }
    const auto read = context.readContext();
    auto focused = axElementAttribute(read, platform::ax_attribute::focusedUIElement, *source);
    // The reported element must also accept the time-out, belong to the capture's process and have
    // an editable role. This is what keeps a system-wide focus that sits in another application
    // out.
    if (!focused || ax.setMessagingTimeout(*focused, timeout) != platform::AXError::success) {
        return std::nullopt;
    }
    const auto pid = ax.pid(*focused);
    if (!pid || *pid != capture.processIdentifier ||
        !isRepairEditableRole(axStringAttribute(read, platform::ax_attribute::role, *focused))) {
        return std::nullopt;
    }
    return focused;
}

// Usable means finite origin and size with strictly positive width and height. A 0×20 frame or a
// frame with a NaN origin fails.
bool frameIsUsable(const std::optional<platform::Rect>& frame) {
    return frame && std::isfinite(frame->origin.x) && std::isfinite(frame->origin.y) &&
           std::isfinite(frame->size.width) && std::isfinite(frame->size.height) && frame->size.width > 0 &&
           frame->size.height > 0;
}

bool telegramSurfaceMatches(const FocusCaptureContext& context, TelegramFieldSurface expected,
                            const std::optional<platform::Rect>& elementFrame,
                            const std::optional<platform::Rect>& windowFrame) {
    // A search surface never matches while the search-dictation flag reads off, whatever the
    // frames show.
    if (expected == TelegramFieldSurface::search &&
        !flagOnUnlessStored(context.defaults, injection_flag_key::telegramSearchDictation)) {
        return false;
    }
    // The lower quarter is tested first, so a frame the rescues place in both quarters counts as a
    // composer.
    if (context.rescues.rectInWindowLowerQuarter(elementFrame, windowFrame)) {
        return expected == TelegramFieldSurface::composer;
    }
    if (context.rescues.rectInWindowUpperQuarter(elementFrame, windowFrame)) {
        return expected == TelegramFieldSurface::search;
    }
    // Between the quarters only a composer is plausible, and only with two real frames.
    return expected == TelegramFieldSurface::composer && frameIsUsable(elementFrame) && frameIsUsable(windowFrame);
}

// The first failing readiness check, in order; none when the capture is ready.
std::optional<std::string_view> telegramReadinessDecline(const FocusCaptureContext& context,
                                                         const FocusedElementCapture& capture,
                                                         TelegramFieldSurface expected) {
    // The checks run from cheap to costly, and their order decides which single reason gets
    // logged. The flag, bundle and frontmost checks make no element reads, and the fresh focus
    // resolution comes only after the element is shown to still answer its role.
    const auto read = context.readContext();
    if (!flagOnUnlessStored(context.defaults, injection_flag_key::electronPostFinalizationReprobe)) {
        return "runtime_disabled";
    }
    if (!isInHostFamily(HostFamily::telegramForMac, capture.bundleIdentifier)) {
        return "bundle_mismatch";
    }
    if (!frontmostHasPid(context.workspace, capture.processIdentifier)) {
        return "frontmost_pid_mismatch";
    }
    if (!timedAXCopyAttributeValue(read, capture.element, platform::ax_attribute::role)) {
        return "target_invalid";
    }
    // Three attempts at the injection messaging time-out, with at most two 25 ms pauses between
    // them.
    const auto resolved =
        FocusedElementCapture::resolveTelegramFocus(context, capture, 3, kInjectionMessagingTimeoutSeconds);
    if (!resolved) {
        return "current_focus_unavailable";
    }
    // The fresh focus must be the very element captured, and its role and subrole must compare
    // equal. A value absent on both sides counts as equal.
    if (resolved->element != capture.element) {
        return "current_element_mismatch";
    }
    if (resolved->role != capture.role) {
        return "current_role_mismatch";
    }
    if (resolved->subrole != capture.subrole) {
        return "current_subrole_mismatch";
    }
    // Without a window recorded at press there is nothing to compare the current window against.
    if (!capture.pressWindowElement) {
        return "press_window_missing";
    }
    // The element's own window is tried first, then the application's focused window, each under
    // the 50 ms cap.
    auto window = axWindowOfElement(read, resolved->element, kPressWindowReadTimeoutSeconds);
    if (!window) {
        window = axFocusedWindowOfElement(read, resolved->application, kPressWindowReadTimeoutSeconds);
    }
    if (!window) {
        return "current_window_missing";
    }
    if (*window != *capture.pressWindowElement) {
        return "current_window_mismatch";
    }
    // Both frames are required before the surface test, which sorts the element by its position
    // within the window.
    const auto windowFrame = axElementFrame(read, *window);
    if (!windowFrame) {
        return "window_frame_missing";
    }
    const auto elementFrame = axElementFrame(read, resolved->element);
    if (!elementFrame) {
        return "current_frame_missing";
    }
    if (!telegramSurfaceMatches(context, expected, elementFrame, windowFrame)) {
        return "current_surface_mismatch";
    }
    return std::nullopt;
}

} // namespace

// Every surface other than the composer reads "search".
std::string_view telemetryText(TelegramFieldSurface surface) {
    return surface == TelegramFieldSurface::composer ? "composer" : "search";
}

ElectronFocusRetryResult FocusedElementCapture::retryElectronFocus(const FocusCaptureContext& context,
                                                                   const platform::AXElement& application,
                                                                   const platform::AXElement& systemWide,
                                                                   const std::optional<std::string>& bundle,
                                                                   std::string_view pressRoleLabel) {
    const auto read = context.readContext();
    const auto start = context.clocks.continuousNow();
    ElectronFocusRetryResult result;
    std::optional<std::string> lastRole;
    // Each attempt sleeps first and then asks the application for its focused element, falling
    // back to the system-wide element. The first editable role ends the loop with success.
    for (std::size_t attempt = 0; attempt < kFocusRetryPauses.size(); ++attempt) {
        context.clocks.blockingSleep(kFocusRetryPauses[attempt]);
        auto focused = axElementAttribute(read, platform::ax_attribute::focusedUIElement, application);
        if (!focused) {
            focused = axElementAttribute(read, platform::ax_attribute::focusedUIElement, systemWide);
        }
        // When neither source reports a focus, `result.element` keeps whatever an earlier attempt
        // saw.
        if (!focused) {
            continue;
        }
        // The time-out result is ignored, so the role read goes ahead even when setting the
        // time-out failed.
        static_cast<void>(context.accessibility.setMessagingTimeout(*focused, kInjectionMessagingTimeoutSeconds));
        auto role = axStringAttribute(read, platform::ax_attribute::role, *focused);
        if (isRepairEditableRole(role)) {
            const auto elapsed = repairElapsedMs(context.clocks, start);
            context.logger.info("Electron focus retry succeeded", {{"bundle", bundle},
                                                                   {"role0", pressRoleLabel},
                                                                   {"role1", role},
                                                                   {"attempt", attempt + 1},
                                                                   {"elapsed_ms", elapsed}});
            return {std::move(focused), std::move(role), true, elapsed};
        }
        // The last element seen is kept even when it has no role, while `lastRole` keeps the last
        // role actually read. For example, AXGroup on attempt 1 and an unreadable role on attempt
        // 2 gives attempt 2's element with role AXGroup.
        result.element = std::move(focused);
        if (role) {
            lastRole = std::move(role);
        }
    }
    // With no role read at all, the role falls back to the press-role label, so an exhausted retry
    // always reports a role; `succeeded` stays false.
    result.role = lastRole ? std::move(lastRole) : std::optional<std::string>(pressRoleLabel);
    result.elapsedMs = repairElapsedMs(context.clocks, start);
    context.logger.info("Electron focus retry exhausted", {{"bundle", bundle},
                                                           {"role0", pressRoleLabel},
                                                           {"last_role", result.role},
                                                           {"attempts", kFocusRetryPauses.size()},
                                                           {"elapsed_ms", result.elapsedMs}});
    return result;
}

std::optional<FocusedElementCapture> FocusedElementCapture::resolveTelegramFocus(const FocusCaptureContext& context,
                                                                                 const FocusedElementCapture& capture,
                                                                                 int attempts, float timeoutSeconds) {
    // A capture from another application returns none before any accessibility call.
    if (!isInHostFamily(HostFamily::telegramForMac, capture.bundleIdentifier)) {
        return std::nullopt;
    }
    auto& ax = context.accessibility;
    const auto read = context.readContext();
    const auto systemWide = ax.systemWideElement();
    // Set once, so the system-wide element keeps this time-out for every attempt.
    static_cast<void>(ax.setMessagingTimeout(systemWide, timeoutSeconds));
    // Zero or negative `attempts` still make one attempt.
    const int attemptCount = std::max(attempts, 1);
    const float windowTimeout = std::min(timeoutSeconds, kPressWindowReadTimeoutSeconds);
    for (int attempt = 1; attempt <= attemptCount; ++attempt) {
        // The application's time-out is lowered only around the focused-window read. Afterwards it
        // is set to the injection time-out rather than to its previous value, and only when
        // lowering it succeeded.
        const bool shortened = ax.setMessagingTimeout(capture.application, windowTimeout) == platform::AXError::success;
        const auto window = axElementAttribute(read, platform::ax_attribute::focusedWindow, capture.application);
        if (shortened) {
            static_cast<void>(ax.setMessagingTimeout(capture.application, kInjectionMessagingTimeoutSeconds));
        }
        // Both candidates are read on every attempt so the source can record whether they agreed.
        const auto windowCandidate = telegramFocusCandidate(context, window, capture, timeoutSeconds);
        const auto systemWideCandidate = telegramFocusCandidate(context, systemWide, capture, timeoutSeconds);

        std::optional<platform::AXElement> chosen;
        TelegramFocusResolutionSource source = TelegramFocusResolutionSource::windowFallback;
        // The system-wide candidate wins whenever it exists. The source records it as
        // systemWideOnly without a window candidate, agreed when both are the same element, and
        // systemWidePreferred when they differ. A window candidate alone keeps windowFallback.
        if (systemWideCandidate) {
            chosen = systemWideCandidate;
            source = !windowCandidate                           ? TelegramFocusResolutionSource::systemWideOnly
                     : *windowCandidate == *systemWideCandidate ? TelegramFocusResolutionSource::agreed
                                                                : TelegramFocusResolutionSource::systemWidePreferred;
        } else if (windowCandidate) {
            chosen = windowCandidate;
        }
        if (!chosen) {
            if (attempt < attemptCount) {
                context.clocks.blockingSleep(kTelegramAttemptPause);
            }
            continue;
        }
        static_cast<void>(ax.setMessagingTimeout(*chosen, timeoutSeconds));
        // A fresh capture copies identity and press facts from `capture` and reads role and
        // subrole from the chosen element now. Fields not copied keep their defaults, such as
        // provenance direct, isTerminalApplication false and no press title or press role.
        FocusedElementCapture resolved;
        resolved.element = *chosen;
        resolved.application = capture.application;
        resolved.processIdentifier = capture.processIdentifier;
        resolved.applicationName = capture.applicationName;
        resolved.bundleIdentifier = capture.bundleIdentifier;
        resolved.isElectronBundle = capture.isElectronBundle;
        resolved.role = axStringAttribute(read, platform::ax_attribute::role, *chosen);
        resolved.subrole = axStringAttribute(read, platform::ax_attribute::subrole, *chosen);
        resolved.pressWindowElement = capture.pressWindowElement;
        resolved.pressFieldFrame = capture.pressFieldFrame;
        resolved.telegramFocusSource = source;
        // Attempts count from 1, so a first-try success records 1.
        resolved.telegramFocusAttempts = attempt;
        return resolved;
    }
    return std::nullopt;
}

bool FocusedElementCapture::telegramReadiness(const FocusCaptureContext& context, const FocusedElementCapture& capture,
                                              TelegramFieldSurface expected) {
    // Only declines are logged, at notice level, together with the first failing reason.
    const auto decline = telegramReadinessDecline(context, capture, expected);
    if (!decline) {
        return true;
    }
    context.logger.notice("Telegram target readiness declined",
                          {{"reason", *decline}, {"expected_surface", telemetryText(expected)}});
    return false;
}

bool FocusedElementCapture::isStillFocusedInFrontmostApp(const FocusCaptureContext& context,
                                                         const FocusedElementCapture& capture) {
    // The checks run in order: the frontmost process, then the element still answering its role,
    // then the application's focused element. Any failed read means false.
    if (!frontmostHasPid(context.workspace, capture.processIdentifier)) {
        return false;
    }
    const auto read = context.readContext();
    if (!timedAXCopyAttributeValue(read, capture.element, platform::ax_attribute::role)) {
        return false;
    }
    const auto focused = timedAXCopyAttributeValue(read, capture.application, platform::ax_attribute::focusedUIElement);
    if (!focused) {
        return false;
    }
    // A focused value that is not an element fails the comparison.
    const auto* element = focused->asElement();
    return element && *element == capture.element;
}

concurrency::Task<bool> waitForFrontmostProcess(const platform::Workspace& workspace, std::int32_t pid, int attempts) {
    // A first check runs before any sleep, so an already-frontmost process returns true without
    // sleeping. For example, `attempts` 3 allows up to four checks over 75 ms of sleeps.
    const int sleeps = std::max(attempts, 1);
    if (frontmostHasPid(workspace, pid)) {
        co_return true;
    }
    for (int sleep = 1; sleep <= sleeps; ++sleep) {
        // Cancellation does not cut the wait short; every sleep runs its full 25 ms.
        co_await concurrency::sleepForIgnoringCancellation(kFrontmostPollPause);
        if (frontmostHasPid(workspace, pid)) {
            co_return true;
        }
    }
    co_return false;
}

} // namespace orvane
