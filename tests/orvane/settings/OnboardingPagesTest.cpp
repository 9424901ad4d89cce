/*
 * Exercises the onboarding pages one at a time over OnboardingWorld, which provides the scripted
 * session, the simulated defaults, the keyboard and virtual time. Welcome and the hotkey page read
 * the recording mode from the defaults at each call, and the permissions page reads the session's
 * published statuses at each call, so changing a value after a page is built shows at the next
 * call. The hotkey page is made as a shared_ptr and writes picks into a Published the test owns.
 * Its chooser popover and custom-key sheet come and go as objects, and the sheet opens 150 ms
 * after the chooser closes, on virtual time.
 */
#include "tests/orvane/settings/OnboardingFixture.h"

#include "orvane/capture/hotkey/CustomHotkeyStore.h"
#include "orvane/capture/hotkey/RecordingActivationMode.h"

#include <gtest/gtest.h>

#include <chrono>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using onboarding_test::OnboardingWorld;
using enum GlobalHotkeyShortcutPreset;

// ---- Welcome and privacy.

TEST(OnboardingWelcomeStep, TheSentenceFollowsTheStoredRecordingModeAtEachRead) {
    OnboardingWorld world;
    int continues = 0;
    // The step keeps the defaults and reads the recording mode each time modeSentence() is called,
    // so one step serves every case below.
    WelcomeStep welcome(world.defaults, [&] { ++continues; });
    struct Case {
        std::optional<platform::PropertyValue> stored;
        std::string_view sentence;
    };
    // Only the exact string "holdToTalk" selects the hold wording. A different capitalisation, a
    // Boolean, or no stored value all give the tap wording.
    const Case cases[] = {
        {platform::PropertyValue("holdToTalk"),
         "Удерживайте клавишу и говорите — текст появится в текущем приложении."},
        {platform::PropertyValue("tapToggle"), "Нажмите клавишу, говорите — текст появится в текущем приложении."},
        {platform::PropertyValue("HoldToTalk"), "Нажмите клавишу, говорите — текст появится в текущем приложении."},
        {platform::PropertyValue(true), "Нажмите клавишу, говорите — текст появится в текущем приложении."},
        {std::nullopt, "Нажмите клавишу, говорите — текст появится в текущем приложении."},
    };
    for (const auto& c : cases) {
        // Each case overwrites or removes the same key, so every read reflects only that case's
        // value.
        if (c.stored)
            ASSERT_TRUE(world.defaults.set(kRecordingActivationModeKey, *c.stored));
        else
            ASSERT_TRUE(world.defaults.remove(kRecordingActivationModeKey).has_value());
        EXPECT_EQ(welcome.modeSentence(), c.sentence);
    }
    EXPECT_EQ(WelcomeStep::kTitle, "Добро пожаловать в Tavrin");
    EXPECT_EQ(WelcomeStep::kContinueTitle, "Начать");
    welcome.continueTapped();
    EXPECT_EQ(continues, 1);

    // The privacy step shares the counter: one welcome tap plus two privacy taps gives 3. Repeated
    // taps are not guarded.
    PrivacyStep privacy([&] { ++continues; });
    privacy.continueTapped();
    privacy.continueTapped();
    EXPECT_EQ(continues, 3);
    EXPECT_EQ(PrivacyStep::kContinueTitle, "Отлично");
}

// ---- Permissions.

