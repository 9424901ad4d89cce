/*
 * Keeps recent hotkey observations in a compact packed form and rebuilds report events from them
 * on demand. `append` checks an observation, merges its fields with an allow-listed slice of the
 * caller's context, packs them behind the wall-clock time and state name, and evicts when full.
 * `snapshot` unpacks the events, filters them by age and by a byte budget, and restores insertion
 * order. A snapshot leaves the stored events and counters unchanged.
 */
#include "orvane/diagnostics/journal/OrdinaryHotkeyDiagnosticTimelineBuffer.h"

#include "orvane/diagnostics/journal/GlobalHotkeyShortcutPreset.h"
#include "orvane/diagnostics/journal/SupportFieldEncoding.h"
#include "orvane/diagnostics/trace/InternetDateTime.h"
#include "orvane/diagnostics/trace/OperationalTelemetryAllowLists.h"
#include "orvane/diagnostics/trace/TraceTimestamps.h"
#include "orvane/records/ClientInjectionTelemetryFields.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

namespace orvane {
namespace {

// Only these context keys are copied into a kept event, and the copied ones still pass the
// support-field sanitizer.
constexpr std::array<std::string_view, 10> kContextKeys = {
    "support_hotkey_app_active",
    "support_hotkey_monitor_ready",
    "support_hotkey_accessibility",
    "support_hotkey_activation",
    "support_hotkey_microphone",
    "support_hotkey_configured_shortcut",
    "support_hotkey_registered_shortcut",
    "support_hotkey_expected_key_code",
    "support_hotkey_expected_modifier_flags",
    "target_app_bundle_id",
};

// The amount is not clamped here, because callers pass 1, a clamped drop count or a snapshot's age
// count, so the sum stays far inside int64 before the ceiling caps it.
std::int64_t saturated(std::int64_t counter, std::int64_t amount) {
    return std::min(OrdinaryHotkeyDiagnosticTimelineBuffer::kCounterCeiling, counter + amount);
}

// The cast to unsigned char keeps bytes above 0x7F from reaching std::tolower as negative values.
std::string timelineLowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

OrdinaryHotkeyDiagnosticTimelineBuffer::OrdinaryHotkeyDiagnosticTimelineBuffer(
    WallClock now, std::string launchID, std::optional<std::string> bundleIdentifier)
    : now_(std::move(now)), launchID_(timelineLowercased(std::move(launchID))),
      bundle_(redactedBundleIdentifier(bundleIdentifier.value_or(""))) {}

void OrdinaryHotkeyDiagnosticTimelineBuffer::append(const HotkeyMonitorDiagnosticEvent& event,
                                                    std::string_view stateName, const DiagnosticFields& context) {
    // A rejected observation returns before its droppedBefore is added, so its upstream losses go
    // uncounted.
    if (!std::isfinite(event.uptime) || event.uptime < 0 || !globalHotkeyShortcutPresetFromRaw(event.shortcut)) {
        return;
    }
    upstreamDroppedCount_ =
        saturated(upstreamDroppedCount_, std::clamp<std::int64_t>(event.droppedBefore, 0, kCounterCeiling));

    DiagnosticFields fields = event.supportFields();
    DiagnosticFields contextFields;
    for (const std::string_view key : kContextKeys) {
        if (const auto found = context.find(key); found != context.end()) {
            contextFields.insert(*found);
        }
    }
    for (const auto& [key, value] : sanitizedSupportFields(contextFields)) {
        fields.emplace(key, value); // the event's own value wins
    }
    // This is set after the merge, so it overrides any scope value from the event or the context.
    fields["support_hotkey_context_scope"] = "callback";

    const auto occurredAt = tracetime::occurredAt(now_());
    const auto state = allowListedTraceStateName(stateName);
    const auto packedFields = fieldPacker_.pack(fields);
    KeptEvent kept;
    kept.text.reserve(occurredAt.size() + state.size() + packedFields.size());
    // The two recorded lengths let `reportEvent` slice time, state and packed fields apart without
    // separators.
    kept.text.append(occurredAt).append(state).append(packedFields);
    kept.occurredAtLength = static_cast<std::uint32_t>(occurredAt.size());
    kept.stateLength = static_cast<std::uint32_t>(state.size());
    kept.otherKey = !event.isMainKeyEvent();

    // When the buffer is full, the oldest other-key event is evicted if there is one. Otherwise an
    // incoming other-key event is discarded, and an incoming main-key event evicts the oldest
    // event. Example: 300 main-key events plus a new other-key one leaves the buffer unchanged and
    // adds one eviction.
    if (events_.size() >= kCapacity) {
        const auto oldestOtherKey = std::ranges::find_if(events_, [](const KeptEvent& e) { return e.otherKey; });
        if (kept.otherKey && oldestOtherKey == events_.end()) {
            evictedEventCount_ = saturated(evictedEventCount_, 1);
            return;
        }
        events_.erase(oldestOtherKey == events_.end() ? events_.begin() : oldestOtherKey);
        evictedEventCount_ = saturated(evictedEventCount_, 1);
    }
    events_.push_back(std::move(kept));
}

DictationTechnicalReportEvent OrdinaryHotkeyDiagnosticTimelineBuffer::reportEvent(const KeptEvent& kept) const {
    const std::string_view text = kept.text;
    DictationTechnicalReportEvent event;
    event.occurredAt = std::string(text.substr(0, kept.occurredAtLength));
    event.launchID = launchID_;
    event.state = std::string(text.substr(kept.occurredAtLength, kept.stateLength));
    event.event = "support_hotkey";
    event.metadata = fieldPacker_.unpack(text.substr(kept.occurredAtLength + kept.stateLength));
    event.bundle = bundle_;
    return event;
}

OrdinaryHotkeyDiagnosticTimeline
OrdinaryHotkeyDiagnosticTimelineBuffer::snapshot(std::optional<std::chrono::system_clock::time_point> reference) const {
    const auto t = reference.value_or(now_());
    std::vector<std::size_t> visitOrder;
    // The visit order is main-key events newest first, then other-key events newest first, so the
    // byte budget goes to recent main-key events first.
    for (const bool wantOtherKey : {false, true}) {
        for (std::size_t i = events_.size(); i-- > 0;) {
            if (events_[i].otherKey == wantOtherKey) {
                visitOrder.push_back(i);
            }
        }
    }
    // Each included event costs its encoded size plus one byte on top of kByteOverhead. Example:
    // with 1,000-byte events, (196,608 − 512) / 1,001 lets 195 in.
    std::size_t budget = kByteOverhead;
    std::int64_t ageExcluded = 0;
    std::int64_t byteExcluded = 0;
    std::vector<std::pair<std::size_t, DictationTechnicalReportEvent>> kept;
    for (const std::size_t index : visitOrder) {
        auto event = reportEvent(events_[index]);
        const auto date = parseInternetDateTime(*event.occurredAt);
        // Events dated after the reference, more than 604,799 s before it, or unparseable are
        // skipped. They stay in the buffer.
        if (!date || *date > t || *date < t - kMaximumAge) {
            ++ageExcluded;
            continue;
        }
        const auto encoded = encodeTechnicalReportEvent(event);
        // An event that is too large is skipped rather than ending the loop, so smaller, older
        // events may still fit.
        if (!encoded || budget + encoded->size() + 1 > kByteBudget) {
            ++byteExcluded;
            continue;
        }
        budget += encoded->size() + 1;
        kept.emplace_back(index, std::move(event));
    }
    // Sorting by buffer index undoes the visit order and restores insertion order.
    std::ranges::sort(kept, {}, [](const auto& entry) { return entry.first; });
    OrdinaryHotkeyDiagnosticTimeline timeline;
    timeline.events.reserve(kept.size());
    for (auto& entry : kept) {
        timeline.events.push_back(std::move(entry.second));
    }
    timeline.upstreamDroppedCount = upstreamDroppedCount_;
    // Age-skipped events count as evicted for this snapshot only.
    timeline.evictedEventCount = saturated(evictedEventCount_, ageExcluded);
    timeline.byteEvictedEventCount = byteExcluded;
    return timeline;
}

} // namespace orvane
