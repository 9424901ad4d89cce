#include "orvane/shell/runtime/DictationMenuBarApp.h"

#include "orvane/shell/runtime/AppEditMenu.h"
#include "orvane/shell/runtime/ReleaseLaunchProbe.h"
#include "platform/KeyboardEvents.h"
#include "tests/orvane/shell/runtime/LaunchTestWorld.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

class DictationMenuBarAppTest : public ::testing::Test {
protected:
    concurrency::VirtualTime time;
    testsupport::TemporaryDirectory folder;
    std::shared_ptr<platform::sim::SimDistributedBus> bus = std::make_shared<platform::sim::SimDistributedBus>();
    testsupport::LaunchCopy copy{time, {.sharedFolder = folder.path(), .bus = bus}};

    std::unique_ptr<DictationMenuBarApp> start() {
        return DictationMenuBarApp::start(
            {.bootstrap = copy.dependencies(), .discards = nullptr, .terminationCleanup = {}});
    }
    bool anyLeaseFolder() {
        return std::filesystem::exists(folder.path() / "tmp" / ("orvane-" + std::to_string(::geteuid())) /
                                       "tavrin-instance-leases");
    }
};

TEST_F(DictationMenuBarAppTest, AnAnsweredProbeEndsTheStartBeforeAnyLeaseOrTrace) {
    copy.desktop().process().setEnvironmentValue(std::string(kReleaseLaunchProbeVariable), "1");
    copy.desktop().process().setEnvironmentValue(std::string(kReleaseLaunchProbeNonceVariable),
                                                 "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(start(), nullptr);
    EXPECT_EQ(copy.desktop().process().exitRequests(), std::vector<int>{0});
    EXPECT_FALSE(anyLeaseFolder());
    EXPECT_FALSE(std::filesystem::exists(copy.traceFile()));
    EXPECT_TRUE(copy.desktop().log().lines().empty());
}

TEST_F(DictationMenuBarAppTest, ABundleIdentifierOfNoChannelEndsTheProcessBeforeAnythingIsOpened) {
    copy.desktop().process().setBundleIdentifier("com.example.unknown");
    EXPECT_EQ(start(), nullptr);
    EXPECT_EQ(copy.desktop().process().exitRequests(),
              std::vector<int>{DictationMenuBarApp::kMissingChannelContractExitStatus});
    EXPECT_FALSE(anyLeaseFolder());
    const auto lines = copy.desktop().log().lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("channel_contract_missing"), std::string::npos);
    EXPECT_NE(lines[0].find("com.example.unknown"), std::string::npos);
}

TEST_F(DictationMenuBarAppTest, AnOrdinaryStartInstallsTheDelegateAndRunsTheBootstrap) {
    auto app = start();
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->channelContract().channel, AppChannel::prod);
    EXPECT_EQ(app->bootstrap().leaseDisposition(), AppInstallationPolicy::LeaseDisposition::acquired);
    copy.desktop().application().finishLaunching();
    time.advance(200ms);
    EXPECT_NE(app->bootstrap().runtime(), nullptr);

    copy.desktop().application().terminate();
    EXPECT_TRUE(copy.desktop().application().isTerminated());
}

TEST_F(DictationMenuBarAppTest, AFailedErasureAtQuitShowsTheStatusWindowOfTheRuntime) {
    class AlwaysFailing final : public PrivacyDiscardSettlement {
    public:
        bool hasUnsettledDiscards() const override { return true; }
        void whenSettled(std::function<void(bool)> completion) override { completion(false); }
    } failing;
    auto app =
        DictationMenuBarApp::start({.bootstrap = copy.dependencies(), .discards = &failing, .terminationCleanup = {}});
    ASSERT_NE(app, nullptr);
    copy.desktop().application().terminate();
    time.runUntilIdle();
    EXPECT_EQ(copy.runtimeRecord().statusWindows, 0); // no runtime yet: nothing to show

    copy.desktop().application().finishLaunching();
    time.advance(200ms);
    copy.desktop().application().terminate();
    time.runUntilIdle();
    EXPECT_EQ(copy.runtimeRecord().statusWindows, 1);
    EXPECT_FALSE(copy.desktop().application().isTerminated());
}

TEST_F(DictationMenuBarAppTest,
       AReopenBeforeTheRuntimeExistsIsTracedAndBuildsNothingAndAfterwardsShowsTheStatusWindow) {
    auto app = start();
    ASSERT_NE(app, nullptr);
    copy.desktop().application().reopen(false);
    time.runUntilIdle();
    EXPECT_EQ(copy.runtimesBuilt(), 0);
    EXPECT_FALSE(app->bootstrap().pendingReopenRequest()); // unlike a second copy's request, nothing waits
    EXPECT_EQ(copy.desktop().application().reopenAnswers(), std::vector<bool>{true});

    copy.desktop().application().finishLaunching();
    time.advance(200ms);
    ASSERT_EQ(copy.runtimesBuilt(), 1);
    EXPECT_EQ(copy.runtimeRecord().statusWindows, 0);
    copy.desktop().application().reopen(true);
    time.runUntilIdle();
    EXPECT_EQ(copy.runtimeRecord().statusWindows, 1);
    const auto events = testsupport::traceEvents(copy.traceFile());
    EXPECT_EQ(std::count(events.begin(), events.end(), "applicationShouldHandleReopen"), 2);
}

TEST_F(DictationMenuBarAppTest, AReopenWhileInstallationHelpIsUpRaisesTheAlertAndBuildsNothing) {
    const auto bundle = folder.path() / "Volumes" / "Orvane" / "Orvane.app";
    std::filesystem::create_directories(bundle);
    copy.desktop().process().setBundlePath(std::filesystem::canonical(bundle));
    copy.desktop().fileSystem().setVolumeReadOnly(std::filesystem::canonical(bundle), true);
    auto app = start();
    ASSERT_NE(app, nullptr);
    // The user reopens the application while the help alert is on screen.
    copy.desktop().alerts().answerNext(1, [&](const platform::AlertRequest&) {
        const auto activationsBefore = copy.desktop().callLog().count("application.activate");
        app->delegate().handleReopen(false);
        EXPECT_EQ(copy.desktop().callLog().count("application.activate"), activationsBefore + 1);
    });
    copy.desktop().application().finishLaunching();
    time.advance(200ms);
    EXPECT_EQ(copy.desktop().alerts().shown().size(), 1u);
    EXPECT_EQ(copy.runtimesBuilt(), 0);
    EXPECT_EQ(copy.runtimeRecord().statusWindows, 0);
    EXPECT_EQ(copy.desktop().process().exitRequests(), std::vector<int>{0});
}

TEST(AppEditMenu, SixItemsInMenuOrderWithOneSeparatorBeforeCut) {
    using namespace platform::modifier_flag;
    const std::vector<AppEditMenu::ItemSpec> expected = {
        {"Отменить", "z", command, "undo:", false},  {"Повторить", "z", command | shift, "redo:", false},
        {"Вырезать", "x", command, "cut:", true},    {"Копировать", "c", command, "copy:", false},
        {"Вставить", "v", command, "paste:", false}, {"Выбрать всё", "a", command, "selectAll:", false},
    };
    EXPECT_EQ(AppEditMenu::itemSpecs(), expected);
    EXPECT_EQ(&AppEditMenu::itemSpecs(), &AppEditMenu::itemSpecs());
    EXPECT_STREQ(AppEditMenu::kTitle, "Правка");
}

} // namespace
} // namespace orvane
