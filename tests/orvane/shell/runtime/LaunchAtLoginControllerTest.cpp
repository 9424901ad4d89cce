#include "orvane/settings/LaunchAtLoginController.h"

#include "concurrency/VirtualTime.h"
#include "orvane/shell/runtime/SystemLaunchAtLoginService.h"
#include "platform/sim/SimDesktop.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using platform::LoginItems;
using platform::sim::SimLoginItemOutcome;

constexpr const char* kRegisterRefusal = "Operation not permitted";

class LaunchAtLoginControllerTest : public ::testing::Test {
protected:
    LaunchAtLoginController& controllerWith(std::int64_t status) {
        loginItems().setStatus(status);
        controller_.emplace(std::make_unique<SystemLaunchAtLoginService>(desktop_.loginItems()));
        return *controller_;
    }
    platform::sim::SimLoginItems& loginItems() { return desktop_.loginItems(); }
    static platform::LoginItemError refusal() { return platform::LoginItemError(1, kRegisterRefusal); }

    concurrency::VirtualTime time_;
    platform::sim::SimDesktop desktop_{time_};
    std::optional<LaunchAtLoginController> controller_;
};

TEST_F(LaunchAtLoginControllerTest, RawStatusesMapToTheKnownFourAndUnknown) {
    const std::pair<std::int64_t, LaunchAtLoginStatus> cases[] = {
        {0, LaunchAtLoginStatus::notRegistered},    {1, LaunchAtLoginStatus::enabled},
        {2, LaunchAtLoginStatus::requiresApproval}, {3, LaunchAtLoginStatus::notFound},
        {4, LaunchAtLoginStatus::unknown},          {-1, LaunchAtLoginStatus::unknown}};
    for (const auto& [raw, status] : cases)
        EXPECT_EQ(launchAtLoginStatusFromRaw(raw), status) << raw;
}

TEST_F(LaunchAtLoginControllerTest, TheSwitchShowsOnWhileEnabledOrAwaitingApproval) {
    const std::pair<std::int64_t, bool> cases[] = {{LoginItems::kNotRegistered, false},
                                                   {LoginItems::kEnabled, true},
                                                   {LoginItems::kRequiresApproval, true},
                                                   {LoginItems::kNotFound, false},
                                                   {9, false}};
    for (const auto& [raw, enabled] : cases)
        EXPECT_EQ(controllerWith(raw).isEnabled(), enabled) << raw;
}

TEST_F(LaunchAtLoginControllerTest, EnablingRegistersAndSucceedsWithoutOpeningTheSettings) {
    auto& controller = controllerWith(LoginItems::kNotRegistered);
    std::vector<bool> changing;
    auto watch = controller.isChanging.onDidChange([&](bool value) { changing.push_back(value); });

    controller.setEnabled(true);

    EXPECT_EQ(*controller.status, LaunchAtLoginStatus::enabled);
    EXPECT_EQ(*controller.errorMessage, std::nullopt);
    EXPECT_EQ(loginItems().registerCalls(), 1);
    EXPECT_EQ(loginItems().settingsOpened(), 0);
    EXPECT_EQ(changing, (std::vector<bool>{true, false}));
}

TEST_F(LaunchAtLoginControllerTest, EnablingThatNeedsApprovalOpensTheSettingsWithoutAMessage) {
    auto& controller = controllerWith(LoginItems::kNotFound);
    loginItems().scriptRegister({.statusAfter = LoginItems::kRequiresApproval, .error = refusal()});

    controller.setEnabled(true);

    EXPECT_EQ(*controller.status, LaunchAtLoginStatus::requiresApproval);
    EXPECT_EQ(*controller.errorMessage, std::nullopt); // the wanted state came about, the error does not count
    EXPECT_EQ(loginItems().settingsOpened(), 1);
}

TEST_F(LaunchAtLoginControllerTest, EnablingWhileAwaitingApprovalOnlyOpensTheSettingsAgain) {
    auto& controller = controllerWith(LoginItems::kRequiresApproval);
    controller.setEnabled(true);
    EXPECT_EQ(loginItems().registerCalls(), 0);
    EXPECT_EQ(loginItems().settingsOpened(), 1);
    EXPECT_EQ(*controller.errorMessage, std::nullopt);
}

