/*
 * Drives the launch-at-login controller over two stores: a simulated login item store with
 * scripted statuses and register or unregister outcomes, and the Linux autostart-folder
 * implementation writing real entries under a temporary configuration folder. Each controller
 * wraps its store in a SystemLaunchAtLoginService. setEnabled publishes isChanging as true and
 * then false around one change, leaving status and errorMessage to be read afterwards. Assertions
 * check those values together with the store's call and settings-opening counters. The store's
 * counters live as long as the fixture, across controller rebuilds.
 */
#include "orvane/settings/LaunchAtLoginController.h"

#include "concurrency/VirtualTime.h"
#include "orvane/shell/runtime/SystemLaunchAtLoginService.h"
#include "platform/linux/desktop/AutostartLoginItems.h"
#include "platform/sim/SimDesktop.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using platform::LoginItems;
using platform::sim::SimLoginItemOutcome;

// The reason carried by a scripted refusal. Refused changes expect this exact text as the message,
// which shows the system's own reason is passed through instead of a sentence of the controller's.
constexpr const char* kRegisterRefusal = "Operation not permitted";

class LaunchAtLoginControllerTest : public ::testing::Test {
protected:
    // Sets the raw status first, then builds a fresh controller; emplace destroys any previous
    // one. This lets a loop rebuild per case on the same simulated store.
    LaunchAtLoginController& controllerWith(std::int64_t status) {
        loginItems().setStatus(status);
        controller_.emplace(std::make_unique<SystemLaunchAtLoginService>(desktop_.loginItems()));
        return *controller_;
    }
    platform::sim::SimLoginItems& loginItems() { return desktop_.loginItems(); }
    // A login item error with code 1 and the refusal text above.
    static platform::LoginItemError refusal() { return platform::LoginItemError(1, kRegisterRefusal); }

    concurrency::VirtualTime time_;
    platform::sim::SimDesktop desktop_{time_};
    std::optional<LaunchAtLoginController> controller_;
};

// Only raw values 0 to 3 have names. Anything else, including 4 and negative values, is unknown.
TEST_F(LaunchAtLoginControllerTest, RawStatusesMapToTheKnownFourAndUnknown) {
    const std::pair<std::int64_t, LaunchAtLoginStatus> cases[] = {
        {0, LaunchAtLoginStatus::notRegistered},    {1, LaunchAtLoginStatus::enabled},
        {2, LaunchAtLoginStatus::requiresApproval}, {3, LaunchAtLoginStatus::notFound},
        {4, LaunchAtLoginStatus::unknown},          {-1, LaunchAtLoginStatus::unknown}};
    for (const auto& [raw, status] : cases)
        EXPECT_EQ(launchAtLoginStatusFromRaw(raw), status) << raw;
}

// The switch shows what happens at the next login: an item awaiting approval starts nothing.
TEST_F(LaunchAtLoginControllerTest, TheSwitchShowsOnOnlyWhileEnabled) {
    // The raw value 9 is outside the known four and reads as off.
    const std::pair<std::int64_t, bool> cases[] = {{LoginItems::kNotRegistered, false},
                                                   {LoginItems::kEnabled, true},
                                                   {LoginItems::kRequiresApproval, false},
                                                   {LoginItems::kNotFound, false},
                                                   {9, false}};
    for (const auto& [raw, enabled] : cases)
        EXPECT_EQ(controllerWith(raw).isEnabled(), enabled) << raw;
}

TEST_F(LaunchAtLoginControllerTest, EnablingRegistersAndSucceedsWithoutOpeningTheSettings) {
    auto& controller = controllerWith(LoginItems::kNotRegistered);
    std::vector<bool> changing;
    // Collects every isChanging value published while setEnabled runs.
    auto watch = controller.isChanging.onDidChange([&](bool value) { changing.push_back(value); });

    controller.setEnabled(true);

    EXPECT_EQ(*controller.status, LaunchAtLoginStatus::enabled);
    EXPECT_EQ(*controller.errorMessage, std::nullopt);
    EXPECT_EQ(loginItems().registerCalls(), 1);
    EXPECT_EQ(loginItems().settingsOpened(), 0);
    // Exactly one true and one false shows a single change bracketed once.
    EXPECT_EQ(changing, (std::vector<bool>{true, false}));
}

