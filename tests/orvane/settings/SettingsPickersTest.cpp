/*
 * Tests the settings pickers. The hotkey pill turns a preset into key caps, a title and an
 * accessibility value, reading a custom key from the defaults. The recording-mode and
 * transcription-model pickers each pair a pill, which runs its click action, with a popover, which
 * reports a pick through its callback. A click on a row index past the end reports nothing, even
 * when the clicked row is already checked. Hovering recolours only the hovered row.
 */
#include "orvane/capture/hotkey/CustomHotkeyStore.h"
#include "orvane/settings/RecordingModePicker.h"
#include "orvane/settings/SettingsHotkeyPill.h"
#include "orvane/settings/TranscriptionModelPicker.h"
#include "platform/sim/SimPreferences.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane {
namespace {

using enum GlobalHotkeyShortcutPreset;

// The table has its own title for each preset. The size check against
// allGlobalHotkeyShortcutPresets() makes a newly added preset fail here until it gets a title.
TEST(SettingsHotkeyPill, PillTitlesAreTheirOwnTableTotalOverTheFourteenPresets) {
    const std::vector<std::pair<GlobalHotkeyShortcutPreset, std::string>> titles = {
        {controlOptionSpace, "Control + Option + Space"},
        {commandShiftSpace, "Command + Shift + Space"},
        {controlShiftSpace, "Control + Shift + Space"},
        {optionShiftSpace, "Option + Shift + Space"},
        {fn, "Fn"},
        {leftCommand, "⌘ слева"},
        {rightCommand, "⌘ справа"},
        {rightCommandRightOption, "Right Command + Right Option"},
        {leftOption, "⌥ слева"},
        {rightOption, "⌥ справа"},
        {rightControl, "Right Control"},
        {rightShift, "Right Shift"},
        {custom, "Своя"},
        {noHotkey, "Не выбрано"},
    };
    ASSERT_EQ(titles.size(), allGlobalHotkeyShortcutPresets().size());
    for (const auto& [preset, title] : titles)
        EXPECT_EQ(settingsHotkeyPillTitle(preset), title) << rawValue(preset);
}

// With nothing stored, custom shows a single "?" cap, and noHotkey shows no caps at all. For every
// preset, the accessibility value equals the title. All five pills share one click counter.
TEST(SettingsHotkeyPill, ShowsCapsTitleAndAccessibilityValueOfItsPreset) {
    platform::sim::SimPreferencesSuite defaults{"com.varnel.dictation.v2.prod.defaults"};
    int clicks = 0;
    struct Case {
        GlobalHotkeyShortcutPreset preset;
        std::vector<std::string> caps;
        std::string title;
    };
    for (const auto& c : std::vector<Case>{{fn, {"fn"}, "Fn"},
                                           {custom, {"?"}, "Своя"},
                                           {noHotkey, {}, "Не выбрано"},
                                           {leftCommand, {"⌘"}, "⌘ слева"},
                                           {rightCommand, {"⌘"}, "⌘ справа"}}) {
        SCOPED_TRACE(c.title);
        SettingsHotkeyPill pill(
            c.preset, [&] { ++clicks; }, defaults);
        EXPECT_EQ(pill.keyCaps(), c.caps);
        EXPECT_EQ(pill.title(), c.title);
        EXPECT_EQ(pill.accessibilityValue(), c.title);
        pill.click();
    }
    EXPECT_EQ(clicks, 5);
    EXPECT_EQ(SettingsHotkeyPill::kAccessibilityLabel, "Изменить горячую клавишу");

    // Arguments are positional: key code 40, modifiers 0x1000 | 0x0800, label "K". A pill built
    // afterwards reads those defaults and shows three caps.
    ASSERT_TRUE(CustomHotkeyStore::save({40, 0x1000 | 0x0800, "K"}, defaults));
    SettingsHotkeyPill pill(custom, {}, defaults);
    EXPECT_EQ(pill.keyCaps(), (std::vector<std::string>{"⌃", "⌥", "K"}));
    EXPECT_EQ(pill.title(), "Своя");
    pill.click(); // no action given: nothing happens
}

// The pill and the popover row use different wording for the same mode. The pill's frame equals
// the shared constant, with a shadow and one unit of space before the trailing symbol.
TEST(RecordingModePicker, PillAndRowWordTheModeDifferently) {
    EXPECT_EQ(RecordingModePill(RecordingActivationMode::tapToggle, {}).title(), "Нажатием клавиши");
    EXPECT_EQ(RecordingModePill(RecordingActivationMode::holdToTalk, {}).title(), "Удержанием клавиши");
    EXPECT_EQ(recordingModeRowTitle(RecordingActivationMode::tapToggle), "Нажать для старта / остановки");
    EXPECT_EQ(recordingModeRowTitle(RecordingActivationMode::holdToTalk), "Удерживать во время записи");
    EXPECT_EQ(RecordingModePill::frame(), kRecordingModePillFrame);
    EXPECT_TRUE(RecordingModePill::frame().shadow);
    EXPECT_EQ(RecordingModePill::frame().spaceBeforeTrailingSymbol, 1);
}

// Clicking the already-checked mode still calls the pick callback. Index 2 is past the two rows
// and is ignored, so each pass records exactly the selected mode.
TEST(RecordingModePicker, ListsBothModesChecksOneAndRepickingTheCurrentModeStillCallsOnPick) {
    for (auto selected : allRecordingActivationModes()) {
        std::vector<RecordingActivationMode> picks;
        RecordingModePopover popover(selected, [&](RecordingActivationMode mode) { picks.push_back(mode); });
        const auto& rows = popover.rows().get();
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].identifier, "tapToggle");
        EXPECT_EQ(rows[1].identifier, "holdToTalk");
        EXPECT_EQ(rows[0].title, "Нажать для старта / остановки");
        EXPECT_EQ(rows[0].active, selected == RecordingActivationMode::tapToggle);
        EXPECT_EQ(rows[1].active, selected == RecordingActivationMode::holdToTalk);
        EXPECT_EQ(rows[0].verticalInset, 7);
        EXPECT_EQ(rows[0].titleWeight, SettingsPickerTitleWeight::medium);
        popover.click(selected == RecordingActivationMode::tapToggle ? 0 : 1);
        popover.click(2);
        EXPECT_EQ(picks, std::vector<RecordingActivationMode>{selected});
    }
    EXPECT_EQ(RecordingModePopover::kWidth, 250);
}

