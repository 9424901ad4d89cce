#pragma once

#include "concurrency/Signal.h"
#include "orvane/settings/AccountBrowserEntryStatus.h"
#include "orvane/settings/SettingsAccountRole.h"
#include "orvane/settings/SettingsHistorySource.h"
#include "orvane/settings/SettingsMenuBarVisibilityRole.h"
#include "orvane/settings/SettingsReadyBarRole.h"
#include "orvane/settings/SettingsUpdateCheckRole.h"

#include <optional>
#include <string>
#include <vector>

namespace orvane {

// The account service as the Account page and the History host see it, set by the test. `announce` fires the
// will-change the service fires before its published model changes.
class SettingsAccountStandIn final : public SettingsAccountRole {
public:
    const concurrency::Published<SupabaseAuthState>& state() const override { return state_; }
    const concurrency::Published<AccountEmailOTPState>& accountEmailOTPState() const override { return otp_; }
    // The signal is mutable so observers can be connected through the const role interface.
    concurrency::Subscription onObjectWillChange(std::function<void()> observer) const override {
        return willChange_.connect(std::move(observer));
    }
    bool hasAuthenticatedSession() const override { return authenticated; }
    bool hasAnonymousSession() const override { return anonymous; }
    bool sessionIsRetired() const override { return retired; }
    bool hasVerifiedEmailIdentity() const override { return verifiedEmailIdentity; }
    bool allowsEmailCodeSignIn() const override { return emailCodeSignIn; }
    // `acceptanceBuild` starts false, so by default this answers true.
    bool isNotAcceptanceBuild() const override { return !acceptanceBuild; }
    std::uint64_t credentialGeneration() const override { return generation; }
    std::optional<std::string> supportIdentifier() const override { return identifier; }
    // Counts each reset and puts the OTP state back to idle, so a test can check both the call and
    // its effect.
    void resetAccountEmailOTP() override {
        ++resets;
        otp_ = AccountEmailOTPState::idle();
    }

    // Fires a will-change with no change behind it, so a test can announce on its own.
    void announce() const { willChange_.emit(); }
    void signInWithEmail(std::string email) {
        // Announced before any field changes, matching a will-change, so observers still read the
        // previous session.
        announce();
        authenticated = true;
        anonymous = false;
        verifiedEmailIdentity = true;
        // The published state is written last, so its subscribers already see the updated flags.
        state_ = SupabaseAuthState::signedIn(std::move(email));
    }
    void signInAnonymously() {
        announce();
        authenticated = true;
        // An anonymous sign-in leaves `verifiedEmailIdentity` as it was and publishes no address.
        anonymous = true;
        state_ = SupabaseAuthState::signedIn(std::nullopt);
    }

    concurrency::Published<SupabaseAuthState> state_;
    concurrency::Published<AccountEmailOTPState> otp_;
    bool authenticated = false;
    bool anonymous = false;
    bool retired = false;
    bool verifiedEmailIdentity = false;
    bool emailCodeSignIn = true;
    bool acceptanceBuild = false;
    std::uint64_t generation = 1;
    std::optional<std::string> identifier;
    int resets = 0;

private:
    mutable concurrency::Signal<> willChange_;
};

class SettingsBrowserEntryStandIn final : public AccountBrowserEntryStatus {
public:
    const concurrency::Published<bool>& isActive() const override { return active; }
    const concurrency::Published<std::optional<std::string>>& message() const override { return failure; }

    // The browser entry starts inactive with no message.
    concurrency::Published<bool> active{false};
    concurrency::Published<std::optional<std::string>> failure;
};

class SettingsUpdatesStandIn final : public SettingsUpdateCheckRole {
public:
    const concurrency::Published<bool>& canCheckForUpdates() const override { return available; }
    void checkForUpdates() override { ++checks; }

    // Update checks start unavailable; `checkForUpdates` only counts calls.
    concurrency::Published<bool> available{false};
    int checks = 0;
};

// The menu-bar setting as the page sees it: a hide is refused with the setting's message while `canHide` is false.
class SettingsMenuBarStandIn final : public SettingsMenuBarVisibilityRole {
public:
    static constexpr const char* kCannotHide =
        "Значок Tavrin нельзя скрыть, пока приложение нельзя открыть повторным запуском.";

    const concurrency::Published<bool>& isVisible() const override { return visible; }
    const concurrency::Published<std::optional<std::string>>& errorMessage() const override { return error; }
    // Every request is recorded, refused ones included. For example, with `canHide` false,
    // `setVisible(false)` leaves `requests` as {false}, `visible` still true and `error` set to
    // `kCannotHide`.
    void setVisible(bool value) override {
        requests.push_back(value);
        if (!value && !canHide) {
            error = std::string(kCannotHide);
            return;
        }
        visible = value;
        // A request that is carried out clears any earlier refusal message.
        error = std::nullopt;
    }

    concurrency::Published<bool> visible{true};
    concurrency::Published<std::optional<std::string>> error;
    bool canHide = true;
    std::vector<bool> requests;
};

class SettingsReadyBarStandIn final : public SettingsReadyBarRole {
public:
    const concurrency::Published<bool>& showReadyBar() const override { return shown; }
    void setShowReadyBar(bool show) override {
        // Each write is recorded and then published.
        writes.push_back(show);
        shown = show;
    }

    concurrency::Published<bool> shown{true};
    std::vector<bool> writes;
};

// The history store as the History host sees it: the test mounts and unmounts, each announced by a will-change.
class SettingsHistorySourceStandIn final : public SettingsHistorySource {
public:
    std::optional<std::string> mountedNamespaceDirectoryName() const override { return mounted; }
    concurrency::Subscription onObjectWillChange(std::function<void()> observer) const override {
        return willChange_.connect(std::move(observer));
    }
    void mount(std::optional<std::string> name) {
        // The signal fires before `mounted` changes, so a handler reading it still sees the
        // previous name.
        willChange_.emit();
        mounted = std::move(name);
    }

    std::optional<std::string> mounted;

private:
    mutable concurrency::Signal<> willChange_;
};

} // namespace orvane
