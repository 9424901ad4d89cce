#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orvane {

// Small vocabulary of the delivery routes, shared by the routes, the pipeline and their tests.

// Why a blind paste must not go out, and how many reads that check made (0, 1 or 5).
struct BlindPastePositiveDangerCheck {
    std::optional<std::string> reason;
    int axReadCount = 0;
    friend bool operator==(const BlindPastePositiveDangerCheck&, const BlindPastePositiveDangerCheck&) = default;
};

// What a probe of an accessibility tree that looks dead concluded; `detail` only for inconclusive.
struct DeadTreeProbeOutcome {
    enum class Kind { inconclusive, dead, alive, apiDisabled };
    Kind kind = Kind::inconclusive;
    std::string detail;
    friend bool operator==(const DeadTreeProbeOutcome&, const DeadTreeProbeOutcome&) = default;
};

// The outcome of the accessibility value write.
enum class AccessibilityInjectionOutcome { verified, partiallyApplied, failed };

// The process and bundle identifier of the frontmost application.
struct FrontmostApplicationIdentity {
    std::int32_t pid = 0;
    std::optional<std::string> bundleID;
    friend bool operator==(const FrontmostApplicationIdentity&, const FrontmostApplicationIdentity&) = default;
};

} // namespace orvane
