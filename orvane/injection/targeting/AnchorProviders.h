#pragma once

#include "orvane/injection/targeting/CapturedFocusBlock.h"
#include "orvane/injection/targeting/FocusedElementCapture.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::concurrency {
class Clocks;
}
namespace orvane::platform {
class Workspace;
}

namespace orvane {

// The frontmost application as the anchors compare it: process and bundle identifier.
struct AnchorFrontmostApplication {
    std::int32_t pid = 0;
    std::optional<std::string> bundleID;
    friend bool operator==(const AnchorFrontmostApplication&, const AnchorFrontmostApplication&) = default;
};

// What the release and final-focus anchors ask of the live system, injected so that their decisions are plain
// functions of the answers (and run without a window server). Each resolver calls them in a fixed order.
struct AnchorProviders {
    std::function<std::optional<AnchorFrontmostApplication>()> frontmostProvider;
    // A fresh capture of the focused element; blocks for as long as the capture takes.
    std::function<std::optional<FocusedElementCapture>()> captureProvider;
    // Refusal by bundle identifier alone.
    std::function<std::optional<CapturedFocusBlock>(const std::optional<std::string>&)> bundleLevelBlock;
    // Refusal by the captured element.
    std::function<std::optional<CapturedFocusBlock>(const FocusedElementCapture&)> captureBlock;
    std::function<bool(const std::optional<std::string>&)> isTerminalBundle;
    bool allowsTerminalInput = true;
    // System uptime, seconds.
    std::function<double()> nowUptimeSeconds;
};

// The session's refusal rules as the anchors apply them: a password manager is a secure application, one of this
// application's own bundles is its own focus; a captured secure text field is refused before its bundle is looked at.
std::optional<CapturedFocusBlock> anchorBundleLevelBlock(const std::optional<std::string>& bundleID,
                                                         const std::function<bool(std::string_view)>& isOwnApplication);
std::optional<CapturedFocusBlock> anchorCaptureBlock(const FocusedElementCapture& capture,
                                                     const std::function<bool(std::string_view)>& isOwnApplication);

// The providers the session hands both anchors: the workspace's frontmost application, the injection service's
// capture, the refusal rules above, the terminal table, the terminal-input setting and the uptime clock.
AnchorProviders makeAnchorProviders(const platform::Workspace& workspace,
                                    std::function<std::optional<FocusedElementCapture>()> capture,
                                    std::function<bool(std::string_view)> isOwnApplication, bool allowsTerminalInput,
                                    const concurrency::Clocks& clocks);

// Seconds to whole milliseconds: truncated toward zero, or rounded half away from zero; clamped to the 64-bit range,
// 0 for a value that is not a number.
std::int64_t anchorMillisecondsTruncated(double seconds);
std::int64_t anchorMillisecondsRounded(double seconds);

} // namespace orvane
