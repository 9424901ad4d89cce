/*
 * Passes each support event on the main thread through a fixed path: name check, feature window,
 * uptime stamp, sanitizing, auth de-duplication, then the sink or a bounded pending list.
 * `recordHotkeyEvent` filters and rate-limits hotkey observations before calling `record`. Drops
 * from both windows share one counter, which becomes a drop notice when a window rolls over or on
 * a flush. Pending-list overflow is counted apart and reported when the sink attaches.
 */
#include "orvane/diagnostics/journal/SupportDiagnosticJournal.h"

#include "concurrency/MainExecutor.h"
#include "orvane/diagnostics/journal/FriendFlowDiagnostic.h"
#include "orvane/diagnostics/journal/HotkeyMonitorDiagnosticEvent.h"
#include "orvane/diagnostics/journal/SupportFieldEncoding.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <chrono>

namespace orvane {
namespace {

constexpr std::string_view kAuthEvent = "support_auth";
constexpr std::string_view kHotkeyEvent = "support_hotkey";
constexpr std::string_view kFeatureEvent = "support_feature";
constexpr std::string_view kDroppedEvent = "support_diagnostic_dropped";
constexpr std::array<std::string_view, 4> kAcceptedEvents = {kAuthEvent, kHotkeyEvent, kFeatureEvent, kDroppedEvent};

constexpr std::string_view kUptimeKey = "support_event_uptime_ms";

// The amount is clamped to 0 through the ceiling first, so a negative amount adds nothing and the
// sum cannot overflow. Example: 999,999,999 + 5 gives 1,000,000,000.
std::int64_t saturatingAdd(std::int64_t counter, std::int64_t amount) {
    return std::min(SupportDiagnosticJournal::kCounterCeiling,
                    counter + std::clamp<std::int64_t>(amount, 0, SupportDiagnosticJournal::kCounterCeiling));
}

std::string fieldOr(const DiagnosticFields& fields, std::string_view key, std::string_view fallback) {
    const auto found = fields.find(key);
    return found == fields.end() ? std::string(fallback) : found->second;
}

DiagnosticFields dropNotice(std::int64_t count) {
    return {{"support_action", "dropped"}, {"support_dropped", std::to_string(count)}};
}

} // namespace

SupportDiagnosticJournal::SupportDiagnosticJournal(concurrency::MainExecutor& main,
                                                   std::function<double()> uptimeSeconds)
    : main_(main), now_(std::move(uptimeSeconds)) {
    if (!now_) {
        now_ = [&clocks = main_.clocks()] {
            return std::chrono::duration<double>(clocks.uptime().time_since_epoch()).count();
        };
    }
}

void SupportDiagnosticJournal::assertOnMain() const {
    assert(main_.isCurrent());
}

void SupportDiagnosticJournal::record(std::string_view eventName, DiagnosticFields fields) {
    assertOnMain();
    if (std::find(kAcceptedEvents.begin(), kAcceptedEvents.end(), eventName) == kAcceptedEvents.end()) {
        return;
    }
    const double now = now_();
    const bool feature = eventName == kFeatureEvent;
    if (feature && !admitFeatureEvent(now, fields)) {
        return;
    }
    // A stamp already in the fields is kept; one is added only when the uptime converts to
    // milliseconds.
    if (!fields.contains(kUptimeKey)) {
        if (const auto stamp = supportUptimeMilliseconds(now)) {
            fields.emplace(kUptimeKey, std::to_string(*stamp));
        }
    }
    fields = feature ? sanitizedFeatureFields(fields) : sanitizedSupportFields(fields);
    // De-duplication runs on sanitized fields, so it keys on the values that would actually be
    // delivered.
    if (eventName == kAuthEvent && !admitAuthEvent(fields)) {
        return;
    }
    deliver(std::string(eventName), std::move(fields));
}

// The feature window: at most 60 events per flow in 60 s, and never the same fields twice in a row.
bool SupportDiagnosticJournal::admitFeatureEvent(double now, DiagnosticFields& fields) {
    fields.erase(std::string(kUptimeKey)); // the journal's own stamp is the only one a feature event carries
    fields = sanitizedFeatureFields(fields);
    const auto flow = fields.find("feature_flow");
    if (fields.empty() || flow == fields.end()) {
        return false;
    }
    // A window starts on the first feature event or once 60 s have passed. Pending drops are
    // flushed before the per-flow counts and the last fields are cleared.
    if (!featureWindowStart_ || now - *featureWindowStart_ >= kWindowSeconds) {
        flushDroppedCount();
        featureObservations_.clear();
        featureWindowStart_ = now;
        lastFeatureFields_.reset();
    }
    // The comparison uses the sanitized fields, so values that sanitizing removes cannot make two
    // events differ.
    if (lastFeatureFields_ && *lastFeatureFields_ == fields) {
        countDrop();
        return false;
    }
    int& observed = featureObservations_[flow->second];
    if (observed >= kFeatureEventsPerFlowAndWindow) {
        countDrop();
        return false;
    }
    ++observed;
    lastFeatureFields_ = fields;
    return true;
}

// A session adoption is reported once per profile and anonymity, until the identity changes or the session resets.
bool SupportDiagnosticJournal::admitAuthEvent(const DiagnosticFields& fields) {
    const std::string action = fieldOr(fields, "support_action", "");
    if (action == "session_adopted") {
        // Missing values become "-", so an event lacking both fields still forms a key and is
        // de-duplicated.
        std::string key = fieldOr(fields, "support_profile", "-") + "/" + fieldOr(fields, "support_anonymous", "-");
        if (lastAdoptedSessionKey_ == key) {
            return false;
        }
        lastAdoptedSessionKey_ = std::move(key);
    } else if (action == "identity_changed" || action == "session_reset") {
        lastAdoptedSessionKey_.reset();
    }
    return true;
}

void SupportDiagnosticJournal::recordHotkeyEvent(const HotkeyMonitorDiagnosticEvent& event) {
    assertOnMain();
    // Upstream losses are counted for every observation, other-key ones included, before any
    // filtering.
    dropped_ = saturatingAdd(dropped_, event.droppedBefore);
    if (!event.isMainKeyEvent()) {
        return;
    }
    // windowStart_ starts at 0, so the first window ends at uptime 60 s.
    if (now_() - windowStart_ >= kWindowSeconds) {
        flushDroppedCount();
        observations_ = 0;
        windowStart_ = now_();
    }
    if (observations_ >= kHotkeyEventsPerWindow) {
        countDrop();
        return;
    }
    ++observations_;
    record(kHotkeyEvent, event.supportFields());
}

void SupportDiagnosticJournal::flushDroppedCount() {
    assertOnMain();
    if (dropped_ < 1) {
        return;
    }
    // The counter is zeroed before recording so the same drops are never reported twice.
    const std::int64_t count = dropped_;
    dropped_ = 0;
    record(kDroppedEvent, dropNotice(count));
}

void SupportDiagnosticJournal::countDrop() {
    dropped_ = saturatingAdd(dropped_, 1);
}

void SupportDiagnosticJournal::deliver(const std::string& eventName, DiagnosticFields fields) {
    if (sink_) {
        sink_(eventName, fields);
        return;
    }
    // Before a sink exists, events beyond kPendingCapacity are counted, not queued.
    if (pending_.size() >= kPendingCapacity) {
        startupDropped_ = saturatingAdd(startupDropped_, 1);
        return;
    }
    pending_.emplace_back(eventName, std::move(fields));
}

void SupportDiagnosticJournal::attachSink(Sink sink) {
    assertOnMain();
    sink_ = std::move(sink);
    if (!sink_) {
        return;
    }
    // A moved-from vector is valid but unspecified, and clear makes it surely empty.
    auto waiting = std::move(pending_);
    pending_.clear();
    for (const auto& [eventName, fields] : waiting) {
        sink_(eventName, fields);
    }
    if (startupDropped_ >= 1) {
        const std::int64_t count = startupDropped_;
        startupDropped_ = 0;
        deliver(std::string(kDroppedEvent), dropNotice(count)); // as counted: no stamp, no limit, no sanitizing
    }
}

void SupportDiagnosticJournal::recordFeatureFromAnyThread(const FriendFlowDiagnostic& diagnostic) {
    // The fields are built on the calling thread. The weak pointer stops the posted task from
    // keeping the journal alive, and it is empty when no shared_ptr owns the journal, so the task
    // then does nothing.
    main_.post([weak = weak_from_this(), fields = diagnostic.journalFields()]() mutable {
        if (const auto journal = weak.lock()) {
            journal->record(kFeatureEvent, std::move(fields));
        }
    });
}

} // namespace orvane