TEST(OnboardingPermissionsStep, RowsHintAndContinueFollowEveryPairOfStatuses) {
    using Mic = MicrophonePermissionStatus;
    using Ax = AccessibilityPermissionStatus;
    // The test covers 4 microphone statuses × 2 accessibility statuses = 8 pairs, each in a fresh
    // world. The statuses are set after the step is built, which shows that rows() reads them at
    // each call. Only `authorized` counts as a granted microphone; notDetermined, denied and
    // restricted do not.
    for (Mic mic : {Mic::notDetermined, Mic::authorized, Mic::denied, Mic::restricted})
        for (Ax ax : {Ax::granted, Ax::denied}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(mic)) + "/" + std::to_string(static_cast<int>(ax)));
            OnboardingWorld world;
            int continues = 0;
            PermissionsStep step(
                world.session.published, world.session, [&](std::string_view line) { world.lines.emplace_back(line); },
                [&] { ++continues; });
            world.session.published.microphonePermissionStatus = mic;
            world.session.published.accessibilityPermissionStatus = ax;
            const bool micGranted = mic == Mic::authorized;
            const bool axGranted = ax == Ax::granted;
            const auto rows = step.rows();
            EXPECT_EQ(rows[0].label, "Микрофон");
            EXPECT_EQ(rows[0].icon, "mic.fill");
            EXPECT_EQ(rows[0].description, "Чтобы Tavrin мог слышать вашу речь.");
            EXPECT_EQ(rows[0].granted, micGranted);
            EXPECT_EQ(rows[1].label, "Универсальный доступ");
            EXPECT_EQ(rows[1].icon, "accessibility");
            EXPECT_EQ(rows[1].description, "Чтобы Tavrin мог вставлять текст в активное приложение.");
            EXPECT_EQ(rows[1].granted, axGranted);
            EXPECT_EQ(step.hint(), micGranted && axGranted
                                       ? std::nullopt
                                       : std::optional<std::string_view>("Для работы Tavrin нужны оба разрешения."));
            EXPECT_EQ(step.isContinueEnabled(), micGranted && axGranted);
            // When continuing is disabled, a tap does nothing, so the counter stays at 0.
            step.continueTapped();
            EXPECT_EQ(continues, micGranted && axGranted ? 1 : 0);
        }
}

TEST(OnboardingPermissionsStep, EachRequestWritesOneLineAndAsksTheSessionOnceWithoutGuardingRepeats) {
    OnboardingWorld world;
    PermissionsStep step(
        world.session.published, world.session, [&](std::string_view line) { world.lines.emplace_back(line); }, [] {});
    // The rows are taken once, and their actions still reach the session. Each tap writes one
    // trace line and makes one request, with no deduplication of repeats.
    auto rows = step.rows();
    rows[0].action();
    EXPECT_EQ(world.session.microphoneRequests, 1);
    EXPECT_EQ(world.session.accessibilityRequests, 0);
    rows[1].action();
    rows[1].action();
    EXPECT_EQ(world.session.microphoneRequests, 1);
    EXPECT_EQ(world.session.accessibilityRequests, 2);
    EXPECT_EQ(world.lines, (std::vector<std::string>{"onboarding: request microphone tapped",
                                                     "onboarding: request accessibility tapped",
                                                     "onboarding: request accessibility tapped"}));
    // A permission revoked while shown turns its row back and disables continuing.
    world.grant(true, true);
    EXPECT_TRUE(step.isContinueEnabled());
    world.grant(true, false);
    EXPECT_FALSE(step.rows()[1].granted);
    EXPECT_FALSE(step.isContinueEnabled());
}

// ---- Hotkey.

class OnboardingHotkeyStepTest : public ::testing::Test {
protected:
    // The step comes back as a shared_ptr, and the last test relies on that by dropping it while a
    // timer is pending. Picks go into `selected`, which the step reads on each call.
    std::shared_ptr<HotkeyPickStep> make() {
        return HotkeyPickStep::make({.defaults = world.defaults,
                                     .main = world.time.main(),
                                     .keyboard = world.desktop.keyboard(),
                                     .logger = platform::Logger(world.desktop.log(), "com.varnel.dictation", "test")},
                                    selected, [this] { ++continues; });
    }

    OnboardingWorld world;
    concurrency::Published<GlobalHotkeyShortcutPreset> selected{rightOption};
    int continues = 0;
};

