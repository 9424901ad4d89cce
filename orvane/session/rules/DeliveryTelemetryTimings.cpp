/*
 * Derives delivery latencies in milliseconds from uptime stamps, falling back to the latency
 * ledger for the paste dispatch, and exports them as the client timings map. telemetryInteger
 * reads ledger values strictly.
 */
#include "orvane/session/rules/DeliveryTelemetryTimings.h"

#include <charconv>

namespace orvane {

std::optional<std::int64_t> telemetryInteger(const DiagnosticFields& fields, std::string_view key) {
    const auto found = fields.find(key);
    if (found == fields.end()) {
        return std::nullopt;
    }
    std::string_view text = found->second;
    // from_chars rejects a leading plus, so it is stripped here. "+-5" is refused so that a second
    // sign cannot follow.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) {
            return std::nullopt;
        }
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must parse: "12ms", a lone "+" and out-of-range values give none.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

DeliveryTelemetryTimings DeliveryTelemetryTimings::measure(std::int64_t nowMs, std::int64_t injectStartMs,
                                                           std::optional<std::int64_t> pasteDispatchedMs,
                                                           const std::optional<DiagnosticFields>& latencyLedger,
                                                           std::int64_t releaseMs) {
    // An explicit dispatch stamp wins over the ledger.
    if (!pasteDispatchedMs && latencyLedger) {
        pasteDispatchedMs = telemetryInteger(*latencyLedger, "cmd_v_dispatched_uptime_ms");
    }
    // A release stamp of zero or below counts as unknown. Example: start 1000, dispatch 1040,
    // release 900, now 1100 gives total 100, dispatched 40, release-to-paste 140 and
    // release-to-done 200.
    const bool releaseKnown = releaseMs > 0;
    DeliveryTelemetryTimings timings;
    timings.injectTotalMs = nowMs - injectStartMs;
    if (pasteDispatchedMs) {
        timings.injectDispatchedMs = *pasteDispatchedMs - injectStartMs;
        if (releaseKnown) {
            timings.releaseToPasteMs = *pasteDispatchedMs - releaseMs;
        }
    }
    if (releaseKnown) {
        timings.releaseToInjectionDoneMs = nowMs - releaseMs;
    }
    return timings;
}

std::map<std::string, std::int64_t> DeliveryTelemetryTimings::clientTimings() const {
    std::map<std::string, std::int64_t> timings{{"inject_total_ms", injectTotalMs}};
    // Only non-negative values are exported, and releaseToInjectionDoneMs never is.
    if (injectDispatchedMs >= 0) {
        timings.emplace("inject_dispatched_ms", injectDispatchedMs);
    }
    if (releaseToPasteMs >= 0) {
        timings.emplace("release_to_paste_ms", releaseToPasteMs);
    }
    return timings;
}

} // namespace orvane
