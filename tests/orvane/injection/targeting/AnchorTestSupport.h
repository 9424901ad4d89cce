#pragma once

#include "CaptureTestSupport.h"
#include "orvane/injection/targeting/AnchorProviders.h"

#include <algorithm>
#include <string>
#include <vector>

namespace orvane::testsupport {

// Scripted answers of the live system for the anchor resolvers, with the order in which they were asked.
struct AnchorScript {
    std::optional<AnchorFrontmostApplication> frontmost;
    // The answer from the second question on (the final-focus resolver asks again after the capture); none: the same.
    std::optional<std::optional<AnchorFrontmostApplication>> frontmostLater;
    std::optional<FocusedElementCapture> capture;
    std::optional<CapturedFocusBlock> bundleBlock;
    std::optional<CapturedFocusBlock> captureBlock;
    bool terminal = false;
    bool allowsTerminalInput = true;
    std::vector<double> uptimes = {20.0, 20.0427};
    std::vector<std::string> calls;

    AnchorProviders providers() {
        return AnchorProviders{
            .frontmostProvider =
                [this] {
                    const bool later = std::ranges::count(calls, "frontmost") > 0;
                    calls.emplace_back("frontmost");
                    return later && frontmostLater ? *frontmostLater : frontmost;
                },
            .captureProvider =
                [this] {
                    calls.emplace_back("capture");
                    return capture;
                },
            .bundleLevelBlock =
                [this](const std::optional<std::string>& bundle) {
                    calls.push_back("bundleBlock:" + bundle.value_or("nil"));
                    return bundleBlock;
                },
            .captureBlock =
                [this](const FocusedElementCapture&) {
                    calls.emplace_back("captureBlock");
                    return captureBlock;
                },
            .isTerminalBundle =
                [this](const std::optional<std::string>&) {
                    calls.emplace_back("isTerminal");
                    return terminal;
                },
            .allowsTerminalInput = allowsTerminalInput,
            .nowUptimeSeconds =
                [this] {
                    const auto reads = std::ranges::count(calls, "uptime");
                    calls.emplace_back("uptime");
                    return uptimes.at(static_cast<std::size_t>(reads));
                },
        };
    }
};

inline FocusedElementCapture anchorCaptureOf(std::int32_t pid, std::optional<std::string> bundle,
                                             std::optional<std::string> role = "AXTextArea") {
    FocusedElementCapture capture;
    capture.processIdentifier = pid;
    capture.bundleIdentifier = std::move(bundle);
    capture.role = std::move(role);
    return capture;
}

// The anchors on a simulated desktop: the session's providers over the workspace and the real capture, counting
// captures; this application's own bundle identifier is the only own one.
class AnchorDesktopTestBase : public CaptureTestBase {
protected:
    int captures = 0;
    bool allowsTerminalInput = true;

    AnchorProviders desktopProviders() {
        return makeAnchorProviders(
            desktop.workspace(),
            [this] {
                ++captures;
                return capture();
            },
            [](std::string_view bundle) { return bundle == "com.varnel.dictation"; }, allowsTerminalInput, time);
    }
};

} // namespace orvane::testsupport
