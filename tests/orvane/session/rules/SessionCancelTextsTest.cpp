/*
 * Checks the texts a session writes when a recording is canceled or undone. These are the cancel
 * sentence for each hotkey preset, the line count reported for an in-flight transcript, and the
 * byte and millisecond detail strings.
 */
#include "orvane/session/rules/SessionCancelTexts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace orvane {
namespace {

// Five presets name their held modifier, and every other preset from
// allGlobalHotkeyShortcutPresets must fall back to the product-interface sentence. The expected
// count of nine such presets fails if a preset is added to the enum without deciding its text.
TEST(SessionCancelTexts, NamesTheHeldModifierOrTheProductInterface) {
    const std::pair<GlobalHotkeyShortcutPreset, std::string> cases[] = {
        {GlobalHotkeyShortcutPreset::fn, "Escape canceled the active recording while Fn was held."},
        {GlobalHotkeyShortcutPreset::leftCommand, "Escape canceled the active recording while Left Command was held."},
        {GlobalHotkeyShortcutPreset::rightCommand,
         "Escape canceled the active recording while Right Command was held."},
        {GlobalHotkeyShortcutPreset::rightCommandRightOption,
         "Escape canceled the active recording while Right Command + Right Option was held."},
        {GlobalHotkeyShortcutPreset::leftOption, "Escape canceled the active recording while Left Option was held."},
    };
    for (const auto& [preset, text] : cases)
        EXPECT_EQ(session_cancel_text::cancelText(preset), text) << rawValue(preset);

    const std::string productInterface = "The active recording was canceled from the product UI.";
    int others = 0;
    for (const auto preset : allGlobalHotkeyShortcutPresets()) {
        const bool named = std::ranges::any_of(cases, [&](const auto& c) { return c.first == preset; });
        if (named)
            continue;
        ++others;
        EXPECT_EQ(session_cancel_text::cancelText(preset), productInterface) << rawValue(preset);
    }
    EXPECT_EQ(others, 9);
}

// Only lines with at least one character count. "\n\nfirst\n\n\nsecond\n" has two such lines,
// while "  \n" counts as one because whitespace is not stripped.
TEST(SessionCancelTexts, CountsNonEmptyLinesOfTheTranscript) {
    const std::pair<std::string, std::size_t> cases[] = {
        {"", 0},     {"one line of several words", 1}, {"first\nsecond", 2}, {"\n\nfirst\n\n\nsecond\n", 2}, {"\n", 0},
        {"  \n", 1},
    };
    for (const auto& [text, count] : cases)
        EXPECT_EQ(session_cancel_text::transcriptPieceCount(text), count) << '"' << text << '"';
    // A two-word Cyrillic line reports words=1, so the value is the count of non-empty lines, not
    // of words.
    EXPECT_EQ(session_cancel_text::cancelInFlightDetails("finalizing", "Привет мир"), "state=finalizing words=1");
}

TEST(SessionCancelTexts, DescribesHeldAudioInBytes) {
    // Bytes are sample counts times four: 48,000 samples give 192,000 bytes and 10 give 40. An
    // absent count prints as zero, and the ring capacity is printed as given.
    EXPECT_EQ(session_cancel_text::captureMemoryDescription(126'720'000, std::nullopt, std::nullopt),
              "capture_ring_capacity_bytes=126720000 finalizing_samples_bytes=0 undo_samples_bytes=0");
    EXPECT_EQ(session_cancel_text::captureMemoryDescription(0, 48'000, 10),
              "capture_ring_capacity_bytes=0 finalizing_samples_bytes=192000 undo_samples_bytes=40");
}

TEST(SessionCancelTexts, WordsUndoHoldsInWholeMilliseconds) {
    // Seconds become milliseconds without rounding up: 0.3409 s gives 340, not 341.
    EXPECT_EQ(session_cancel_text::undoDroppedDetails(0.3409), "too_short_or_silent dur_ms=340");
    EXPECT_EQ(session_cancel_text::undoBannerDetails(2.0), "dur_ms=2000");
}

} // namespace
} // namespace orvane
