// The shell's small rules: the Edit menu, the status item's helpers, the settings window's size limit, the appearance
// applied at launch and whether onboarding includes signing in.
#include "orvane/foundation/BakedClientConfig.h"
#include "orvane/settings/OnboardingSignInRequirement.h"
#include "orvane/shell/runtime/AppEditMenu.h"
#include "orvane/shell/runtime/TavrinAppearanceLaunchController.h"
#include "orvane/shell/status/StatusItemHelpers.h"
#include "orvane/shell/windows/SettingsWindowSizeLimit.h"
#include "platform/KeyboardEvents.h"
#include "platform/sim/SimDesktop.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using platform::modifier_flag::command;
using platform::modifier_flag::shift;

// ensureInstalled appends an Edit item after the existing top-level items and returns true only
// when it added one. A menu that already has it is left as is and the call returns false, as the
// last two checks show.
TEST(ShellAppEditMenu, AMenuWithoutItGetsTheSixItemsInOrderWithOneSeparatorAndASecondCallAddsNothing) {
    platform::Menu menu;
    // The single existing item plays the application menu, so the new Edit item must land second
    // and is read from back().
    menu.items.push_back(platform::MenuItem{.title = "Tavrin"});
    ASSERT_TRUE(AppEditMenu::ensureInstalled(menu));
    ASSERT_EQ(menu.items.size(), 2u);
    const auto& edit = menu.items.back();
    EXPECT_EQ(edit.title, "Правка");
    EXPECT_EQ(edit.submenuTitle, "Правка");
    ASSERT_TRUE(edit.submenu);
    // One expected submenu row. An empty title marks the separator, whose key, modifiers and
    // action must then be empty or zero as well.
    struct Row {
        std::string title;
        std::string key;
        std::uint64_t modifiers;
        std::string action;
    };
    // Rows are compared by index, so the order is part of the rule: undo and redo, one separator,
    // then cut, copy, paste and select all. Seven rows in all.
    const std::vector<Row> expected = {
        {"Отменить", "z", command, "undo:"},
        {"Повторить", "z", command | shift, "redo:"},
        {"", "", 0, ""},
        {"Вырезать", "x", command, "cut:"},
        {"Копировать", "c", command, "copy:"},
        {"Вставить", "v", command, "paste:"},
        {"Выбрать всё", "a", command, "selectAll:"},
    };
    ASSERT_EQ(edit.submenu->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& item = (*edit.submenu)[i];
        SCOPED_TRACE(i);
        // The separator flag must agree with the table: true only for the row with the empty
        // title.
        EXPECT_EQ(item.isSeparator, expected[i].title.empty());
        EXPECT_EQ(item.title, expected[i].title);
        EXPECT_EQ(item.keyEquivalent, expected[i].key);
        EXPECT_EQ(item.modifierFlags, expected[i].modifiers);
        EXPECT_EQ(item.action, expected[i].action);
        EXPECT_EQ(item.target.lock(), nullptr); // the first responder's
    }
    // Both the false return and the unchanged count of two show that the second call recognises
    // the installed item rather than adding a duplicate.
    EXPECT_FALSE(AppEditMenu::ensureInstalled(menu));
    EXPECT_EQ(menu.items.size(), 2u);
}