// Registering lands on requiresApproval. The controller then opens the settings once so the user
// can approve, and the scripted error is not shown.
TEST_F(LaunchAtLoginControllerTest, EnablingThatNeedsApprovalOpensTheSettingsWithoutAMessage) {
    auto& controller = controllerWith(LoginItems::kNotFound);
    loginItems().scriptRegister({.statusAfter = LoginItems::kRequiresApproval, .error = refusal()});

    controller.setEnabled(true);

    EXPECT_EQ(*controller.status, LaunchAtLoginStatus::requiresApproval);
    EXPECT_EQ(*controller.errorMessage, std::nullopt); // the wanted state came about, the error does not count
    EXPECT_EQ(loginItems().settingsOpened(), 1);
}

// The item already awaits approval, so no register call is made; the settings are opened instead.
TEST_F(LaunchAtLoginControllerTest, EnablingWhileAwaitingApprovalOnlyOpensTheSettingsAgain) {
    auto& controller = controllerWith(LoginItems::kRequiresApproval);
    controller.setEnabled(true);
    EXPECT_EQ(loginItems().registerCalls(), 0);
    EXPECT_EQ(loginItems().settingsOpened(), 1);
    EXPECT_EQ(*controller.errorMessage, std::nullopt);
}

// Refused changes show the system's reason verbatim. Changes that leave the status unchanged or
// unexpected show a controller sentence chosen by direction and resulting status. For example,
// register answering raw 7 maps to unknown and gets the unknown-status sentence.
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
        // isChanging is back to false even after a failed change.
        EXPECT_FALSE(*controller.isChanging);
    }
}

// Only an enabled item is unregistered. In the loop below the counter stays at the 1 from this
// first block, so the scripted refusal is never reached and no message appears.
TEST_F(LaunchAtLoginControllerTest, DisablingCallsUnregisterOnlyWhenSomethingStartsAtLogin) {
    {
        auto& controller = controllerWith(LoginItems::kEnabled);
        loginItems().scriptUnregister({.statusAfter = LoginItems::kNotFound});
        controller.setEnabled(false);
        EXPECT_EQ(loginItems().unregisterCalls(), 1);
        EXPECT_EQ(*controller.errorMessage, std::nullopt);
    }
    // Nothing starts at login while the item waits for approval (or is not there): already off, nothing to remove.
    for (const std::int64_t off : {LoginItems::kNotRegistered, LoginItems::kRequiresApproval}) {
        auto& controller = controllerWith(off);
        loginItems().scriptUnregister({.error = refusal()}); // what removing the user's own entry would answer
        controller.setEnabled(false);
        // The counter is cumulative over the fixture. A value of 1 therefore means no call beyond
        // the enabled block's.
        EXPECT_EQ(loginItems().unregisterCalls(), 1) << off;
        EXPECT_EQ(*controller.errorMessage, std::nullopt) << off;
        EXPECT_EQ(*controller.status, launchAtLoginStatusFromRaw(off));
        EXPECT_FALSE(controller.isEnabled());
    }
}

// For both directions and all five statuses, no failure text may contain any of the listed foreign
// platform or product names. One disabling text is then pinned exactly.
TEST_F(LaunchAtLoginControllerTest, TheFailureTextsNameLinuxAndTavrinOnly) {
    using enum LaunchAtLoginStatus;
    for (const bool enabling : {true, false}) {
        for (const auto status : {notRegistered, enabled, requiresApproval, notFound, unknown}) {
            const auto text = LaunchAtLoginController::failureMessage(enabling, status);
            for (const char* foreign : {"macOS", "Login Items", "System Settings", "Orvane"})
                EXPECT_EQ(text.find(foreign), std::string::npos) << text;
        }
    }
    EXPECT_EQ(LaunchAtLoginController::failureMessage(false, requiresApproval),
              "Не удалось отключить автозапуск для Tavrin. Автозапуск Tavrin по-прежнему выключен в настройках "
              "автозапуска Linux.");
}

