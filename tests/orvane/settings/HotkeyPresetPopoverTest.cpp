/*
 * Tests the popover that lists hotkey presets, along with the preset titles and the pill that
 * shows the current hotkey. A fixture builds each popover from a Configuration whose callbacks
 * record picks into its own fields. presetPopoverLines flattens the popover's observable item list
 * into strings, so a whole row layout compares as one vector. The tests cover which rows appear
 * and which one is checked, and how clicks are routed to onPick and onPickCustom. They also cover
 * the key caps each row carries, which for the custom preset come from the simulated preferences,
 * and the hover colours with their change notifications.
 */
#include "orvane/settings/HotkeyPresetPopover.h"

#include "orvane/capture/hotkey/CustomHotkeyStore.h"
#include "orvane/settings/HotkeyPill.h"
#include "orvane/settings/HotkeyPresetTitle.h"
#include "platform/sim/SimPreferences.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane {
namespace {

using enum GlobalHotkeyShortcutPreset;
using Kind = HotkeyPresetPopover::ItemKind;

// One line per item: "✓title" for a checked row, "title" otherwise, "—" for the divider.
std::vector<std::string> presetPopoverLines(const HotkeyPresetPopover& popover) {
    std::vector<std::string> lines;
    // Reads the current snapshot of the observable item list.
    for (const auto& item : popover.items().get()) {
        // A divider has no row text worth comparing, so it becomes a fixed marker.
        if (item.kind == Kind::divider)
            lines.push_back("—");
        else
            lines.push_back((item.row.active ? "✓" : "") + item.row.title);
    }
    return lines;
}

class HotkeyPresetPopoverTest : public ::testing::Test {
protected:
    // withPickCustom false leaves onPickCustom empty, which the custom-row test uses to check that
    // a click then reaches no callback.
    HotkeyPresetPopover make(GlobalHotkeyShortcutPreset selected, std::vector<GlobalHotkeyShortcutPreset> presets,
                             bool includeCustomRow, bool includeNoneRow, bool withPickCustom = true) {
        HotkeyPresetPopover::Configuration configuration{
            .selected = selected,
            .presets = std::move(presets),
            .includeCustomRow = includeCustomRow,
            .includeNoneRow = includeNoneRow,
            .onPick = [this](GlobalHotkeyShortcutPreset preset) { picks.push_back(preset); },
            .onPickCustom = {},
        };
        if (withPickCustom)
            configuration.onPickCustom = [this] { ++customPicks; };
        // Both callbacks capture this, so a popover must not outlive the fixture that made it.
        return HotkeyPresetPopover(std::move(configuration), defaults);
    }

