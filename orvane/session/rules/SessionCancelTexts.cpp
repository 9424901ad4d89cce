/*
 * Builds the cancel messages and the space-separated key=value detail strings that session traces
 * carry.
 */
#include "orvane/session/rules/SessionCancelTexts.h"

#include <cmath>

namespace orvane::session_cancel_text {

// Each listed preset names its held key. Every other preset falls back to the product-UI cancel
// text.
std::string_view cancelText(GlobalHotkeyShortcutPreset preset) {
    switch (preset) {
    case GlobalHotkeyShortcutPreset::fn:
        return "Escape canceled the active recording while Fn was held.";
    case GlobalHotkeyShortcutPreset::leftCommand:
        return "Escape canceled the active recording while Left Command was held.";
    case GlobalHotkeyShortcutPreset::rightCommand:
        return "Escape canceled the active recording while Right Command was held.";
    case GlobalHotkeyShortcutPreset::rightCommandRightOption:
        return "Escape canceled the active recording while Right Command + Right Option was held.";
    case GlobalHotkeyShortcutPreset::leftOption:
        return "Escape canceled the active recording while Left Option was held.";
    default:
        return "The active recording was canceled from the product UI.";
    }
}

// Counts the non-empty newline-separated pieces, so the "words=" detail holds a line count. For
// example, "a\n\nb\n" gives 2 and an empty transcript gives 0. The loop runs while start <= size
// so that a final piece with no trailing newline is still checked.
std::size_t transcriptPieceCount(std::string_view transcript) {
    std::size_t pieces = 0;
    std::size_t start = 0;
    while (start <= transcript.size()) {
        const std::size_t end = transcript.find('\n', start);
        const std::size_t stop = end == std::string_view::npos ? transcript.size() : end;
        if (stop > start)
            ++pieces;
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return pieces;
}

std::string cancelInFlightDetails(std::string_view stateTraceName, std::string_view transcript) {
    return ignoredGestureDetails(stateTraceName) + " words=" + std::to_string(transcriptPieceCount(transcript));
}

std::string ignoredGestureDetails(std::string_view stateTraceName) {
    return "state=" + std::string(stateTraceName);
}

std::string captureMemoryDescription(std::int64_t ringCapacityBytes, std::optional<std::size_t> finalizingSamples,
                                     std::optional<std::size_t> undoSamples) {
    const auto bytes = [](std::optional<std::size_t> samples) {
        // Each sample is counted as 4 bytes, and an absent buffer counts as 0. For example, 1000
        // samples give "4000".
        return std::to_string(static_cast<std::uint64_t>(samples.value_or(0)) * 4U);
    };
    return "capture_ring_capacity_bytes=" + std::to_string(ringCapacityBytes) +
           " finalizing_samples_bytes=" + bytes(finalizingSamples) + " undo_samples_bytes=" + bytes(undoSamples);
}

namespace {

std::string undoWholeMilliseconds(double seconds) {
    // The value is truncated toward zero: 1.2345 s gives 1234 ms. A NaN or infinite input gives 0.
    const double milliseconds = std::trunc(seconds * 1000.0);
    return std::to_string(std::isfinite(milliseconds) ? static_cast<std::int64_t>(milliseconds) : 0);
}

} // namespace

std::string undoBannerDetails(double durationSeconds) {
    return "dur_ms=" + undoWholeMilliseconds(durationSeconds);
}

std::string undoDroppedDetails(double durationSeconds) {
    // The fixed prefix marks an undo that was dropped, followed by the same millisecond duration
    // as the banner.
    return "too_short_or_silent dur_ms=" + undoWholeMilliseconds(durationSeconds);
}

} // namespace orvane::session_cancel_text