TEST(RecordingModePicker, HoverRecoloursOnlyTheHoveredRow) {
    RecordingModePopover popover(RecordingActivationMode::tapToggle, {});
    // The hovered row becomes white and white on an accent fill. Ending the hover restores accent
    // and textPrimary with no fill, and row 0 is never affected.
    popover.setHovering(1, true);
    EXPECT_EQ(popover.rows()->at(1).colors, (SettingsPickerRowColors{"white", "white", "accent"}));
    EXPECT_EQ(popover.rows()->at(0).colors.fill, std::nullopt);
    popover.setHovering(1, false);
    EXPECT_EQ(popover.rows()->at(1).colors, (SettingsPickerRowColors{"accent", "textPrimary", std::nullopt}));
}

// The pill titles cover all five models, but the popover offers only the tavrin row. That row is
// checked only when tavrin is the current model. Clicking it always reports tavrin, and index 1 is
// ignored.
TEST(TranscriptionModelPicker, ThePillShowsAllFiveModelsThePopoverOffersOnlyTavrin) {
    const std::vector<std::pair<TranscriptionModel, std::string>> titles = {
        {TranscriptionModel::tavrin, "Tavrin"},      {TranscriptionModel::ultra, "Ultra"},
        {TranscriptionModel::vivoraV2, "Vivora v2"}, {TranscriptionModel::vivoraV2Realtime, "Vivora v2 Realtime"},
        {TranscriptionModel::custom, "Custom"},
    };
    for (const auto& [model, title] : titles) {
        SCOPED_TRACE(title);
        int clicks = 0;
        TranscriptionModelPill pill(model, [&] { ++clicks; });
        EXPECT_EQ(pill.title(), title);
        pill.click();
        EXPECT_EQ(clicks, 1);

        std::vector<TranscriptionModel> picks;
        TranscriptionModelPopover popover(model, [&](TranscriptionModel picked) { picks.push_back(picked); });
        ASSERT_EQ(popover.rows().size(), 1u);
        EXPECT_EQ(popover.rows()[0].title, "Tavrin");
        EXPECT_EQ(popover.rows()[0].active, model == TranscriptionModel::tavrin);
        EXPECT_EQ(popover.rows()[0].colors, (SettingsPickerRowColors{"accent", "textPrimary", std::nullopt}));
        popover.click(0); // also when Tavrin is already selected
        popover.click(1);
        EXPECT_EQ(picks, std::vector<TranscriptionModel>{TranscriptionModel::tavrin});
    }
    // This popover is narrower than the recording-mode one (180 against 250), and its pill leaves
    // no space before the trailing symbol.
    EXPECT_EQ(TranscriptionModelPopover::kWidth, 180);
    EXPECT_EQ(TranscriptionModelPill::frame().spaceBeforeTrailingSymbol, 0);
}

} // namespace
} // namespace orvane
