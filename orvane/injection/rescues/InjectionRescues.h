#pragma once

#include "orvane/injection/rescues/AXWarmupOutcome.h"
#include "orvane/injection/rescues/AccessibilityRescueRecords.h"
#include "platform/Geometry.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// What capture and its focus repairs ask of the injection rescues: the Electron accessibility warm-up with its cache,
// the per-application rescue policies and candidate ordering, the browser menu focus resolver and the window-quarter
// tests of the messenger. The rescues implement it; capture depends on nothing else of theirs. Main thread.
class InjectionRescues {
public:
    // Why a focused browser menu item is not handled by the resolver.
    enum class MenuNotEligibleReason { notBrowser = 0, notMenuItem = 1, notFrontmost = 2 };

    virtual ~InjectionRescues() = default;

    // Switches the application's accessibility tree on (once per process while cached); none when the application
    // is no warm-up target or warm-up is switched off.
    virtual std::optional<AXWarmupOutcome> warmUp(const platform::AXElement& application, std::int32_t pid,
                                                  const std::optional<std::string>& bundle) = 0;
    virtual bool isWarmupTarget(const std::optional<std::string>& bundle) const = 0;
    // A warm-up target whose final role is still a dead container (or unknown): warm it again next time.
    virtual bool isDeadFocusAfterWarmup(const std::optional<std::string>& bundle,
                                        const std::optional<std::string>& role) const = 0;
    virtual void forgetWarmedProcess(std::int32_t pid) = 0;
    // Detected from the bundle's files.
    virtual bool isElectronApp(const std::optional<std::filesystem::path>& bundleLocation,
                               const std::optional<std::string>& bundle) = 0;

    virtual std::optional<RescueBundlePolicy> rescueBundlePolicy(const std::optional<std::string>& bundle) const = 0;
    virtual bool isDiscordComposerCandidate(const std::optional<std::string>& role,
                                            const std::optional<std::string>& subrole,
                                            std::string_view lowerCasedRoleDescription) const = 0;
    // Whether `a` ranks before `b`.
    virtual bool isBetterCandidate(const AccessibilityRescueCandidate& a,
                                   const AccessibilityRescueCandidate& b) const = 0;
    virtual std::string rolesHistogramText(const std::map<std::string, int, std::less<>>& histogram) const = 0;

    virtual DiagnosticFields browserMenuNotEligibleTelemetry(std::string_view triggerRole,
                                                             const std::optional<std::string>& bundle,
                                                             MenuNotEligibleReason reason) const = 0;
    // `retryStatus` is "not_run" or "exhausted".
    virtual BrowserMenuOwnerResolution resolveBrowserMenuOwner(const platform::AXElement& menuItem,
                                                               const platform::AXElement& application, std::int32_t pid,
                                                               const std::string& bundle, std::string_view retryStatus,
                                                               bool probeEnabled, bool rescueEnabled) = 0;
    virtual DiagnosticFields browserMenuRetrySucceededTelemetry(const std::optional<std::string>& bundle,
                                                                std::int64_t elapsedMs) const = 0;

    virtual bool rectInWindowLowerQuarter(const std::optional<platform::Rect>& rect,
                                          const std::optional<platform::Rect>& window) const = 0;
    virtual bool rectInWindowUpperQuarter(const std::optional<platform::Rect>& rect,
                                          const std::optional<platform::Rect>& window) const = 0;
};

} // namespace orvane
