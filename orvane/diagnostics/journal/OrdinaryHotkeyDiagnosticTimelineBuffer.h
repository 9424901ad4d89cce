#pragma once

#include "orvane/diagnostics/journal/HotkeyMonitorDiagnosticEvent.h"
#include "orvane/diagnostics/journal/PackedDiagnosticFields.h"
#include "orvane/diagnostics/report/DictationTechnicalReportEvent.h"
#include "orvane/diagnostics/trace/DiagnosticFields.h"
#include "orvane/diagnostics/trace/InternetDateTime.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// The report's view of what the hotkey did in ordinary use.
struct OrdinaryHotkeyDiagnosticTimeline {
    std::vector<DictationTechnicalReportEvent> events; // chronological
    std::int64_t upstreamDroppedCount = 0;
    std::int64_t evictedEventCount = 0;     // evicted by the buffer, or too old for this snapshot
    std::int64_t byteEvictedEventCount = 0; // left out for the byte budget, or not encodable

    friend bool operator==(const OrdinaryHotkeyDiagnosticTimeline&, const OrdinaryHotkeyDiagnosticTimeline&) = default;
};

// The recent hotkey observations of ordinary use, as content-free report events, bounded at 300 and preferring
// main-key events when full. A snapshot selects for a report what is at most a week old and fits 192 KiB, newest
// main-key events first. Main-thread confined.
class OrdinaryHotkeyDiagnosticTimelineBuffer {
public:
    using WallClock = std::function<std::chrono::system_clock::time_point()>;

    static constexpr std::size_t kCapacity = 300;
    static constexpr std::int64_t kCounterCeiling = 1'000'000'000;
    static constexpr std::size_t kByteBudget = 196'608;
    static constexpr std::size_t kByteOverhead = 512;
    static constexpr std::chrono::seconds kMaximumAge{604'799};

    // `launchID` and `bundleIdentifier` are the running application's; the event fields are its own.
    OrdinaryHotkeyDiagnosticTimelineBuffer(WallClock now, std::string launchID,
                                           std::optional<std::string> bundleIdentifier);

    // Adds one observation with the coordinator's state and hotkey context; ignores one with an unusable uptime or an
    // unknown preset name.
    void append(const HotkeyMonitorDiagnosticEvent& event, std::string_view stateName, const DiagnosticFields& context);

    OrdinaryHotkeyDiagnosticTimeline
    snapshot(std::optional<std::chrono::system_clock::time_point> reference = {}) const;

    std::size_t size() const { return events_.size(); }

private:
    // An event as kept: what varies from event to event (its time, the state and the fields, packed into one string);
    // the launch, the bundle and the event's name are the buffer's own. A full buffer of report events with their
    // field maps would hold about a megabyte.
    struct KeptEvent {
        std::string text; // the time, the state, then the packed fields
        std::uint32_t occurredAtLength = 0;
        std::uint32_t stateLength = 0;
        bool otherKey = false;
    };
    DictationTechnicalReportEvent reportEvent(const KeptEvent& kept) const;

    WallClock now_;
    std::string launchID_;
    std::string bundle_;
    DiagnosticFieldPacker fieldPacker_;
    std::vector<KeptEvent> events_;
    std::int64_t upstreamDroppedCount_ = 0;
    std::int64_t evictedEventCount_ = 0;
};

} // namespace orvane