// With raw status 5, which maps to unknown, setEnabled neither registers nor sets a message.
TEST_F(LaunchAtLoginControllerTest, NothingChangesWhileTheStatusIsUnknownOrAChangeIsRunning) {
    auto& unknown = controllerWith(5);
    unknown.setEnabled(true);
    EXPECT_EQ(loginItems().registerCalls(), 0);
    EXPECT_EQ(*unknown.errorMessage, std::nullopt);

    auto& busy = controllerWith(LoginItems::kNotRegistered);
    // Calls setEnabled again as soon as isChanging publishes true. A single register call proves
    // the nested call is ignored while a change runs.
    auto reenter = busy.isChanging.onDidChange([&](bool changing) {
        if (changing)
            busy.setEnabled(true); // a second toggle arriving while the first is publishing
    });
    busy.setEnabled(true);
    EXPECT_EQ(loginItems().registerCalls(), 1);
}

// refresh updates the status either way, but clears the message only when its argument is true and
// the status actually changed. A refresh with true and the same status keeps it; false with a new
// status keeps it; true with a new status clears it.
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

// On Linux the switch acts on the desktop's autostart folder (a configuration folder of the test's own).
class LaunchAtLoginOnAutostartTest : public ::testing::Test {
protected:
    // Creates the program as a small shell script with owner read, write and execute permission
    // before any entry is written. The first test expects the entry's TryExec line to carry this
    // path.
    LaunchAtLoginOnAutostartTest() {
        testsupport::writeFile(program_, "#!/bin/sh\n");
        std::filesystem::permissions(program_, std::filesystem::perms::owner_all);
    }

    // The controller is built on first use, so a test can arrange folders and entries before
    // calling it.
    LaunchAtLoginController& controller() {
        if (!controller_) {
            controller_.emplace(std::make_unique<SystemLaunchAtLoginService>(items_));
        }
        return *controller_;
    }
    // The user's entry sits in the autostart folder under the test's configuration home and is
    // named after the desktop id.
    std::filesystem::path entry() const {
        return directory_.path() / "config" / "autostart" / "com.varnel.dictation.dev.desktop";
    }

    testsupport::TemporaryDirectory directory_;
    std::filesystem::path program_ = directory_.path() / "orvane";
    std::vector<std::filesystem::path> shown_;
    // The system-wide configuration folder lies inside the temporary folder too. showFolder
    // records each folder it is asked to show instead of opening anything, so shown_ counts
    // settings openings.
    platform::linux_host::AutostartLoginItems items_{
        {.desktopId = "com.varnel.dictation.dev",
         .applicationName = "Tavrin",
         .executable = program_,
         .configHome = directory_.path() / "config",
         .configDirs = {directory_.path() / "system"},
         .showFolder = [this](const std::filesystem::path& folder) { shown_.push_back(folder); }}};
    std::optional<LaunchAtLoginController> controller_;
};

// Enabling writes an entry naming the program, and disabling removes it. Neither direction shows
// the folder.
TEST_F(LaunchAtLoginOnAutostartTest, TheSwitchWritesAndRemovesTheAutostartEntry) {
    EXPECT_EQ(*controller().status, LaunchAtLoginStatus::notRegistered);
    controller().setEnabled(true);
    EXPECT_EQ(*controller().status, LaunchAtLoginStatus::enabled);
    EXPECT_EQ(*controller().errorMessage, std::nullopt);
    EXPECT_NE(testsupport::readFile(entry()).find("TryExec=" + program_.string() + "\n"), std::string::npos);
    controller().setEnabled(false);
    EXPECT_EQ(*controller().status, LaunchAtLoginStatus::notRegistered);
    EXPECT_FALSE(std::filesystem::exists(entry()));
    EXPECT_TRUE(shown_.empty());
}

