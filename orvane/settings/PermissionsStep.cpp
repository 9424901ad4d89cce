/*
 * Presents the permissions page over the session's published permission statuses and its request
 * role. Every query reads the statuses afresh and the request methods only trace and ask the role,
 * so what the page shows comes from the session at each call; moving on goes through onContinue_
 * alone.
 */
#include "orvane/settings/PermissionsStep.h"

#include "orvane/session/roles/SessionPermissionRequestRole.h"
#include "orvane/session/rules/DictationSessionPublishedState.h"

namespace orvane {

PermissionsStep::PermissionsStep(const DictationSessionPublishedState& session, SessionPermissionRequestRole& requests,
                                 std::function<void(std::string_view)> appendLaunchTrace,
                                 std::function<void()> onContinue)
    : session_(session), requests_(requests), appendLaunchTrace_(std::move(appendLaunchTrace)),
      onContinue_(std::move(onContinue)) {}

bool PermissionsStep::microphoneGranted() const {
    return session_.microphonePermissionStatus.get() == MicrophonePermissionStatus::authorized;
}

bool PermissionsStep::accessibilityGranted() const {
    return session_.accessibilityPermissionStatus.get() == AccessibilityPermissionStatus::granted;
}

// Each row's granted flag is read at this call, so rows must be fetched again after a status
// changes; the actions capture this, so they must not outlive the step.
std::array<PermissionRow, 2> PermissionsStep::rows() const {
    return {PermissionRow{.icon = kMicrophoneIcon,
                          .label = kMicrophoneLabel,
                          .description = kMicrophoneDescription,
                          .granted = microphoneGranted(),
                          .action = [this] { requestMicrophone(); }},
            PermissionRow{.icon = kAccessibilityIcon,
                          .label = kAccessibilityLabel,
                          .description = kAccessibilityDescription,
                          .granted = accessibilityGranted(),
                          .action = [this] { requestAccessibility(); }}};
}

std::optional<std::string_view> PermissionsStep::hint() const {
    if (bothPermissionsGranted())
        return std::nullopt;
    return kMissingHint;
}

void PermissionsStep::requestMicrophone() const {
    // The trace line is written before the request is made.
    trace(kMicrophoneTappedLine);
    requests_.requestMicrophonePermission();
}

void PermissionsStep::requestAccessibility() const {
    trace(kAccessibilityTappedLine);
    requests_.requestAccessibilityPermission();
}

void PermissionsStep::continueTapped() const {
    // Re-checks both permissions at click time, so a click arriving after one was withdrawn does
    // nothing, as does a missing onContinue_.
    if (isContinueEnabled() && onContinue_)
        onContinue_();
}

void PermissionsStep::trace(std::string_view line) const {
    if (appendLaunchTrace_)
        appendLaunchTrace_(line);
}

} // namespace orvane
