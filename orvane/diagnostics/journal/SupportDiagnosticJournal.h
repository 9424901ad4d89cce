#pragma once

#include "orvane/diagnostics/trace/DiagnosticFields.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orvane {
namespace concurrency {
class MainExecutor;
} // namespace concurrency
struct FriendFlowDiagnostic;
struct HotkeyMonitorDiagnosticEvent;

// The process's one collector of content-free support events: account milestones ("support_auth"), raw hotkey
// observations ("support_hotkey"), feature-flow steps ("support_feature") and its own drop notices
// ("support_diagnostic_dropped"). It rate-limits and de-duplicates them, stamps them with the uptime, sanitizes their
// fields and hands the survivors to a sink (the session's trace). Until the sink is attached at most 256 events wait.
// Main-thread confined; made once by the composition root and shared by its producers.
class SupportDiagnosticJournal : public std::enable_shared_from_this<SupportDiagnosticJournal> {
public:
    using Sink = std::function<void(const std::string& eventName, const DiagnosticFields& fields)>;

    static constexpr std::size_t kPendingCapacity = 256;
    static constexpr std::int64_t kCounterCeiling = 1'000'000'000;
    static constexpr double kWindowSeconds = 60;
    static constexpr int kHotkeyEventsPerWindow = 120;
    static constexpr int kFeatureEventsPerFlowAndWindow = 60;

    // `uptimeSeconds` is the clock of both windows and of the uptime stamp; by default the main executor's uptime.
    explicit SupportDiagnosticJournal(concurrency::MainExecutor& main, std::function<double()> uptimeSeconds = {});

    // Filters, rate-limits, stamps, sanitizes and delivers one event. Unknown names are ignored.
    void record(std::string_view eventName, DiagnosticFields fields);
    // Accounts for the observations the monitor already lost, journals main-key observations, at most 120 a window.
    void recordHotkeyEvent(const HotkeyMonitorDiagnosticEvent& event);
    // Records one "support_diagnostic_dropped" notice when events were dropped since the last one.
    void flushDroppedCount();
    // Once: sets the sink, replays the waiting events in order, then reports the events lost for want of room.
    void attachSink(Sink sink);

    // From any thread: hops to the main thread and records the diagnostic as a "support_feature" event there. Does
    // nothing once the journal is gone.
    void recordFeatureFromAnyThread(const FriendFlowDiagnostic& diagnostic);

    std::int64_t droppedCount() const { return dropped_; }
    std::int64_t startupDroppedCount() const { return startupDropped_; }
    std::size_t pendingCount() const { return pending_.size(); }

private:
    bool admitFeatureEvent(double now, DiagnosticFields& fields);
    bool admitAuthEvent(const DiagnosticFields& fields);
    void countDrop();
    void deliver(const std::string& eventName, DiagnosticFields fields);
    void assertOnMain() const;

    concurrency::MainExecutor& main_;
    std::function<double()> now_;
    Sink sink_;
    std::vector<std::pair<std::string, DiagnosticFields>> pending_;
    std::int64_t startupDropped_ = 0;
    double windowStart_ = 0;
    int observations_ = 0;
    std::int64_t dropped_ = 0;
    std::optional<std::string> lastAdoptedSessionKey_;
    std::optional<DiagnosticFields> lastFeatureFields_;
    std::optional<double> featureWindowStart_;
    std::unordered_map<std::string, int> featureObservations_;
};

} // namespace orvane