TEST_F(OnboardingHotkeyStepTest, RecommendationAndContinueFollowTheChoice) {
    auto step = make();
    struct Case {
        GlobalHotkeyShortcutPreset preset;
        std::string text;
        std::string_view bold;
        bool enabled;
    };
    // Only rightOption gets the tailored recommendation with a bold fragment. noHotkey disables
    // continuing and shows a prompt, and every other preset shares one generic sentence with no
    // bold part.
    const std::vector<Case> cases = {
        {rightOption, "Рекомендуем правый Option (⌥) — справа от пробела. Клавишу можно изменить позже в Настройках.",
         "правый", true},
        {noHotkey, "Выберите клавишу, чтобы продолжить.", "", false},
        {fn, "Эта клавиша будет запускать диктовку. Её можно изменить позже в Настройках.", "", true},
        {leftOption, "Эта клавиша будет запускать диктовку. Её можно изменить позже в Настройках.", "", true},
        {custom, "Эта клавиша будет запускать диктовку. Её можно изменить позже в Настройках.", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.preset)));
        selected = c.preset;
        EXPECT_EQ(step->recommendationText().text(), c.text);
        EXPECT_EQ(step->recommendationText().bold, c.bold);
        EXPECT_EQ(step->isContinueEnabled(), c.enabled);
        const int before = continues;
        step->continueTapped();
        EXPECT_EQ(continues, before + (c.enabled ? 1 : 0));
    }
    selected = noHotkey;
    // For noHotkey, the pill shows placeholder text rather than key caps.
    EXPECT_EQ(step->pill().noHotkeyText(), std::optional<std::string_view>("Не выбрано"));
}

TEST_F(OnboardingHotkeyStepTest, TheModeSentenceChangesOnlyWithHoldToTalk) {
    auto step = make();
    EXPECT_EQ(step->modeSentence(), "Нажмите один раз, чтобы начать, и ещё раз, чтобы остановить.");
    ASSERT_TRUE(world.defaults.set(kRecordingActivationModeKey, platform::PropertyValue("holdToTalk")));
    EXPECT_EQ(step->modeSentence(), "Удерживайте клавишу во время записи и отпустите для остановки.");
    ASSERT_TRUE(world.defaults.set(kRecordingActivationModeKey, platform::PropertyValue("other")));
    EXPECT_EQ(step->modeSentence(), "Нажмите один раз, чтобы начать, и ещё раз, чтобы остановить.");
}

// The chooser lists seven presets, then an untitled separator, then the custom row. The check mark
// sits on index 4, the starting rightOption. Picking Fn (index 0) writes the selection and
// destroys the popover.
TEST_F(OnboardingHotkeyStepTest, ThePillOpensTheChooserOfSevenPresetsAndCustomAndAPickClosesIt) {
    auto step = make();
    EXPECT_FALSE(step->showPicker().get());
    EXPECT_EQ(step->popover(), nullptr);
    step->pill().click();
    ASSERT_TRUE(step->showPicker().get());
    ASSERT_NE(step->popover(), nullptr);
    std::vector<std::string> titles;
    for (const auto& item : step->popover()->items().get())
        titles.push_back((item.row.active ? "✓" : "") + item.row.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Fn", "⌘ слева", "⌘ справа", "⌥ слева", "✓⌥ справа",
                                                "Правый Control (⌃)", "Правый Shift (⇧)", "", "Своя…"}));
    step->popover()->click(0); // Fn
    EXPECT_EQ(selected.get(), fn);
    EXPECT_FALSE(step->showPicker().get());
    EXPECT_EQ(step->popover(), nullptr);
    // Toggling twice, and a click outside, close it too.
    step->togglePicker();
    step->togglePicker();
    EXPECT_FALSE(step->showPicker().get());
    step->togglePicker();
    step->dismissPicker();
    EXPECT_FALSE(step->showPicker().get());
    EXPECT_EQ(selected.get(), fn);
}

