#pragma once

#include "orvane/diagnostics/trace/DiagnosticFields.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::concurrency {
class Clocks;
template <class T>
class TaskLocal;
} // namespace orvane::concurrency

namespace orvane {

class AXReadMetricsRecorder;

// The names under which the injection code records into the ledger.
struct InjectionLatencyKey {
    // Steps: milliseconds since the start of the injection, the first mark wins.
    static constexpr std::string_view planReady = "plan_ready_ms";
    static constexpr std::string_view clipboardWritten = "clipboard_written_ms";
    static constexpr std::string_view cmdVDispatched = "cmd_v_dispatched_ms";
    static constexpr std::string_view dispatchCompleted = "dispatch_completed_ms";
    static constexpr std::string_view trailingSpaceDispatched = "trailing_space_dispatched_ms";
    static constexpr std::string_view clipboardRestored = "clipboard_restored_ms";
    static constexpr std::string_view semanticClipboardRestored = "semantic_clipboard_restored_ms";
    static constexpr std::string_view cleanupDone = "cleanup_done_ms";
    // Counter.
    static constexpr std::string_view activation = "activation_ms";
    // Facts.
    static constexpr std::string_view activationCalled = "activation_called";
    static constexpr std::string_view activationReadyAfter = "activation_ready_after";
    static constexpr std::string_view dispatch = "dispatch_ms";
    static constexpr std::string_view axPreDispatchTotal = "ax_pre_dispatch_total_ms";
    static constexpr std::string_view axReadCount = "ax_read_count";
    static constexpr std::string_view axReadMax = "ax_read_max_ms";
    // Rendered only: the absolute uptime of the first Command-V.
    static constexpr std::string_view cmdVDispatchedUptime = "cmd_v_dispatched_uptime_ms";
};

// System uptime in whole milliseconds (halves away from zero), the clock of every latency step.
std::int64_t currentUptimeMillis(const concurrency::Clocks& clocks);

// Where one injection's time goes: step offsets from its start, additive counters, facts, and the uptime of the first
// Command-V. Shared by reference with every task of the injection; one lock guards the fields and is held for one
// operation only.
class InjectionLatencyLedger {
public:
    static constexpr std::int64_t kMaximumDispatchMillis = 120'000;

    InjectionLatencyLedger(const concurrency::Clocks& clocks, std::int64_t t0UptimeMillis);

    // The ledger of the injection in progress, bound task-locally around it; unbound (null) elsewhere.
    static const concurrency::TaskLocal<std::shared_ptr<InjectionLatencyLedger>>& current();

    std::int64_t t0UptimeMillis() const { return t0UptimeMillis_; }

    // Records the step's offset (never negative) unless the step was already marked.
    void mark(std::string_view step, std::int64_t uptimeMillis);
    void setFact(std::string_view key, std::string text);
    // Amounts below 1 change nothing.
    void addToCounter(std::string_view key, std::int64_t amount);
    // How long posting the Command-V events took; marks the dispatch as completed now.
    void recordDispatch(std::uint64_t durationNanoseconds);
    // The first Command-V of the injection: stops the bound read-metrics recorder, then records the time once.
    void markCmdVDispatched(std::int64_t uptimeMillis);
    // The recorder's totals as the three read facts, once the injection has finished.
    void recordReadMetrics(const AXReadMetricsRecorder& recorder);

    // Deltas, then counters, then facts (later entries replace earlier ones under the same key), then the Command-V
    // uptime; none when nothing at all was recorded.
    std::optional<DiagnosticFields> snapshot() const;

private:
    const concurrency::Clocks& clocks_;
    const std::int64_t t0UptimeMillis_;
    mutable std::mutex mutex_;
    std::map<std::string, std::int64_t, std::less<>> deltas_;
    std::map<std::string, std::int64_t, std::less<>> counters_;
    std::map<std::string, std::string, std::less<>> facts_;
    std::optional<std::int64_t> cmdVUptimeMillis_;
};

} // namespace orvane
