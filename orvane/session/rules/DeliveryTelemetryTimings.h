#pragma once

#include "orvane/diagnostics/trace/DiagnosticFields.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace orvane {

// The timings of one delivery, whole milliseconds of system uptime; -1 stands for unknown. Measured once the injection
// has returned, from the injection's start, the moment its Command-V went out (the callback's stamp, else the
// latency ledger's "cmd_v_dispatched_uptime_ms") and the hotkey release (0 or less: unknown).
struct DeliveryTelemetryTimings {
    static constexpr std::int64_t kUnknown = -1;

    std::int64_t injectTotalMs = 0;
    std::int64_t injectDispatchedMs = kUnknown;
    std::int64_t releaseToPasteMs = kUnknown;
    std::int64_t releaseToInjectionDoneMs = kUnknown;

    static DeliveryTelemetryTimings measure(std::int64_t nowMs, std::int64_t injectStartMs,
                                            std::optional<std::int64_t> pasteDispatchedMs,
                                            const std::optional<DiagnosticFields>& latencyLedger,
                                            std::int64_t releaseMs);

    // What the client's report carries: the total always, the two paste timings only when known.
    std::map<std::string, std::int64_t> clientTimings() const;

    friend bool operator==(const DeliveryTelemetryTimings&, const DeliveryTelemetryTimings&) = default;
};

// The whole decimal integer `key` holds (an optional sign, then digits only), none when absent or anything else.
std::optional<std::int64_t> telemetryInteger(const DiagnosticFields& fields, std::string_view key);

} // namespace orvane
