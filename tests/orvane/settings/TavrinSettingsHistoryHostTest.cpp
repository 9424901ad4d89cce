#include "orvane/settings/TavrinSettingsHistoryHost.h"
#include "concurrency/Sleep.h"
#include "concurrency/VirtualTime.h"
#include "tests/orvane/settings/AccountPagesStandIns.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// The History host over the account and store stand-ins. The synchronisation stands in for the history adapter: it
// waits `syncDelay` of virtual time (its token await), then mounts what `accountNamespace` names.
class TavrinSettingsHistoryHostTest : public ::testing::Test {
protected:
    // A run the host cancelled on its way out still ends.
    void TearDown() override {
        // The host goes first and the clock is drained after it, so runs it cancelled finish
        // before the fixture's members they use are destroyed.
        host_.reset();
        time.runUntilIdle();
    }
    TavrinSettingsHistoryHost& host(bool withAdapter = true) {
        if (!host_) {
            // An empty Synchronize means no adapter, and the host then only shows what the store
            // already has mounted.
            TavrinSettingsHistoryHost::Synchronize synchronize;
            if (withAdapter)
                synchronize = [this] { return synchronizeStandIn(); };
            host_.emplace(TavrinSettingsHistoryHost::Dependencies{
                .account = account,
                .history = history,
                .main = time.main(),
                .scope = time.scope(),
                .makeContent =
                    [this](const std::string& identity) {
                        // Every content built is logged by identity and gets its own view-model
                        // pointer, so tests can tell rebuilt content from kept content.
                        contents.push_back(identity);
                        return platform::WindowContent{.viewName = "HistoryList",
                                                       .viewModel = std::make_shared<std::string>(identity)};
                    },
                .synchronize = std::move(synchronize),
            });
        }
        return *host_;
    }
    // Starts and finishes are counted separately, so a run cancelled during its sleep counts as
    // started but not finished. It mounts only when the namespace differs, and it returns true
    // only when a namespace exists.
    concurrency::Task<bool> synchronizeStandIn() {
        ++runsStarted;
        co_await concurrency::sleepFor(syncDelay);
        ++runsFinished;
        if (history.mounted != accountNamespace)
            history.mount(accountNamespace);
        co_return accountNamespace.has_value();
    }
    // A token refresh or sign-in: the credential generation moves with the account's published model.
    void moveCredential() {
        // Both steps are needed here: announce alone leaves the generation unchanged, and the
        // token-refresh test below shows that this starts no run.
        account.announce();
        ++account.generation;
    }

    concurrency::VirtualTime time;
    SettingsAccountStandIn account;
    SettingsHistorySourceStandIn history;
    std::optional<std::string> accountNamespace = std::string("ns-anna");
    std::chrono::milliseconds syncDelay{200};
    std::vector<std::string> contents;
    int runsStarted = 0;
    int runsFinished = 0;

private:
    std::optional<TavrinSettingsHistoryHost> host_;
};

TEST_F(TavrinSettingsHistoryHostTest, ShowingThePageSynchronizesAndTheMountedAccountReplacesTheSignedOutContent) {
    // Nothing is mounted yet, so the host first shows signed-out content and the first run takes
    // key 1. After the 200 ms sleep the mounted namespace replaces the content, which gives two
    // contents made.
    host().appear();
    EXPECT_EQ(host().identity(), "signed-out");
    EXPECT_EQ(host().synchronizationsStarted(), 1u);
    EXPECT_EQ(host().synchronizationKey(), 1u);
    time.advance(std::chrono::seconds(1));
    EXPECT_EQ(runsStarted, 1);
    EXPECT_EQ(runsFinished, 1);
    EXPECT_EQ(host().identity(), "ns-anna");
    EXPECT_EQ(contents, (std::vector<std::string>{"signed-out", "ns-anna"}));
    EXPECT_EQ(*std::any_cast<std::shared_ptr<std::string>>(host().content().viewModel), "ns-anna");
}

TEST_F(TavrinSettingsHistoryHostTest, SigningOutWhileShownReplacesTheListWithTheSignedOutContent) {
    history.mounted = "ns-anna";
    host().appear();
    time.advance(std::chrono::seconds(1));
    ASSERT_EQ(host().identity(), "ns-anna");
    int changes = 0;
    auto observation = host().onContentChange([&] { ++changes; });

    // With the namespace cleared, the next run mounts nothing and returns false. The content falls
    // back to signed-out with exactly one change notification.
    accountNamespace.reset();
    history.mount(std::nullopt); // the teardown before the sign-out unmounts at once
    moveCredential();
    time.advance(std::chrono::seconds(1));
    EXPECT_EQ(host().identity(), "signed-out");
    EXPECT_EQ(contents.back(), "signed-out");
    EXPECT_EQ(changes, 1);
}

