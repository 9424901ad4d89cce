#pragma once

#include "concurrency/Clocks.h"
#include "orvane/diagnostics/evidence/DiagnosticObservation.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace orvane {

// The state of the runtime evidence's main-thread probe: at most one probe is outstanding; a tick that finds it
// outstanding for 5 s or more reports the main thread unresponsive (once per probe), and an answer that came 5 s or
// more after sending reports its recovery. A sleep or a wake invalidates the outstanding probe's timing, and no probe
// is sent while the machine sleeps. Each answer also carries the Accessibility trust and the secure input state, which
// are reported whenever they differ from the last known ones (so the first answer reports both). Times are raw
// uptime, which stands still while the machine sleeps. A plain value confined to its owner's queue.
class MainThreadResponsivenessWatch {
public:
    static constexpr concurrency::Duration kUnresponsiveAfter = std::chrono::seconds(5);
    static constexpr std::int64_t kLongestDurationMS = 86'400'000;

    struct Probe {
        concurrency::UptimeInstant sentAt;
        std::int64_t generation = 0;
    };
    struct Answer {
        Probe probe;
        concurrency::UptimeInstant answeredAt;
        bool accessibilityTrusted = false;
        bool secureInputEnabled = false;
    };
    struct Finding {
        DiagnosticObservation::Kind kind;
        std::optional<std::int64_t> durationMS;

        friend bool operator==(const Finding&, const Finding&) = default;
    };
    struct TickOutcome {
        std::optional<Probe> send;           // a new probe to post to the main thread
        std::optional<Finding> unresponsive; // the outstanding probe has waited too long
    };

    void noteSleep() { noteSleepOrWake(true); }
    void noteWake() { noteSleepOrWake(false); }
    TickOutcome tick(concurrency::UptimeInstant now);
    // The findings of an answer, in the order they are recorded.
    std::vector<Finding> complete(const Answer& answer);

    bool isProbePending() const { return pending_; }
    // The outstanding probe, if any: sent by whoever ticked, answered by the main thread.
    std::optional<Probe> pendingProbe() const;
    // Whether a later tick may still report the outstanding probe: it has not been reported and no sleep or wake has
    // invalidated it.
    bool mayStillReportUnresponsive() const;
    bool isSleeping() const { return sleeping_; }

private:
    void noteSleepOrWake(bool sleep);

    bool pending_ = false;
    concurrency::UptimeInstant pendingStart_{};
    std::int64_t pendingGeneration_ = 0;
    bool pendingWarned_ = false;
    std::int64_t generation_ = 0;
    bool sleeping_ = false;
    std::optional<bool> permission_;
    std::optional<bool> secureInput_;
};

} // namespace orvane
