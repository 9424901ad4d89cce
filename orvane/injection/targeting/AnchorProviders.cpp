#include "orvane/injection/targeting/AnchorProviders.h"

#include "concurrency/Clocks.h"
#include "orvane/injection/targeting/HostSurfaceClassifier.h"
#include "orvane/injection/targeting/PasswordManagerBundles.h"
#include "platform/Workspace.h"

#include <chrono>
#include <cmath>
#include <limits>

namespace orvane {
namespace {

std::int64_t clampedMilliseconds(double milliseconds) {
    if (std::isnan(milliseconds)) {
        return 0;
    }
    if (!(milliseconds > static_cast<double>(std::numeric_limits<std::int64_t>::min()))) {
        return std::numeric_limits<std::int64_t>::min();
    }
    if (!(milliseconds < static_cast<double>(std::numeric_limits<std::int64_t>::max()))) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<std::int64_t>(milliseconds);
}

} // namespace

std::int64_t anchorMillisecondsTruncated(double seconds) {
    return clampedMilliseconds(std::trunc(seconds * 1000.0));
}

std::int64_t anchorMillisecondsRounded(double seconds) {
    return clampedMilliseconds(std::round(seconds * 1000.0));
}

std::optional<CapturedFocusBlock>
anchorBundleLevelBlock(const std::optional<std::string>& bundleID,
                       const std::function<bool(std::string_view)>& isOwnApplication) {
    if (!bundleID) {
        return std::nullopt;
    }
    if (passwordManagerBundleIDs().contains(*bundleID)) {
        return CapturedFocusBlock{CapturedFocusBlock::Kind::secureApplication, "secure_application:" + *bundleID};
    }
    if (isOwnApplication && isOwnApplication(*bundleID)) {
        return CapturedFocusBlock{CapturedFocusBlock::Kind::ownAppFocus, "own_app_focus:" + *bundleID};
    }
    return std::nullopt;
}

std::optional<CapturedFocusBlock> anchorCaptureBlock(const FocusedElementCapture& capture,
                                                     const std::function<bool(std::string_view)>& isOwnApplication) {
    if (capture.isSecureTextField()) {
        return CapturedFocusBlock{CapturedFocusBlock::Kind::secureTextField, "secure_text_field"};
    }
    return anchorBundleLevelBlock(capture.bundleIdentifier, isOwnApplication);
}

AnchorProviders makeAnchorProviders(const platform::Workspace& workspace,
                                    std::function<std::optional<FocusedElementCapture>()> capture,
                                    std::function<bool(std::string_view)> isOwnApplication, bool allowsTerminalInput,
                                    const concurrency::Clocks& clocks) {
    return AnchorProviders{
        .frontmostProvider = [&workspace]() -> std::optional<AnchorFrontmostApplication> {
            auto front = workspace.frontmostApplication();
            if (!front) {
                return std::nullopt;
            }
            return AnchorFrontmostApplication{front->pid, std::move(front->bundleIdentifier)};
        },
        .captureProvider = std::move(capture),
        .bundleLevelBlock =
            [isOwnApplication](const std::optional<std::string>& bundleID) {
                return anchorBundleLevelBlock(bundleID, isOwnApplication);
            },
        .captureBlock =
            [isOwnApplication](const FocusedElementCapture& captured) {
                return anchorCaptureBlock(captured, isOwnApplication);
            },
        // The resolvers ask about the frontmost application's identity: a terminal by the terminal family, or one the
        // platform itself knows as a terminal.
        .isTerminalBundle =
            [&workspace](const std::optional<std::string>& bundleID) {
                if (HostSurfaceClassifier::isTerminalBundle(bundleID)) {
                    return true;
                }
                const auto front = workspace.frontmostApplication();
                return front && front->isTerminal && front->bundleIdentifier == bundleID;
            },
        .allowsTerminalInput = allowsTerminalInput,
        .nowUptimeSeconds =
            [&clocks] { return std::chrono::duration<double>(clocks.uptime().time_since_epoch()).count(); },
    };
}

} // namespace orvane