TEST_F(TavrinSettingsHistoryHostTest, ATokenRefreshResynchronizesWithoutANewContentWhenTheAccountStays) {
    history.mounted = "ns-anna";
    host().appear();
    time.advance(std::chrono::seconds(1));
    // A new generation starts a second run with key 2, but the identity stays the same. So no
    // content is made and the same view-model object remains.
    const auto made = host().contentsMade();
    const auto model = std::any_cast<std::shared_ptr<std::string>>(host().content().viewModel);

    moveCredential();
    time.advance(std::chrono::seconds(1));
    EXPECT_EQ(runsStarted, 2);
    EXPECT_EQ(host().synchronizationKey(), 2u);
    EXPECT_EQ(host().contentsMade(), made);
    EXPECT_EQ(std::any_cast<std::shared_ptr<std::string>>(host().content().viewModel), model)
        << "its view state is kept";

    account.announce(); // a change that leaves the generation alone
    time.advance(std::chrono::seconds(1));
    EXPECT_EQ(runsStarted, 2);
}

TEST_F(TavrinSettingsHistoryHostTest, ANewGenerationCancelsTheRunningSynchronizationAndLeavingCancelsIt) {
    host().appear();
    // At 50 ms the first run is still in its 200 ms sleep, so the new generation cancels it,
    // leaving two starts and one finish.
    time.advance(std::chrono::milliseconds(50));
    moveCredential();
    time.advance(std::chrono::seconds(1));
    EXPECT_EQ(runsStarted, 2);
    EXPECT_EQ(runsFinished, 1) << "the first run was cancelled in its await";

    moveCredential();
    time.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(runsStarted, 3);
    // Hiding the page 1 ms into the third run cancels that run, drops the content and clears the
    // key.
    host().disappear();
    time.advance(std::chrono::seconds(1));
    EXPECT_EQ(runsFinished, 1);
    EXPECT_FALSE(host().content().viewModel.has_value()) << "the content goes with the page";
    EXPECT_EQ(host().synchronizationKey(), std::nullopt);

    moveCredential();
    time.advance(std::chrono::seconds(1));
    EXPECT_EQ(runsStarted, 3) << "nothing runs while the page is not shown";
}

TEST_F(TavrinSettingsHistoryHostTest, WithoutAnAdapterThePageShowsTheStoreAndMountsNothing) {
    history.mounted = "ns-boris";
    // Without an adapter the store's namespace is shown as it is, and credential changes start no
    // runs.
    host(false).appear();
    time.advance(std::chrono::seconds(1));
    EXPECT_EQ(host().identity(), "ns-boris");
    EXPECT_EQ(runsStarted, 0);
    EXPECT_EQ(history.mounted, "ns-boris");
    moveCredential();
    time.advance(std::chrono::seconds(1));
    EXPECT_EQ(runsStarted, 0);
}

TEST_F(TavrinSettingsHistoryHostTest, ThePageIsShownWhileTheNavigationSelectsItAndStartsAFreshContentEachTime) {
    history.mounted = "ns-anna";
    TavrinSettingsNavigation navigation(TavrinSettingsDestination::general);
    // The host is shown only while the navigation selects history, and leaving empties the
    // identity. Coming back builds a second content from the store at once, but the new run starts
    // only when time advances.
    auto following = host().showWhileSelected(navigation);
    EXPECT_FALSE(host().isShown());
    navigation.destination = TavrinSettingsDestination::history;
    EXPECT_TRUE(host().isShown());
    time.advance(std::chrono::seconds(1));
    navigation.destination = TavrinSettingsDestination::account;
    EXPECT_FALSE(host().isShown());
    EXPECT_EQ(host().identity(), "");
    navigation.destination = TavrinSettingsDestination::history;
    EXPECT_EQ(host().identity(), "ns-anna");
    EXPECT_EQ(host().content().viewName, "HistoryList");
    EXPECT_EQ(host().contentsMade(), 2u);
    EXPECT_EQ(runsStarted, 1);
    time.advance(std::chrono::seconds(1));
    EXPECT_EQ(runsStarted, 2);
}

} // namespace
} // namespace orvane
