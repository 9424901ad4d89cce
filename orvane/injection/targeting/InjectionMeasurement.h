#pragma once

#include "concurrency/Task.h"
#include "concurrency/TaskLocal.h"
#include "orvane/injection/targeting/AXReadMetricsRecorder.h"
#include "orvane/injection/targeting/InjectionLatencyLedger.h"

#include <memory>
#include <optional>

namespace orvane {

// The measurement of one injection: a ledger started now and a read-metrics recorder, bound task-locally around the
// awaited work so that every route and rescue of that injection, and no other, records into them.
class InjectionMeasurement {
public:
    explicit InjectionMeasurement(const concurrency::Clocks& clocks)
        : ledger_(std::make_shared<InjectionLatencyLedger>(clocks, currentUptimeMillis(clocks))),
          recorder_(std::make_shared<AXReadMetricsRecorder>()) {}

    const std::shared_ptr<InjectionLatencyLedger>& ledger() const { return ledger_; }
    const std::shared_ptr<AXReadMetricsRecorder>& recorder() const { return recorder_; }

    // Runs `work` with both bound; the bindings end with it.
    template <class R>
    concurrency::Task<R> measure(concurrency::Task<R> work) const {
        return InjectionLatencyLedger::current().withValue(
            ledger_, AXReadMetricsRecorder::current().withValue(recorder_, std::move(work)));
    }

    // Once the work has returned: the recorder's three facts go into the ledger, and the ledger is rendered. Never
    // empty, since the facts are always there.
    std::optional<DiagnosticFields> finish() const {
        ledger_->recordReadMetrics(*recorder_);
        return ledger_->snapshot();
    }

private:
    std::shared_ptr<InjectionLatencyLedger> ledger_;
    std::shared_ptr<AXReadMetricsRecorder> recorder_;
};

} // namespace orvane
