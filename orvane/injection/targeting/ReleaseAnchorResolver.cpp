/*
 * Checks a prefilter Intent against the live system through the injected AnchorProviders. The
 * providers are asked in a fixed order: the frontmost application, its bundle-level block, the
 * terminal check, the focus capture, and then the capture's block. Each refusal returns at once,
 * so later providers are never asked. Bundle blocks and capture blocks go through one helper, so
 * the two kinds of block resolve alike.
 */
#include "orvane/injection/targeting/ReleaseAnchorResolver.h"

namespace orvane {
namespace {

using ReleaseResolution = ReleaseAnchorResolver::Resolution;

ReleaseResolution keepPressResolution(std::string reason) {
    return {.kind = ReleaseResolution::Kind::keepPress, .reason = std::move(reason)};
}

// An own window or a non-text element only keeps the press target; a secure target must not get the text at all.
ReleaseResolution resolutionForBlock(const CapturedFocusBlock& block) {
    // The two secure kinds fall through to freshBlockedSecure, with the block's trace value as the
    // reason.
    switch (block.kind) {
    case CapturedFocusBlock::Kind::ownAppFocus:
        return keepPressResolution("own_app");
    case CapturedFocusBlock::Kind::nonTextTarget:
        return keepPressResolution("non_text_target");
    case CapturedFocusBlock::Kind::secureApplication:
    case CapturedFocusBlock::Kind::secureTextField:
        break;
    }
    return {.kind = ReleaseResolution::Kind::freshBlockedSecure, .reason = block.traceValue};
}

} // namespace

ReleaseAnchorResolver::Resolution ReleaseAnchorResolver::resolve(const ReleaseAnchorPolicy::Intent& intent) const {
    const auto front = providers_.frontmostProvider();
    // The frontmost pid and bundle must still match the intent exactly. Any switch since the
    // prefilter keeps the press target.
    if (!front || front->pid != intent.frontmostPid || front->bundleID != intent.frontmostBundleID) {
        return keepPressResolution("moved_before_capture");
    }
    if (const auto block = providers_.bundleLevelBlock(front->bundleID)) {
        return resolutionForBlock(*block);
    }
    // A terminal ends here with its bundle and no capture, unless terminal input is allowed.
    if (providers_.isTerminalBundle(front->bundleID) && !providers_.allowsTerminalInput) {
        return {.kind = Resolution::Kind::freshTerminalHUD, .bundleID = front->bundleID};
    }
    // The clock is read on each side of the capture call, so captureElapsedMs covers that call
    // alone, truncated: 0.0128 s gives 12.
    const double captureStart = providers_.nowUptimeSeconds();
    auto capture = providers_.captureProvider();
    if (!capture) {
        return keepPressResolution("capture_nil");
    }
    const auto captureElapsedMs = anchorMillisecondsTruncated(providers_.nowUptimeSeconds() - captureStart);
    // The capture must come from the intended process and bundle; a capture from any other pid or
    // bundle is refused.
    if (capture->processIdentifier != intent.frontmostPid || capture->bundleIdentifier != intent.frontmostBundleID) {
        return keepPressResolution("capture_identity_mismatch");
    }
    if (const auto block = providers_.captureBlock(*capture)) {
        return resolutionForBlock(*block);
    }
    return {.kind = Resolution::Kind::freshAccepted,
            .capture = std::move(capture),
            .dwellMs = intent.dwellMs,
            .captureElapsedMs = captureElapsedMs,
            .captureStartUptimeSeconds = captureStart};
}

} // namespace orvane
