#pragma once

#include "concurrency/VirtualTime.h"
#include "orvane/settings/LaunchAtLoginController.h"
#include "orvane/settings/SettingsMicrophonePicker.h"
#include "orvane/settings/TavrinSettingsNavigation.h"
#include "orvane/settings/TavrinSettingsViewState.h"
#include "platform/NotificationCenter.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimLog.h"
#include "platform/sim/SimPreferences.h"
#include "tests/orvane/settings/SettingsSessionStandIn.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// A login-item service whose status the test sets; a change moves it to `statusAfterChange`, or throws `refusal`.
class SettingsLoginItemsStandIn final : public LaunchAtLoginServicing {
public:
    struct Shared {
        LaunchAtLoginStatus status = LaunchAtLoginStatus::notRegistered;
        std::optional<LaunchAtLoginStatus> statusAfterChange;
        int settingsOpened = 0;
    };
    explicit SettingsLoginItemsStandIn(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    LaunchAtLoginStatus status() const override { return shared_->status; }
    void registerItem() override { change(LaunchAtLoginStatus::enabled); }
    void unregisterItem() override { change(LaunchAtLoginStatus::notRegistered); }
    void openSystemSettingsLoginItems() override { ++shared_->settingsOpened; }

private:
    // With `statusAfterChange` empty, registering lands on `enabled` and unregistering lands on
    // `notRegistered`. If it is set to `notRegistered`, for example, `registerItem()` leaves the
    // status at `notRegistered`.
    void change(LaunchAtLoginStatus fallback) { shared_->status = shared_->statusAfterChange.value_or(fallback); }
    std::shared_ptr<Shared> shared_;
};

// The microphone picker as the settings view sees it, with the device facts set by the test.
class SettingsMicrophonePickerStandIn final : public SettingsMicrophonePicker {
public:
    void refresh() override { events.push_back("refresh"); }
    const concurrency::Published<std::optional<std::string>>& notice() const override { return notice_; }
    // Setting `deviceName` to `std::nullopt` makes the picker report no device and show
    // `kUnavailableTitle` as its pill title.
    bool hasEffectiveDevice() const override { return deviceName.has_value(); }
    std::string pillTitle() const override { return deviceName.value_or(std::string(kUnavailableTitle)); }

    concurrency::Published<std::optional<std::string>> notice_;
    std::optional<std::string> deviceName = "MacBook Pro Microphone";
    std::vector<std::string> events;
};

// The settings view's state over the simulated desktop, the session stand-in and the two stand-ins above. The state
// is made by `make()`, so a test can set the stored values it starts from first.
class SettingsViewFixture : public ::testing::Test {
protected:
    // The controller is emplaced before the state because the dependencies take `*launchAtLogin_`
    // by reference. The onboarding callback only counts calls into `onboardingRequests`.
    TavrinSettingsViewState& make() {
        launchAtLogin_.emplace(std::make_unique<SettingsLoginItemsStandIn>(loginItems));
        state_.emplace(
            TavrinSettingsViewState::Dependencies{
                .session = session,
                .navigation = navigation,
                .defaults = defaults,
                .notifications = notifications,
                .main = time.main(),
                .application = desktop.application(),
                .process = desktop.process(),
                .asr = asr,
                .log = settingsLog,
                .launchAtLogin = *launchAtLogin_,
                .microphonePicker = microphone,
            },
            [this] { ++onboardingRequests; });
        return *state_;
    }
    TavrinSettingsViewState& state() { return *state_; }
    LaunchAtLoginController& launchAtLogin() { return *launchAtLogin_; }
    // Fails the test if the suite refuses the write. This only affects the built state when it is
    // called before `make()`.
    void set(std::string_view key, platform::PropertyValue value) { ASSERT_TRUE(defaults.set(key, std::move(value))); }
    // The suite name travels in `userInfo` under "suite". `runUntilIdle()` then lets the state's
    // handlers run before control returns.
    void post(std::string_view name, const std::string& suite) {
        platform::Notification notification{std::string(name), {}};
        notification.userInfo.emplace("suite", platform::PropertyValue(suite));
        notifications.post(std::move(notification));
        time.runUntilIdle();
    }
    void revokeMicrophone() { session.published_.microphonePermissionStatus = MicrophonePermissionStatus::denied; }

    // Members are initialised in declaration order: `desktop` is built from `time`, and both
    // loggers from `log`, so these must stay above their users.
    concurrency::VirtualTime time;
    platform::sim::SimDesktop desktop{time};
    platform::sim::SimPreferencesSuite defaults{"com.varnel.dictation.v2.prod.defaults"};
    platform::NotificationCenter notifications;
    platform::sim::SimLog log;
    platform::Logger asr{log, "com.varnel.dictation", "asr"};
    platform::Logger settingsLog{log, "com.varnel.dictation", "settings"};
    SettingsSessionStandIn session;
    TavrinSettingsNavigation navigation;
    std::shared_ptr<SettingsLoginItemsStandIn::Shared> loginItems =
        std::make_shared<SettingsLoginItemsStandIn::Shared>();
    SettingsMicrophonePickerStandIn microphone;
    int onboardingRequests = 0;

private:
    // Destruction runs in reverse order, so `state_`, which holds a reference to the controller,
    // goes away before `launchAtLogin_`.
    std::optional<LaunchAtLoginController> launchAtLogin_;
    std::optional<TavrinSettingsViewState> state_;
};

} // namespace orvane