// canHideStatusItem is true only for the regular (Dock icon) policy, and only when the agent Info
// value is not boolean true. A text "YES" is not read as true, so hiding stays allowed.
TEST(ShellStatusItemHelpers, TheStatusItemMayBeHiddenOnlyWithADockIconAndNeverForAnAgentApplication) {
    struct Case {
        const char* name;
        // nullopt stands for the Info key being absent.
        std::optional<platform::PropertyValue> agent;
        platform::ActivationPolicy policy;
        bool canHide;
    };
    const Case cases[] = {
        {"no Info value, Dock icon", std::nullopt, platform::ActivationPolicy::regular, true},
        {"no Info value, accessory", std::nullopt, platform::ActivationPolicy::accessory, false},
        {"agent, Dock icon", platform::PropertyValue(true), platform::ActivationPolicy::regular, false},
        {"not an agent, Dock icon", platform::PropertyValue(false), platform::ActivationPolicy::regular, true},
        {"agent as text", platform::PropertyValue("YES"), platform::ActivationPolicy::regular, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new process per case, so one case's Info value never leaks into the next.
        platform::sim::SimProcess process;
        process.setInfoValue("LSUIElement", c.agent);
        EXPECT_EQ(canHideStatusItem(process, c.policy), c.canHide);
    }
}

// readShowInMenuBar defaults to shown. Only a stored boolean can change that, so a stored text
// "false" or a number 0 still yields true.
TEST(ShellStatusItemHelpers, TheStoredWishToShowTheStatusItemCountsOnlyAsABool) {
    struct Case {
        const char* name;
        std::optional<platform::PropertyValue> stored;
        bool shown;
    };
    const Case cases[] = {
        {"absent", std::nullopt, true},
        {"false", platform::PropertyValue(false), false},
        {"true", platform::PropertyValue(true), true},
        {"text", platform::PropertyValue("false"), true},
        {"number", platform::PropertyValue(0), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh suite per case, so the absent case really starts with no stored value.
        platform::sim::SimPreferencesSuite defaults("defaults");
        if (c.stored) {
            ASSERT_TRUE(defaults.set(kShowInMenuBarKey, *c.stored));
        }
        EXPECT_EQ(readShowInMenuBar(defaults), c.shown);
    }
}

// The flag inserts latestFeedback right after history and before the first separator. Every other
// entry and its order stays the same.
TEST(ShellStatusItemHelpers, TheStatusMenuHasTheLatestFeedbackEntryOnlyWithFeedback) {
    using Entry = TavrinStatusMenuEntry;
    EXPECT_EQ(makeStatusMenuEntries(false),
              (std::vector<Entry>{Entry::openTavrin, Entry::copyLastTranscript, Entry::history, Entry::separator,
                                  Entry::settings, Entry::checkForUpdates, Entry::separator, Entry::quit}));
    EXPECT_EQ(
        makeStatusMenuEntries(true),
        (std::vector<Entry>{Entry::openTavrin, Entry::copyLastTranscript, Entry::history, Entry::latestFeedback,
                            Entry::separator, Entry::settings, Entry::checkForUpdates, Entry::separator, Entry::quit}));
}

// firstNonBlank trims each present candidate and returns the first that is still non-empty. A
// blank or absent candidate is skipped, and nullopt comes back when none qualifies.
TEST(ShellStatusItemHelpers, FirstNonBlankTrimsAndSkipsAbsentAndBlankCandidates) {
    // "  " trims to empty and is skipped, so " x " wins and comes back trimmed to "x".
    EXPECT_EQ(firstNonBlank(std::nullopt, std::string("  "), std::string(" x ")), std::optional<std::string>("x"));
    // A newline and a no-break space both count as blank, so nothing qualifies.
    EXPECT_EQ(firstNonBlank(std::string("\n\u00a0"), std::nullopt, std::nullopt), std::nullopt);
    // Only the ends are trimmed: the inner space of "a b" stays, and the later "c" is never
    // reached.
    EXPECT_EQ(firstNonBlank(std::string(" a b "), std::string("c"), std::nullopt), std::optional<std::string>("a b"));
    EXPECT_EQ(firstNonBlank(std::nullopt, std::nullopt, std::nullopt), std::nullopt);
}

// With a symbol name the image is that symbol. The description passes through unchanged, and the
// image is a template.
TEST(ShellStatusItemHelpers, TheImageIsTheNamedSymbolOrTheProductsInitialDrawnAsATemplate) {
    const auto symbol = makeStatusItemImage(std::string("mic.fill"), "Готово к диктовке");
    EXPECT_EQ(symbol.symbolName, std::optional<std::string>("mic.fill"));
    EXPECT_TRUE(symbol.isTemplate);
    EXPECT_EQ(symbol.accessibilityDescription, "Готово к диктовке");

    // Without a symbol a letter is drawn instead. "T" at 16 points, semibold, in an 18 by 18
    // image, still marked as a template.
    const auto letter = makeStatusItemImage(std::nullopt, "Tavrin");
    EXPECT_EQ(letter.symbolName, std::nullopt);
    EXPECT_EQ(letter.letter, "T");
    EXPECT_EQ(letter.pointSize, 16);
    EXPECT_TRUE(letter.semibold);
    EXPECT_EQ(letter.width, 18);
    EXPECT_EQ(letter.height, 18);
    EXPECT_TRUE(letter.isTemplate);
}

// Equality compares every member. Changing only the symbol name, only canReportLastDictation, or
// only the glyph's kind each breaks it.
TEST(ShellStatusItemHelpers, PresentationsAreEqualOnlyWhenEveryPartIs) {
    const TavrinStatusItemPresentation base{TavrinMenuBarGlyph::systemSymbol("mic.fill"), "Готово", "a", true, false};
    auto other = base;
    EXPECT_EQ(base, other);
    other.glyph = TavrinMenuBarGlyph::systemSymbol("mic");
    EXPECT_NE(base, other);
    other = base;
    other.canReportLastDictation = true;
    EXPECT_NE(base, other);
    other = base;
    other.glyph = TavrinMenuBarGlyph::tavrinIdleLetter();
    EXPECT_NE(base, other);
}

// clampedWindowSize prefers the window's screen over the main one and caps the size at its visible
// frame. The minimum is 900 by 700, itself capped by that visible frame. With no screen the
// proposal comes back unchanged.
TEST(ShellSettingsWindowSizeLimit, TheMinimumFollowsTheScreenAndTheVisibleFrameIsTheMaximum) {
    // The frame is 50 points taller than the visible frame. So a result such as 1440 by 850 for a
    // 2000 by 1000 drag shows the visible frame is the one used.
    const auto screenOf = [](double width, double height) {
        return platform::Screen{.frame = {{0, 0}, {width, height + 50}}, .visibleFrame = {{0, 0}, {width, height}}};
    };
    struct Case {
        const char* name;
        std::optional<platform::Screen> window;
        std::optional<platform::Screen> main;
        platform::Size proposed;
        platform::Size expected;
    };
    // Traces: 800x600 on 1440x850 rises to the 900x700 minimum. On an 800x600 screen the minimum
    // shrinks to 800x600, so even a 500x400 drag ends there.
    const Case cases[] = {
        {"small drag on 1440x850", screenOf(1440, 850), std::nullopt, {800, 600}, {900, 700}},
        {"large drag on 1440x850", screenOf(1440, 850), std::nullopt, {2000, 1000}, {1440, 850}},
        {"within bounds", screenOf(1440, 850), std::nullopt, {1000, 800}, {1000, 800}},
        {"800x600 screen, small drag", screenOf(800, 600), std::nullopt, {500, 400}, {800, 600}},
        {"800x600 screen, large drag", screenOf(800, 600), std::nullopt, {2000, 1000}, {800, 600}},
        {"no window screen: the main one", std::nullopt, screenOf(1440, 850), {800, 600}, {900, 700}},
        {"window screen before the main one", screenOf(800, 600), screenOf(1440, 850), {1000, 800}, {800, 600}},
        {"no screen at all", std::nullopt, std::nullopt, {123, 45}, {123, 45}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(clampedWindowSize(c.window, c.main, c.proposed), c.expected);
    }
}

// Only the exact texts "light" and "dark" map to aqua and darkAqua. A missing key, "system",
// "Dark", an unknown word or a non-text value clear the override so the system decides.
TEST(ShellAppearanceAtLaunch, TheStoredModeIsAppliedOnceAndAnythingButLightOrDarkFollowsTheSystem) {
    struct Case {
        const char* name;
        std::optional<platform::PropertyValue> stored;
        std::optional<platform::Appearance> applied;
    };
    const Case cases[] = {
        {"no key", std::nullopt, std::nullopt},
        {"system", platform::PropertyValue("system"), std::nullopt},
        {"light", platform::PropertyValue("light"), platform::Appearance::aqua},
        {"dark", platform::PropertyValue("dark"), platform::Appearance::darkAqua},
        {"other letter case", platform::PropertyValue("Dark"), std::nullopt},
        {"unknown word", platform::PropertyValue("night"), std::nullopt},
        {"not text", platform::PropertyValue(1), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        concurrency::VirtualTime time;
        platform::sim::SimDesktop desktop(time);
        // A non-null starting override lets the nullopt expectations prove the controller clears
        // it rather than leaving it alone.
        desktop.application().setAppearanceOverride(platform::Appearance::aqua); // something to overwrite
        platform::sim::SimPreferencesSuite defaults("defaults");
        if (c.stored) {
            ASSERT_TRUE(defaults.set(kAppearanceModeKey, *c.stored));
        }
        // The controller is given a function that yields the application, so the application is
        // looked up on each call.
        TavrinAppearanceLaunchController controller([&]() -> platform::Application* { return &desktop.application(); });
        controller.applyStoredPreferenceIfNeeded(defaults);
        EXPECT_TRUE(controller.didApplyStoredPreference());
        EXPECT_EQ(desktop.application().appearanceOverride(), c.applied);
    }
}

// While the provider returns null, a call changes nothing and stays unmarked, so the next call
// tries again. Once applied, later calls ignore a changed stored value.
TEST(ShellAppearanceAtLaunch, ALaterCallChangesNothingAndWithoutAnApplicationTheNextCallApplies) {
    concurrency::VirtualTime time;
    platform::sim::SimDesktop desktop(time);
    platform::sim::SimPreferencesSuite defaults("defaults");
    platform::Application* application = nullptr;
    TavrinAppearanceLaunchController controller([&] { return application; });
    ASSERT_TRUE(defaults.set(kAppearanceModeKey, "dark"));
    controller.applyStoredPreferenceIfNeeded(defaults);
    // No application yet, so the one-time application is still pending.
    EXPECT_FALSE(controller.didApplyStoredPreference());

    application = &desktop.application();
    controller.applyStoredPreferenceIfNeeded(defaults);
    EXPECT_EQ(desktop.application().appearanceOverride(), platform::Appearance::darkAqua);
    ASSERT_TRUE(defaults.set(kAppearanceModeKey, "light"));
    controller.applyStoredPreferenceIfNeeded(defaults);
    // Still darkAqua: the stored "light" is ignored after the first successful application.
    EXPECT_EQ(desktop.application().appearanceOverride(), platform::Appearance::darkAqua);
}

// Bundle identifiers without the ".ui" suffix never require sign-in, even with the stored value
// and the Info value both true. For the ".ui" bundle with no auth mode the answer is true even
// with a stored false. With "jwtOnly", a stored boolean decides first, then the Info default. A
// stored text "true" is ignored, and with no Info value the answer is false.
TEST(ShellOnboardingSignIn, OnlyBuildsThatConfigureTheirSignInMayRequireItFirstByTheStoredSwitchThenByInfo) {
    struct Case {
        const char* name;
        const char* bundle;
        std::optional<platform::PropertyValue> mode;
        std::optional<platform::PropertyValue> stored;
        std::optional<platform::PropertyValue> info;
        bool required;
    };
    const Case cases[] = {
        {"email registration build", "com.varnel.dictation", std::nullopt, platform::PropertyValue(true),
         platform::PropertyValue(true), false},
        {"configured build, invalid mode", "com.varnel.dictation.ui", std::nullopt, platform::PropertyValue(false),
         std::nullopt, true},
        {"configured build, stored false wins", "com.varnel.dictation.ui", platform::PropertyValue("jwtOnly"),
         platform::PropertyValue(false), platform::PropertyValue(true), false},
        {"configured build, Info default", "com.varnel.dictation.ui", platform::PropertyValue("jwtOnly"), std::nullopt,
         platform::PropertyValue(true), true},
        {"configured build, stored text ignored", "com.varnel.dictation.ui", platform::PropertyValue("jwtOnly"),
         platform::PropertyValue("true"), std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::sim::SimProcess process;
        process.setBundleIdentifier(std::string(c.bundle));
        // nullopt leaves the Info key absent, as in the "invalid mode" case.
        process.setInfoValue("OVClientAuthMode", c.mode);
        process.setInfoValue(kOnboardingSignInRequiredDefaultKey, c.info);
        platform::sim::SimPreferencesSuite defaults("defaults");
        if (c.stored) {
            ASSERT_TRUE(defaults.set(kOnboardingSignInRequiredKey, *c.stored));
        }
        // Constructed only after the process's bundle identifier and Info values are set.
        BakedClientConfig baked(process);
        EXPECT_EQ(onboardingSignInRequired(baked, defaults, process), c.required);
    }
}

} // namespace
} // namespace orvane
