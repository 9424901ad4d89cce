#pragma once

#include "orvane/records/DictationTelemetry.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// How one delivery inserted its text: short labels set by the session from the injection result, plus the stage
// telemetry of the dictation. Only four of the labels may leave the machine, through their allow-lists.
struct ClientInjectionTelemetryFields {
    std::optional<std::string> hostClass;
    std::optional<std::string> boundarySource;
    std::optional<std::string> capturedRole;
    std::optional<std::string> transport;
    std::optional<std::string> shadowAvailability;
    std::optional<std::string> planCasing;
    std::optional<std::string> planTerminator;
    std::optional<std::string> outcome;
    std::optional<std::string> deliveryVerification;
    std::optional<std::string> d1Rung;
    std::optional<std::string> aprimeOutcome;
    std::optional<std::string> anchor;
    std::optional<std::string> freshSecureBlock;
    std::optional<std::string> blindFloorCounterfactual;
    std::optional<std::string> blindRepasteSuspected;
    std::optional<std::string> targetAppBundleID;
    std::optional<std::string> errorCode;
    DictationStageTelemetryFields stageTelemetry;

    // The four telemetry keys, in this order.
    enum class Key { transport, outcome, targetAppBundleID, errorCode };
    static constexpr std::array kAllKeys = {Key::transport, Key::outcome, Key::targetAppBundleID, Key::errorCode};
    static std::string_view rawValue(Key key);

    static ClientInjectionTelemetryFields empty() { return {}; }

    // Marks a terminal blind-paste rescue that fired once, when the delivery's diagnostic metadata says so and the
    // target's bundle identifier is presentable; otherwise leaves the record as it is.
    void recordTerminalRescue(const std::map<std::string, std::string>& metadata,
                              const std::optional<std::string>& bundleIdentifier);

    friend bool operator==(const ClientInjectionTelemetryFields&, const ClientInjectionTelemetryFields&) = default;
};

// The value for "redacted_unknown": what any value outside its allow-list becomes.
inline constexpr std::string_view kRedactedUnknown = "redacted_unknown";

// The identifier itself when it looks like a bundle identifier (3 to 128 bytes, ASCII letters, digits, "-" and ".",
// at least one ".", ending in a letter or digit), else "redacted_unknown".
std::string redactedBundleIdentifier(std::string_view identifier);

// The four telemetry fields of a record, each through its allow-list; absent or empty labels give no field.
std::map<std::string, std::string> injectionOutcomeTelemetryFields(const ClientInjectionTelemetryFields& fields);

// The allow-list rule for one key and value: none when the key is not a telemetry key or the value is empty.
std::optional<std::string> sanitizeInjectionTelemetryValue(std::string_view value, std::string_view key);

// The sixteen client timing keys of the end-to-end telemetry payload.
const std::array<std::string_view, 16>& clientTimingTelemetryKeys();

// The last filter before end-to-end telemetry is posted: the stage filter's result, plus timing keys with integers
// (clamped to 0...120,000) and the four telemetry keys with string values through their allow-lists.
Json sanitizeInjectionTelemetryPayload(const Json& payload);

} // namespace orvane
