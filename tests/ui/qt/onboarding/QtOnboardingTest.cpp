/*
 * These tests drive the onboarding view in a Qt window of the desktop host. Its model is made at a
 * chosen step by the headless onboarding world, whose scripted session counts permission requests
 * and hotkey selections. Each test calls open() first, because item, click, text and shown all
 * look things up in the window that open() makes. Results are read back from the model's step and
 * preset, the session's counters, the onboarding world's log lines and finish count, and the
 * properties of the rendered items.
 */
#include "tests/ui/qt/host/QtDesktopWorld.h"

#include "tests/orvane/settings/OnboardingFixture.h"

#include <gtest/gtest.h>

namespace orvane::ui::testing {
namespace {

// The onboarding window of the host, its model over the headless onboarding's scripted session; clicks go through
// Qt to the model.
class QtOnboardingTest : public ::testing::Test {
protected:
    void open(OnboardingStep step) {
        // The shared_ptr takes ownership of the pointer that makeView returns, and the window
        // shares it as its view model.
        model = std::shared_ptr<TavrinOnboardingView>(onboarding.makeView(step));
        window = world.desktop.windows().makeWindow(
            {.title = "Tavrin", .contentSize = {440, 520}, .backgroundToken = "windowBackgroundNSColor"},
            {.viewName = std::string(kOnboardingViewName), .viewModel = model});
        world.desktop.windows().makeKeyAndOrderFront(window);
        qt = world.desktop.windows().qtWindow(window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(qt));
    }
    QQuickItem* item(const char* name) { return world.item(window, name); }
    void click(const char* name) {
        QQuickItem* target = item(name);
        ASSERT_NE(target, nullptr) << name;
        ASSERT_TRUE(QtDesktopWorld::clickCentre(qt, *target));
    }
    std::string text(const char* name) {
        QQuickItem* target = item(name);
        // A missing item yields "(none)", so a lookup failure shows up as a readable mismatch
        // instead of a null dereference.
        return target ? target->property("text").toString().toStdString() : std::string("(none)");
    }
    bool shown(const char* name) {
        // An item counts as shown only if it and every ancestor are visible. A missing item skips
        // the loop, and the final check then returns false.
        for (QQuickItem* target = item(name); target; target = target->parentItem())
            if (!target->isVisible())
                return false;
        return item(name) != nullptr;
    }

    onboarding_test::OnboardingWorld onboarding;
    // Declared after onboarding, so the window world is destroyed before the model source it
    // displays.
    QtDesktopWorld world;
    std::shared_ptr<TavrinOnboardingView> model;
    platform::WindowID window{};
    QQuickWindow* qt = nullptr;
};

TEST_F(QtOnboardingTest, TheWelcomeAndPrivacyButtonsAndBackMoveThroughThePages) {
    open(OnboardingStep::welcome);
    // The first log line records the step and both permissions off at the moment the view
    // appeared.
    EXPECT_EQ(onboarding.lines.front(), "onboarding: view appeared step=welcome mic=false ax=false");
    EXPECT_TRUE(shown("onboardingWelcomeStep"));
    // The welcome page has no Back button.
    EXPECT_FALSE(shown("onboardingBack"));
    click("onboardingWelcomeContinue");
    EXPECT_EQ(model->currentStep(), OnboardingStep::privacy);
    EXPECT_TRUE(shown("onboardingPrivacyStep"));
    EXPECT_FALSE(shown("onboardingWelcomeStep"));
    // The Back label is checked once the privacy page has replaced the welcome page.
    EXPECT_EQ(text("onboardingBackLabel"), "Назад");
    click("onboardingBack");
    EXPECT_EQ(model->currentStep(), OnboardingStep::welcome);
}

TEST_F(QtOnboardingTest, PermissionRowsFollowTheSessionAndTheirButtonsAskIt) {
    open(OnboardingStep::permissions);
    EXPECT_TRUE(shown("onboardingMicrophoneRowRequest"));
    EXPECT_EQ(text("onboardingPermissionsHint"), "Для работы Tavrin нужны оба разрешения.");
    click("onboardingMicrophoneRowRequest");
    EXPECT_EQ(onboarding.session.microphoneRequests, 1);
    click("onboardingPermissionsContinue"); // disabled
    // The step staying on permissions shows that the disabled Continue ignored the click.
    EXPECT_EQ(model->currentStep(), OnboardingStep::permissions);
    // Granting both permissions in the session updates the open rows without reopening the window.
    onboarding.grant(true, true);
    EXPECT_FALSE(shown("onboardingMicrophoneRowRequest"));
    EXPECT_EQ(text("onboardingMicrophoneRowGrantedText"), "Разрешено");
    EXPECT_FALSE(shown("onboardingPermissionsHint"));
    click("onboardingPermissionsContinue");
    EXPECT_EQ(model->currentStep(), OnboardingStep::hotkey);
}

TEST_F(QtOnboardingTest, ThePillOpensTheChooserARowPicksAndContinueFinishes) {
    open(OnboardingStep::hotkey);
    // The chooser starts closed and opens only from the pill.
    EXPECT_FALSE(shown("onboardingHotkeyPopover"));
    click("onboardingHotkeyPill");
    ASSERT_TRUE(shown("onboardingHotkeyPopover"));
    EXPECT_EQ(text("onboardingHotkeyPopoverItem0Title"), "Fn");
    click("onboardingHotkeyPopoverItem0");
    EXPECT_EQ(model->selectedPreset(), GlobalHotkeyShortcutPreset::fn);
    // Picking a row both sets the preset and closes the popover.
    EXPECT_FALSE(shown("onboardingHotkeyPopover"));
    // The pill's first key cap reflects the newly chosen preset.
    EXPECT_EQ(item("onboardingHotkeyPillCap0")->property("label").toString(), QStringLiteral("fn"));
    click("onboardingHotkeyContinue");
    EXPECT_EQ(onboarding.finishes, 1);
    // The session records exactly one selection, the one made in the popover.
    EXPECT_EQ(onboarding.session.selections, std::vector<GlobalHotkeyShortcutPreset>{GlobalHotkeyShortcutPreset::fn});
}

} // namespace
} // namespace orvane::ui::testing
