#pragma once

#include "concurrency/ServiceScope.h"
#include "concurrency/Signal.h"
#include "concurrency/Subscription.h"
#include "concurrency/Task.h"
#include "orvane/settings/TavrinSettingsNavigation.h"
#include "platform/ApplicationWindows.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {
namespace concurrency {
class Executor;
}

class SettingsAccountRole;
class SettingsHistorySource;

// How the settings window hosts the History page: the history content (made by the history area) carries the mounted
// account as its identity, and a new identity gets a fresh content, so its own view state (the search, the loaded
// entries) starts over for the new account. While the page is shown a synchronisation keeps the mounted history in
// step with the account: keyed by the credential generation, a new generation cancels the run and starts another,
// and leaving the page cancels it. The content is dropped when the page is left. Main thread only.
class TavrinSettingsHistoryHost {
public:
    // Makes the history content for an identity: a named view and its model, for the host to draw.
    using MakeContent = std::function<platform::WindowContent(const std::string& identity)>;
    // The history adapter's synchronisation (its result is not used); empty without an adapter.
    using Synchronize = std::function<concurrency::Task<bool>()>;

    struct Dependencies {
        const SettingsAccountRole& account;
        const SettingsHistorySource& history;
        concurrency::Executor& main;
        // Where a synchronisation runs: it works on the history account adapter, so its owner's stop awaits it.
        concurrency::ServiceScope& scope;
        MakeContent makeContent;
        Synchronize synchronize;
    };

    static constexpr std::string_view kSignedOutIdentity = "signed-out";

    explicit TavrinSettingsHistoryHost(Dependencies dependencies);
    ~TavrinSettingsHistoryHost();
    TavrinSettingsHistoryHost(const TavrinSettingsHistoryHost&) = delete;
    TavrinSettingsHistoryHost& operator=(const TavrinSettingsHistoryHost&) = delete;

    // The mounted namespace's directory name, or "signed-out".
    std::string currentIdentity() const;

    // ---- The page comes and goes.
    void appear();
    void disappear();
    bool isShown() const { return shown_; }
    // Shown exactly while the navigation is on the History page.
    concurrency::Subscription showWhileSelected(const TavrinSettingsNavigation& navigation);

    // ---- The content while shown: its identity, the model, and how many contents were made so far.
    const std::string& identity() const { return identity_; }
    // Empty (no view name) while the page is not shown.
    const platform::WindowContent& content() const { return content_; }
    std::uint64_t contentsMade() const { return contentsMade_; }
    // Fires after the content was replaced or dropped.
    concurrency::Subscription onContentChange(std::function<void()> changed) const {
        return contentChanged_.connect(std::move(changed));
    }

    // ---- The synchronisation: the credential generation of the current run and how many runs started.
    std::optional<std::uint64_t> synchronizationKey() const { return synchronizationKey_; }
    std::uint64_t synchronizationsStarted() const { return synchronizationsStarted_; }

private:
    static concurrency::Task<void> runSynchronization(std::weak_ptr<TavrinSettingsHistoryHost*> host,
                                                      Synchronize synchronize);
    void followIdentity();
    void followCredentialGeneration();
    void startSynchronization(std::uint64_t key);
    void stopSynchronization();
    // Runs `work` a turn later, once the change announced by a will-change has happened, unless the host is gone.
    std::function<void()> afterChange(void (TavrinSettingsHistoryHost::*work)());

    Dependencies dependencies_;
    bool shown_ = false;
    std::string identity_;
    platform::WindowContent content_;
    std::uint64_t contentsMade_ = 0;
    std::optional<std::uint64_t> synchronizationKey_;
    std::uint64_t synchronizationsStarted_ = 0;
    concurrency::TaskHandle<void> synchronization_;
    mutable concurrency::Signal<> contentChanged_;
    std::shared_ptr<TavrinSettingsHistoryHost*> alive_;
    std::vector<concurrency::Subscription> subscriptions_;
};

} // namespace orvane