TEST_F(LaunchAtLoginControllerTest, AFailedChangeExplainsItselfWithTheSystemsReasonOrOurOwnSentence) {
    const struct {
        const char* why;
        bool enabling;
        std::int64_t before;
        SimLoginItemOutcome outcome;
        std::string message;
    } cases[] = {
        {"register refused", true, LoginItems::kNotRegistered, {.error = refusal()}, kRegisterRefusal},
        {"register silently ignored",
         true,
         LoginItems::kNotRegistered,
         {.statusAfter = LoginItems::kNotRegistered},
         "Не удалось зарегистрировать Tavrin. Tavrin осталась незарегистрированной."},
        {"register found nothing",
         true,
         LoginItems::kNotFound,
         {.statusAfter = LoginItems::kNotFound},
         "Не удалось зарегистрировать Tavrin. Linux не создал запись автозапуска для Tavrin."},
        {"register answered a new status",
         true,
         LoginItems::kNotRegistered,
         {.statusAfter = 7},
         "Не удалось зарегистрировать Tavrin. Linux вернул неизвестный статус автозапуска."},
        {"unregister refused", false, LoginItems::kEnabled, {.error = refusal()}, kRegisterRefusal},
        {"unregister ignored",
         false,
         LoginItems::kEnabled,
         {.statusAfter = LoginItems::kEnabled},
         "Не удалось отключить автозапуск для Tavrin. Linux по-прежнему считает автозапуск включённым."},
        {"unregister still pending",
         false,
         LoginItems::kRequiresApproval,
         {.statusAfter = LoginItems::kRequiresApproval},
         "Не удалось отключить автозапуск для Tavrin. Регистрация по-прежнему ожидает разрешения в Login Items."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto& controller = controllerWith(c.before);
        if (c.enabling)
            loginItems().scriptRegister(c.outcome);
        else
            loginItems().scriptUnregister(c.outcome);

        controller.setEnabled(c.enabling);

        EXPECT_EQ(*controller.errorMessage, c.message);
        EXPECT_FALSE(*controller.isChanging);
    }
}

TEST_F(LaunchAtLoginControllerTest, DisablingCallsUnregisterOnlyWhenSomethingIsRegistered) {
    {
        auto& controller = controllerWith(LoginItems::kRequiresApproval);
        loginItems().scriptUnregister({.statusAfter = LoginItems::kNotFound});
        controller.setEnabled(false);
        EXPECT_EQ(loginItems().unregisterCalls(), 1);
        EXPECT_EQ(*controller.errorMessage, std::nullopt);
    }
    auto& controller = controllerWith(LoginItems::kNotRegistered);
    controller.setEnabled(false);
    EXPECT_EQ(loginItems().unregisterCalls(), 1);
    EXPECT_EQ(*controller.errorMessage, std::nullopt);
    EXPECT_EQ(*controller.status, LaunchAtLoginStatus::notRegistered);
}

TEST_F(LaunchAtLoginControllerTest, NothingChangesWhileTheStatusIsUnknownOrAChangeIsRunning) {
    auto& unknown = controllerWith(5);
    unknown.setEnabled(true);
    EXPECT_EQ(loginItems().registerCalls(), 0);
    EXPECT_EQ(*unknown.errorMessage, std::nullopt);

    auto& busy = controllerWith(LoginItems::kNotRegistered);
    auto reenter = busy.isChanging.onDidChange([&](bool changing) {
        if (changing)
            busy.setEnabled(true); // a second toggle arriving while the first is publishing
    });
    busy.setEnabled(true);
    EXPECT_EQ(loginItems().registerCalls(), 1);
}

TEST_F(LaunchAtLoginControllerTest, ARefreshClearsTheMessageOnlyWhenAskedAndTheStatusChanged) {
    auto& controller = controllerWith(LoginItems::kNotRegistered);
    loginItems().scriptRegister({.statusAfter = LoginItems::kNotRegistered});
    controller.setEnabled(true);
    ASSERT_TRUE(controller.errorMessage->has_value());

    controller.refresh(true); // same status
    EXPECT_TRUE(controller.errorMessage->has_value());
    loginItems().setStatus(LoginItems::kEnabled);
    controller.refresh(false);
    EXPECT_TRUE(controller.errorMessage->has_value());
    EXPECT_EQ(*controller.status, LaunchAtLoginStatus::enabled);
    loginItems().setStatus(LoginItems::kRequiresApproval);
    controller.refresh(true);
    EXPECT_EQ(*controller.errorMessage, std::nullopt);
}

TEST_F(LaunchAtLoginControllerTest, OnLinuxEnablingShowsWhyLoginItemsAreUnavailable) {
    // The Linux port reports "not found" and refuses registration; the controller shows the system's reason.
    auto& controller = controllerWith(LoginItems::kNotFound);
    loginItems().scriptRegister({.error = platform::LoginItemError(1, "Автозапуск недоступен.")});
    controller.setEnabled(true);
    EXPECT_EQ(*controller.errorMessage, "Автозапуск недоступен.");
    EXPECT_FALSE(controller.isEnabled());
    controller.openLoginItemsSettings();
    EXPECT_EQ(loginItems().settingsOpened(), 1);
}

} // namespace
} // namespace orvane