// The autostart folder is a symbolic link to another folder. Registration is refused with a
// message mentioning the symbolic link, the status stays notRegistered, and the link target stays
// empty.
TEST_F(LaunchAtLoginOnAutostartTest, ARefusedRegistrationShowsItsReasonAndWritesNothing) {
    std::filesystem::create_directories(directory_.path() / "config");
    std::filesystem::create_directories(directory_.path() / "elsewhere");
    std::filesystem::create_directory_symlink(directory_.path() / "elsewhere",
                                              directory_.path() / "config" / "autostart");
    controller().setEnabled(true);
    ASSERT_TRUE(controller().errorMessage->has_value());
    EXPECT_NE(controller().errorMessage->value().find("символическая ссылка"), std::string::npos)
        << controller().errorMessage->value();
    EXPECT_EQ(*controller().status, LaunchAtLoginStatus::notRegistered);
    EXPECT_TRUE(std::filesystem::is_empty(directory_.path() / "elsewhere"));
}

// An entry switched off in the desktop's startup settings reads as requiresApproval. Enabling then
// shows the autostart folder instead of rewriting the entry, and disabling leaves the file
// unchanged.
TEST_F(LaunchAtLoginOnAutostartTest, AnEntryTheUserTurnedOffWaitsForTheUserInTheAutostartFolder) {
    ASSERT_TRUE(items_.registerItem());
    // What a desktop's startup settings do when the user turns the entry off there.
    auto text = testsupport::readFile(entry());
    const std::string on = "X-GNOME-Autostart-enabled=true";
    text.replace(text.find(on), on.size(), "X-GNOME-Autostart-enabled=false");
    testsupport::writeFile(entry(), text);
    EXPECT_EQ(*controller().status, LaunchAtLoginStatus::requiresApproval);
    EXPECT_FALSE(controller().isEnabled()); // nothing starts at the next login
    controller().setEnabled(true);
    EXPECT_EQ(*controller().errorMessage, std::nullopt);
    EXPECT_EQ(shown_, (std::vector<std::filesystem::path>{entry().parent_path()}));
    controller().setEnabled(false);
    EXPECT_EQ(*controller().errorMessage, std::nullopt);
    EXPECT_EQ(testsupport::readFile(entry()), text); // the user's choice stays where the user made it
}

// A user copy carrying Hidden=true over a system-wide entry reads as requiresApproval. Disabling
// leaves the copy as it was, and enabling shows the folder.
TEST_F(LaunchAtLoginOnAutostartTest, TheUsersCopyHidingASystemWideEntryReadsAsOffAndTurningOffLeavesItAlone) {
    const std::string systemEntry = "[Desktop Entry]\nType=Application\nName=Tavrin\nExec=" + program_.string() + "\n";
    std::filesystem::create_directories(directory_.path() / "system" / "autostart");
    testsupport::writeFile(directory_.path() / "system" / "autostart" / entry().filename(), systemEntry);
    std::filesystem::create_directories(entry().parent_path());
    testsupport::writeFile(entry(), systemEntry + "Hidden=true\n");

    EXPECT_EQ(*controller().status, LaunchAtLoginStatus::requiresApproval);
    EXPECT_FALSE(controller().isEnabled());
    controller().setEnabled(false);
    EXPECT_EQ(*controller().errorMessage, std::nullopt);
    EXPECT_EQ(testsupport::readFile(entry()), systemEntry + "Hidden=true\n");
    controller().setEnabled(true);
    EXPECT_EQ(*controller().errorMessage, std::nullopt);
    EXPECT_EQ(shown_, (std::vector<std::filesystem::path>{entry().parent_path()}));
}

} // namespace
} // namespace orvane