TEST_F(OnboardingHotkeyStepTest, TheCustomRowOpensTheSheetAHundredAndFiftyMillisecondsAfterClosingTheChooser) {
    auto step = make();
    step->togglePicker();
    // The custom row is the last item, index 8 given the nine items listed above.
    const std::size_t customRow = step->popover()->items().get().size() - 1;
    // The chooser closes at once, but the sheet appears only after exactly 150 ms: not yet at 149
    // ms, and shown at 150 ms. It starts monitoring the keyboard with nothing captured, and the
    // selection stays rightOption until a confirm.
    step->popover()->click(customRow);
    EXPECT_FALSE(step->showPicker().get());
    EXPECT_FALSE(step->showCustomSheet().get());
    world.time.advance(149ms);
    EXPECT_FALSE(step->showCustomSheet().get());
    world.time.advance(1ms);
    ASSERT_TRUE(step->showCustomSheet().get());
    ASSERT_NE(step->customSheet(), nullptr);
    EXPECT_TRUE(step->customSheet()->isMonitoring());
    EXPECT_EQ(step->customSheet()->captured().get(), std::nullopt);
    EXPECT_EQ(selected.get(), rightOption);
}

TEST_F(OnboardingHotkeyStepTest, ConfirmStoresTheThreeKeysAndSelectsCustomCancelKeepsBoth) {
    auto step = make();
    const CustomHotkeyStore::Captured earlier{.keyCode = 3, .carbonModifiers = 0x100, .keyLabel = "F"};
    // A previous custom key is stored first, so cancel can be shown to leave it untouched.
    ASSERT_TRUE(CustomHotkeyStore::save(earlier, world.defaults).has_value());

    step->presentCustomSheet();
    // Cancel destroys the sheet and removes its local keyboard monitor, which brings the count
    // back to 0.
    step->customSheet()->cancel();
    EXPECT_FALSE(step->showCustomSheet().get());
    EXPECT_EQ(step->customSheet(), nullptr);
    EXPECT_EQ(selected.get(), rightOption);
    EXPECT_EQ(CustomHotkeyStore::load(world.defaults), earlier);
    EXPECT_EQ(world.desktop.keyboard().localMonitorCount(), 0u);

    step->presentCustomSheet();
    // Control-Option-K.
    world.desktop.keyboard().userTypes(
        platform::KeyEvent{.type = platform::KeyEventType::keyDown,
                           .keyCode = 40,
                           .modifierFlags = platform::modifier_flag::control | platform::modifier_flag::option,
                           .charactersIgnoringModifiers = "k"});
    // The key event is handled on the main executor, so it is drained before the sheet is checked
    // for a capture.
    world.time.runUntilIdle();
    ASSERT_TRUE(step->customSheet()->isConfirmEnabled());
    // Confirm writes the three custom-key entries and selects custom. Control and option are
    // stored as 0x1000 | 0x800, key code 40 as typed, and the label as uppercase "K" from the
    // typed "k". The pill then shows its key caps from those stored values.
    step->customSheet()->confirm();
    EXPECT_FALSE(step->showCustomSheet().get());
    EXPECT_EQ(selected.get(), custom);
    EXPECT_EQ(world.defaults.integer(CustomHotkeyStore::kKeyCodeKey), 40);
    EXPECT_EQ(world.defaults.integer(CustomHotkeyStore::kModifiersKey), 0x1000 | 0x800);
    EXPECT_EQ(world.defaults.string(CustomHotkeyStore::kKeyLabelKey), "K");
    EXPECT_EQ(step->pill().keyCaps(), (std::vector<std::string>{"⌃", "⌥", "K"}));
}

// pickCustom schedules the sheet, and the step is dropped before the 150 ms delay runs out.
// Advancing past the delay then installs no keyboard monitor.
TEST_F(OnboardingHotkeyStepTest, ThePendingSheetDoesNothingOnceThePageIsGone) {
    auto step = make();
    step->pickCustom();
    step.reset();
    world.time.advance(200ms);
    EXPECT_EQ(world.desktop.keyboard().localMonitorCount(), 0u);
}

} // namespace
} // namespace orvane
