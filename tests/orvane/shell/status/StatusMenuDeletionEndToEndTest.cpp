// The status menu's destructive commands through the whole application: the account signed in at the fake backend
// over loopback TLS, a dictation in its history, feedback switched on, and the commands confirmed in the simulated
// desktop's alerts.
#include "orvane/feedback/FeedbackQueue.h"
#include "orvane/feedback/FriendFeedback.h"
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/session/roles/SessionHudRole.h"
#include "orvane/shell/status/DictationStatusItemController.h"
#include "shared/AppChannelNamespace.h"
#include "tests/orvane/shell/runtime/DictationEndToEndWorld.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using testsupport::DictationEndToEndWorld;
using testsupport::FakeFeedbackDelivery;

class StatusMenuDeletionEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        auto& desktop = world.desktop();
        const auto* contract = AppChannelNamespace::contract(desktop.process().bundleIdentifier());
        ASSERT_TRUE(desktop.preferences()
                        .suite(contract->userDefaultsSuiteName)
                        ->set(FriendFeedback::kEnabledKey, platform::PropertyValue(true)));
        ASSERT_TRUE(world.launch());
    }

    std::vector<std::string> alertMessages() {
        std::vector<std::string> messages;
        for (const auto& alert : world.desktop().alerts().shown())
            messages.push_back(alert.messageText);
        return messages;
    }

    DictationEndToEndWorld world;
};

TEST_F(StatusMenuDeletionEndToEnd, TheSignedInAccountsHistoryIsClearedAndItsCloudDataDeletedOnceConfirmed) {
    ASSERT_NE(world.graph().feedbackQueue(), nullptr);
    world.scriptTranscript("Привет, мир.");
    world.holdShortcutFor(2000ms);
    DictationHistoryStore& history = world.graph().historyStore();
    ASSERT_TRUE(world.pumpUntil([&] {
        return world.session().published().state->is(DictationSessionState::Kind::idle) && !history.catalog().empty();
    }));

    auto& controller = world.graph().statusItemController();
    controller.performAction(DictationStatusItemController::kClearLocalHistory, {});
    ASSERT_TRUE(world.pumpUntil([&] { return alertMessages().size() == 2; }));
    EXPECT_EQ(alertMessages(), (std::vector<std::string>{"Очистить локальную историю?", "Локальная история очищена"}));
    EXPECT_TRUE(world.pumpUntil([&] { return history.catalog().empty(); }));
    EXPECT_FALSE(world.graph().feedbackQueue()->isPaused());

    controller.performAction(DictationStatusItemController::kDeleteCloudData, {});
    ASSERT_TRUE(world.pumpUntil([&] { return alertMessages().size() == 4; }));
    EXPECT_EQ(alertMessages().at(2), "Удалить сохранённые облачные данные?");
    EXPECT_EQ(alertMessages().at(3), "Облачные данные удалены");
    EXPECT_FALSE(world.graph().feedbackQueue()->isPaused());
    const auto deliveries = world.diagnostics().feedbackDeliveries();
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries.front().route, FakeFeedbackDelivery::Route::deletion);
    EXPECT_EQ(deliveries.front().answeredStatus, 204);
}

TEST_F(StatusMenuDeletionEndToEnd, ACancelledConfirmationLeavesTheHistoryAndTheCloudAlone) {
    world.scriptTranscript("Привет, мир.");
    world.holdShortcutFor(2000ms);
    DictationHistoryStore& history = world.graph().historyStore();
    ASSERT_TRUE(world.pumpUntil([&] {
        return world.session().published().state->is(DictationSessionState::Kind::idle) && !history.catalog().empty();
    }));
    world.desktop().alerts().answerNext(1);
    world.desktop().alerts().answerNext(1);
    auto& controller = world.graph().statusItemController();
    controller.performAction(DictationStatusItemController::kClearLocalHistory, {});
    ASSERT_TRUE(world.pumpUntil([&] { return alertMessages().size() == 1; }));
    controller.performAction(DictationStatusItemController::kDeleteCloudData, {});
    ASSERT_TRUE(world.pumpUntil([&] { return alertMessages().size() == 2; }));
    static_cast<void>(world.pumpUntil([] { return false; }, 500ms));
    EXPECT_EQ(alertMessages(),
              (std::vector<std::string>{"Очистить локальную историю?", "Удалить сохранённые облачные данные?"}));
    EXPECT_EQ(history.catalog().size(), 1u);
    EXPECT_TRUE(world.diagnostics().feedbackDeliveries().empty());
}

} // namespace
} // namespace orvane
