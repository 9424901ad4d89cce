/*
 * Times one injection against a start uptime and renders the results as diagnostic fields. The
 * ledger is reached through a task-local binding. Each mutator holds the single mutex only for its
 * own update, so recordDispatch's fact and mark land as two separate steps. Steps keep their first
 * offset, counters accumulate, facts are overwritten and the Command-V uptime is set once;
 * snapshot merges all four.
 */
#include "orvane/injection/targeting/InjectionLatencyLedger.h"

#include "concurrency/Clocks.h"
#include "concurrency/TaskLocal.h"
#include "orvane/injection/targeting/AXReadMetricsRecorder.h"

#include <algorithm>

namespace orvane {

// Rounds half away from zero, because integer division truncates toward zero: 1,499,999 ns gives
// 1, 1,500,000 ns gives 2, and -1,500,000 ns gives -2.
std::int64_t currentUptimeMillis(const concurrency::Clocks& clocks) {
    const auto nanoseconds = clocks.uptime().time_since_epoch().count();
    const std::int64_t whole = nanoseconds / 1'000'000;
    const std::int64_t rest = nanoseconds % 1'000'000;
    if (rest >= 500'000) {
        return whole + 1;
    }
    if (rest <= -500'000) {
        return whole - 1;
    }
    return whole;
}

InjectionLatencyLedger::InjectionLatencyLedger(const concurrency::Clocks& clocks, std::int64_t t0UptimeMillis)
    : clocks_(clocks), t0UptimeMillis_(t0UptimeMillis) {}

// A function-local static, so every caller binds and reads the same task-local slot.
const concurrency::TaskLocal<std::shared_ptr<InjectionLatencyLedger>>& InjectionLatencyLedger::current() {
    static const concurrency::TaskLocal<std::shared_ptr<InjectionLatencyLedger>> kCurrent;
    return kCurrent;
}

void InjectionLatencyLedger::mark(std::string_view step, std::int64_t uptimeMillis) {
    std::lock_guard lock(mutex_);
    if (!deltas_.contains(step)) {
        // Offsets before t0 are clamped: a t0 of 1000 and an uptime of 990 record 0.
        deltas_.emplace(step, std::max<std::int64_t>(0, uptimeMillis - t0UptimeMillis_));
    }
}

void InjectionLatencyLedger::setFact(std::string_view key, std::string text) {
    std::lock_guard lock(mutex_);
    facts_.insert_or_assign(std::string(key), std::move(text));
}

void InjectionLatencyLedger::addToCounter(std::string_view key, std::int64_t amount) {
    // Checked before the lock, so a zero or negative amount takes no lock and never creates a key.
    if (amount < 1) {
        return;
    }
    std::lock_guard lock(mutex_);
    auto it = counters_.find(key);
    if (it == counters_.end()) {
        counters_.emplace(key, amount);
    } else {
        it->second += amount;
    }
}

void InjectionLatencyLedger::recordDispatch(std::uint64_t durationNanoseconds) {
    // Floors to whole milliseconds, then caps: 250,000,000,000 ns gives 250,000, which is stored
    // as 120,000.
    const auto millis = std::min<std::uint64_t>(durationNanoseconds / 1'000'000, kMaximumDispatchMillis);
    setFact(InjectionLatencyKey::dispatch, std::to_string(millis));
    mark(InjectionLatencyKey::dispatchCompleted, currentUptimeMillis(clocks_));
}

void InjectionLatencyLedger::markCmdVDispatched(std::int64_t uptimeMillis) {
    // The recorder's lock is released before the ledger's is taken: no operation holds both.
    if (const auto& recorder = AXReadMetricsRecorder::current().get()) {
        recorder->stopAcceptingReads();
    }
    std::lock_guard lock(mutex_);
    // Only the first call sets the uptime and the offset; later calls still stop the recorder
    // above.
    if (cmdVUptimeMillis_) {
        return;
    }
    cmdVUptimeMillis_ = uptimeMillis;
    if (!deltas_.contains(InjectionLatencyKey::cmdVDispatched)) {
        deltas_.emplace(InjectionLatencyKey::cmdVDispatched, std::max<std::int64_t>(0, uptimeMillis - t0UptimeMillis_));
    }
}

void InjectionLatencyLedger::recordReadMetrics(const AXReadMetricsRecorder& recorder) {
    const auto totals = recorder.totals();
    // Nanosecond totals are floored to milliseconds and the count is written as is; a second call
    // replaces all three facts.
    setFact(InjectionLatencyKey::axPreDispatchTotal, std::to_string(totals.cumulativeNanoseconds / 1'000'000));
    setFact(InjectionLatencyKey::axReadMax, std::to_string(totals.maximumNanoseconds / 1'000'000));
    setFact(InjectionLatencyKey::axReadCount, std::to_string(totals.count));
}

std::optional<DiagnosticFields> InjectionLatencyLedger::snapshot() const {
    std::lock_guard lock(mutex_);
    if (deltas_.empty() && counters_.empty() && facts_.empty() && !cmdVUptimeMillis_) {
        return std::nullopt;
    }
    DiagnosticFields fields;
    // Where keys are shared between maps, the last writer wins, so a fact beats a counter and a
    // counter beats a delta of the same name.
    for (const auto& [key, delta] : deltas_) {
        fields.insert_or_assign(key, std::to_string(delta));
    }
    for (const auto& [key, amount] : counters_) {
        fields.insert_or_assign(key, std::to_string(amount));
    }
    for (const auto& [key, text] : facts_) {
        fields.insert_or_assign(key, text);
    }
    if (cmdVUptimeMillis_) {
        fields.insert_or_assign(std::string(InjectionLatencyKey::cmdVDispatchedUptime),
                                std::to_string(*cmdVUptimeMillis_));
    }
    return fields;
}

} // namespace orvane