    platform::sim::SimPreferencesSuite defaults{"com.varnel.dictation.v2.prod.defaults"};
    // Every preset passed to onPick, in click order.
    std::vector<GlobalHotkeyShortcutPreset> picks;
    // Number of onPickCustom calls.
    int customPicks = 0;
};

TEST_F(HotkeyPresetPopoverTest, RowsFollowSelectedPresetsAndTheTwoFlags) {
    struct Case {
        const char* name;
        GlobalHotkeyShortcutPreset selected;
        std::vector<GlobalHotkeyShortcutPreset> presets;
        bool custom;
        bool none;
        std::vector<std::string> lines;
    };
    // Rules shown by these cases: a divider appears whenever either flag is on, even with no
    // preset rows. The custom row comes before the none row. The check follows selected, on its
    // preset row or on the matching extra row, and no row is checked when that row is absent.
    const std::vector<Case> cases = {
        {"selected preset checked, both extra rows",
         rightCommand,
         {fn, rightCommand},
         true,
         true,
         {"Fn", "✓⌘ справа", "—", "Своя…", "Не выбрано"}},
        {"custom selected checks the custom row", custom, {fn}, true, false, {"Fn", "—", "✓Своя…"}},
        {"a selected preset not shown marks no row",
         custom,
         {fn, leftOption},
         false,
         true,
         {"Fn", "⌥ слева", "—", "Не выбрано"}},
        {"none row only: divider then «Не выбрано»", noHotkey, {}, false, true, {"—", "✓Не выбрано"}},
        {"no flags: no divider", fn, {fn, rightShift}, false, false, {"✓Fn", "Правый Shift (⇧)"}},
        {"both flags off and no presets: empty", fn, {}, false, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto popover = make(c.selected, c.presets, c.custom, c.none);
        EXPECT_EQ(presetPopoverLines(popover), c.lines);
    }
}

// With no items the popover's height is only its two vertical insets: 2 × 4 = 8.
TEST_F(HotkeyPresetPopoverTest, AnEmptyPopoverIsA240By8Box) {
    auto popover = make(fn, {}, false, false);
    EXPECT_TRUE(popover.items()->empty());
    EXPECT_EQ(HotkeyPresetPopover::kWidth, 240);
    EXPECT_EQ(2 * SettingsPopoverFrame::kVerticalInset, 8);
}

TEST_F(HotkeyPresetPopoverTest, EachClickCallsExactlyOneCallbackOrNothing) {
    // custom and noHotkey passed as presets become ordinary preset rows, separate from the two
    // rows added by the flags.
    auto popover = make(fn, {fn, custom, noHotkey}, true, true);
    // fn, custom (as a preset), noHotkey (as a preset), divider, "Своя…", "Не выбрано"
    ASSERT_EQ(popover.items()->size(), 6u);
    // Trace: rows 0–2 call onPick with fn, custom and noHotkey. Row 3 is the divider and calls
    // nothing. Row 4, the custom row, calls onPickCustom. Row 5, the none row, calls onPick with
    // noHotkey.
    for (std::size_t i = 0; i < 6; ++i)
        popover.click(i);
    // An index past the end is ignored and records nothing.
    popover.click(99);
    EXPECT_EQ(picks, (std::vector<GlobalHotkeyShortcutPreset>{fn, custom, noHotkey, noHotkey}));
    EXPECT_EQ(customPicks, 1);
}

TEST_F(HotkeyPresetPopoverTest, TheCustomRowWithoutItsCallbackDoesNothing) {
    auto popover = make(custom, {}, true, false, /*withPickCustom=*/false);
    ASSERT_EQ(presetPopoverLines(popover), (std::vector<std::string>{"—", "✓Своя…"}));
    // Index 1 is the custom row after the divider; with onPickCustom empty, picks stays empty too,
    // so the click is not routed to onPick either.
    popover.click(1);
    EXPECT_TRUE(picks.empty());
    EXPECT_EQ(customPicks, 0);
}

TEST_F(HotkeyPresetPopoverTest, PresetRowsCarryTheirCapsAndCustomAsAPresetShowsTheStoredShortcut) {
    // Layout: preset rows at 0–2, divider at 3, custom row at 4.
    auto before = make(fn, {controlOptionSpace, custom, noHotkey}, true, false);
    const auto& items = before.items().get();
    EXPECT_EQ(items[0].row.keyCaps, (std::vector<std::string>{"⌃", "⌥", "␣"}));
    EXPECT_EQ(items[0].row.identifier, "controlOptionSpace");
    EXPECT_EQ(items[1].row.title, "Своя…");
    EXPECT_EQ(items[1].row.keyCaps, std::vector<std::string>{"?"});
    EXPECT_TRUE(items[2].row.keyCaps.empty());
    EXPECT_TRUE(items[4].row.keyCaps.empty()); // the "Своя…" row has no trailing caps

    // 0x1000 | 0x0800 appears as ⌃⌥; a fresh popover is built after saving to show the stored
    // shortcut on its custom preset row.
    ASSERT_TRUE(CustomHotkeyStore::save({40, 0x1000 | 0x0800, "K"}, defaults));
    auto after = make(fn, {custom}, false, false);
    EXPECT_EQ(after.items()->at(0).row.keyCaps, (std::vector<std::string>{"⌃", "⌥", "K"}));
}

TEST_F(HotkeyPresetPopoverTest, HoverTurnsOneRowAccentWithWhiteTextAndLeavingRestoresIt) {
    auto popover = make(fn, {fn, leftCommand}, true, false);
    int changes = 0;
    // Counts change notifications, so the test can tell which hover calls actually republish the
    // items.
    auto subscription = popover.items().onDidChange([&](const auto&) { ++changes; });
    for (const auto& item : popover.items().get())
        EXPECT_FALSE(item.row.hovering);

    popover.setHovering(0, true);
    const auto& hovered = popover.items()->at(0).row;
    EXPECT_TRUE(hovered.hovering);
    // Hovering turns the first two colours white and fills the third, which is empty on an
    // unhovered row, with accent.
    EXPECT_EQ(hovered.colors, (SettingsPickerRowColors{"white", "white", "accent"}));
    EXPECT_EQ(popover.items()->at(1).row.colors, (SettingsPickerRowColors{"accent", "textPrimary", std::nullopt}));
    EXPECT_EQ(hovered.verticalInset, 6);

    // With two preset rows, index 2 is the divider.
    popover.setHovering(2, true); // the divider has no hover
    popover.setHovering(0, true); // no change
    // Only the first hover published; the divider call and the repeated hover on row 0 changed
    // nothing.
    EXPECT_EQ(changes, 1);
    popover.setHovering(0, false);
    EXPECT_EQ(popover.items()->at(0).row.colors, (SettingsPickerRowColors{"accent", "textPrimary", std::nullopt}));
    EXPECT_EQ(changes, 2);
}

TEST(HotkeyPresetTitle, RowTitlesAreTotalOverTheFourteenPresets) {
    const std::vector<std::pair<GlobalHotkeyShortcutPreset, std::string>> titles = {
        {controlOptionSpace, "Ctrl+Opt+Space"},
        {commandShiftSpace, "Cmd+Shift+Space"},
        {controlShiftSpace, "Ctrl+Shift+Space"},
        {optionShiftSpace, "Opt+Shift+Space"},
        {fn, "Fn"},
        {leftCommand, "⌘ слева"},
        {rightCommand, "⌘ справа"},
        {rightCommandRightOption, "Правый Command (⌘) + правый Option (⌥)"},
        {leftOption, "⌥ слева"},
        {rightOption, "⌥ справа"},
        {rightControl, "Правый Control (⌃)"},
        {rightShift, "Правый Shift (⇧)"},
        {custom, "Своя…"},
        {noHotkey, "Не выбрано"},
    };
    // Same totality guard as the key-cap table: one title per preset.
    ASSERT_EQ(titles.size(), allGlobalHotkeyShortcutPresets().size());
    for (const auto& [preset, title] : titles)
        EXPECT_EQ(hotkeyPresetTitle(preset), title) << rawValue(preset);
}

TEST(HotkeyPill, ShowsCapsOrTheNoneTextAndTheLookEditableChooses) {
    platform::sim::SimPreferencesSuite defaults{"com.varnel.dictation.v2.prod.defaults"};
    int clicks = 0;
    // With the second argument false the pill shows a chevron on the key-cap background; the
    // custom pill below, with true, shows a pencil on the accent tint.
    HotkeyPill none(
        noHotkey, false, [&] { ++clicks; }, defaults);
    // noHotkey shows text and no caps, while the custom pill shows caps and no text.
    EXPECT_EQ(none.noHotkeyText(), "Не выбрано");
    EXPECT_TRUE(none.keyCaps().empty());
    EXPECT_EQ(none.frame().trailingSymbol, "chevron.down");
    EXPECT_EQ(none.frame().fill, "keyCapBackground");
    EXPECT_EQ(none.frame().border, "controlBorder");
    EXPECT_EQ(none.frame().spaceBeforeTrailingSymbol, 2);

    HotkeyPill customPill(
        custom, true, [&] { ++clicks; }, defaults);
    EXPECT_EQ(customPill.noHotkeyText(), std::nullopt);
    EXPECT_EQ(customPill.keyCaps(), std::vector<std::string>{"?"});
    EXPECT_EQ(customPill.frame().trailingSymbol, "pencil");
    EXPECT_EQ(customPill.frame().fill, "accentTint");
    EXPECT_EQ(customPill.frame().borderWidth, 1);
    // Saving after the pill exists changes the caps it returns on the next read; 0x0100 appears as
    // ⌘.
    ASSERT_TRUE(CustomHotkeyStore::save({40, 0x0100, "K"}, defaults));
    EXPECT_EQ(customPill.keyCaps(), (std::vector<std::string>{"⌘", "K"})); // read when drawn

    // Each pill's click calls only its own callback, once.
    none.click();
    customPill.click();
    EXPECT_EQ(clicks, 2);
}

} // namespace
} // namespace orvane
