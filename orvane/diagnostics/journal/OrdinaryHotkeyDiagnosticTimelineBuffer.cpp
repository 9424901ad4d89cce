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

std::int64_t saturated(std::int64_t counter, std::int64_t amount) {
    return std::min(OrdinaryHotkeyDiagnosticTimelineBuffer::kCounterCeiling, counter + amount);
}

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
    fields["support_hotkey_context_scope"] = "callback";

    DictationTechnicalReportEvent reportEvent;
    reportEvent.occurredAt = tracetime::occurredAt(now_());
    reportEvent.launchID = launchID_;
    reportEvent.state = allowListedTraceStateName(stateName);
    reportEvent.event = "support_hotkey";
    reportEvent.metadata = std::map<std::string, std::string>(fields.begin(), fields.end());
    reportEvent.bundle = bundle_;

    const bool otherKey = !event.isMainKeyEvent();
    if (events_.size() >= kCapacity) {
        const auto oldestOtherKey = std::find(auxiliary_.begin(), auxiliary_.end(), true);
        if (otherKey && oldestOtherKey == auxiliary_.end()) {
            evictedEventCount_ = saturated(evictedEventCount_, 1);
            return;
        }
        const auto index = oldestOtherKey == auxiliary_.end() ? 0 : oldestOtherKey - auxiliary_.begin();
        events_.erase(events_.begin() + index);
        auxiliary_.erase(auxiliary_.begin() + index);
        evictedEventCount_ = saturated(evictedEventCount_, 1);
    }
    events_.push_back(std::move(reportEvent));
    auxiliary_.push_back(otherKey);
}

OrdinaryHotkeyDiagnosticTimeline
OrdinaryHotkeyDiagnosticTimelineBuffer::snapshot(std::optional<std::chrono::system_clock::time_point> reference) const {
    const auto t = reference.value_or(now_());
    std::vector<std::size_t> visitOrder;
    for (const bool wantOtherKey : {false, true}) {
        for (std::size_t i = events_.size(); i-- > 0;) {
            if (auxiliary_[i] == wantOtherKey) {
                visitOrder.push_back(i);
            }
        }
    }
    std::size_t budget = kByteOverhead;
    std::int64_t ageExcluded = 0;
    std::int64_t byteExcluded = 0;
    std::vector<std::size_t> kept;
    for (const std::size_t index : visitOrder) {
        const auto& event = events_[index];
        const auto date = event.occurredAt ? parseInternetDateTime(*event.occurredAt) : std::nullopt;
        if (!date || *date > t || *date < t - kMaximumAge) {
            ++ageExcluded;
            continue;
        }
        const auto encoded = encodeTechnicalReportEvent(event);
        if (!encoded || budget + encoded->size() + 1 > kByteBudget) {
            ++byteExcluded;
            continue;
        }
        budget += encoded->size() + 1;
        kept.push_back(index);
    }
    std::sort(kept.begin(), kept.end());
    OrdinaryHotkeyDiagnosticTimeline timeline;
    for (const std::size_t index : kept) {
        timeline.events.push_back(events_[index]);
    }
    timeline.upstreamDroppedCount = upstreamDroppedCount_;
    timeline.evictedEventCount = saturated(evictedEventCount_, ageExcluded);
    timeline.byteEvictedEventCount = byteExcluded;
    return timeline;
}

} // namespace orvane
