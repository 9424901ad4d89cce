#pragma once

#include "platform/Accessibility.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvane {

// The result of warming one Electron application's accessibility tree during capture.
struct AXWarmupOutcome {
    std::optional<std::string> bundleID = std::nullopt;
    std::int32_t pid = 0;
    // The answers to setting AXManualAccessibility and AXEnhancedUserInterface, when they were set.
    std::optional<platform::AXError> manualAttributeError = std::nullopt;
    std::optional<platform::AXError> enhancedAttributeError = std::nullopt;
    std::int64_t elapsedMillis = 0;
    // Answered from the record of applications already warmed in this run.
    bool cacheHit = false;

    friend bool operator==(const AXWarmupOutcome&, const AXWarmupOutcome&) = default;
};

} // namespace orvane
