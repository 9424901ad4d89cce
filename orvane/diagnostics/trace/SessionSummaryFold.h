#pragma once

#include "orvane/diagnostics/trace/DictationDiagnosticsSnapshot.h"
#include "orvane/diagnostics/trace/TraceEventView.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace orvane {

// One session's summary taken in event by event, in ascending sequence order: what the summary needs of its events
// (the first of each kind that it reads, and whether a kind occurred at all) and nothing else, so the recorder can
// keep one per retained session instead of the events. Feeding a session's events in order and finishing gives the
// same summary as summarising the whole list at once.
class SessionSummaryFold {
public:
    void add(const TraceEventView& event);
    bool empty() const { return !firstSequence_; }
    DictationSessionDiagnostics finish(std::string id, std::string firstWallClockDisplay) const;

private:
    // The values read from the first event of a kind; `seen` says the kind occurred, `has` that the value was there.
    enum Slot : std::uint8_t {
        kPressToCapture,      // capture_started: its delta from the press
        kHold,                // finalization_requested or short_hold_cancelled: hold_ms
        kCaptureOfFinalizing, // finalization_started: capture_ms
        kReleaseToStart,      // finalization_started: release_to_transcription_start_ms
        kCaptureOfStop,       // capture_stopped: duration_ms
        kTranscription,       // finalization_succeeded or finalization_failed: transcription_ms
        kTextLength,          // finalization_succeeded: text_length
        kReleasePress,        // hotkey_released: its delta from the press
        kInjectionEndPress,   // the first injection end: its delta from the press
        kSlotCount,
    };
    void offer(Slot slot, std::optional<std::int64_t> value);
    std::optional<std::int64_t> value(Slot slot) const;
    bool seen(Slot slot) const { return seen_ & (1u << slot); }

    std::optional<std::int64_t> firstSequence_;
    std::array<std::int64_t, kSlotCount> values_{};
    std::uint16_t seen_ = 0;
    std::uint16_t has_ = 0;
    std::uint16_t outcomeEvents_ = 0; // one bit per outcome rule whose events occurred
    bool queued_ = false;
    bool skippedWithoutTranscript_ = false;
    std::optional<std::string> injectionMethod_; // the first injection end's leading token
};

} // namespace orvane
