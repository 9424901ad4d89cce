// The status menu's destructive commands through the whole application: the account signed in at the fake backend
// over loopback TLS, a dictation in its history, feedback switched on, and the commands confirmed in the simulated
// desktop's alerts.
#include "concurrency/Spawn.h"
#include "orvane/feedback/FeedbackQueue.h"
#include "orvane/feedback/FriendFeedback.h"
#include "orvane/feedback/QueuedFeedback.h"
#include "orvane/foundation/PrivateFileBoundary.h"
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

// Fixture for a launch with feedback on: the switch is written into the channel's defaults suite
// before the application starts, and each test then drives the status item controller and reads
// back the alerts the simulated desktop has shown.
class StatusMenuDeletionEndToEnd : public ::testing::Test {
protected:
    // The feedback switch has to be in the preferences before launch(). The other fixture below
    // launches without it and gets no feedback queue.
    void SetUp() override {
        auto& desktop = world.desktop();
        // The suite name comes from the channel contract matched to the simulated process's bundle
        // identifier, so the switch lands where the launched application reads its defaults.
        const auto* contract = AppChannelNamespace::contract(desktop.process().bundleIdentifier());
        ASSERT_TRUE(desktop.preferences()
                        .suite(contract->userDefaultsSuiteName)
                        ->set(FriendFeedback::kEnabledKey, platform::PropertyValue(true)));
        ASSERT_TRUE(world.launch());
    }

    // Rebuilt on every call from all alerts shown so far, in the order they were shown. Counts and
    // positions therefore grow as commands run, which the pumpUntil predicates rely on.
    std::vector<std::string> alertMessages() {
        std::vector<std::string> messages;
        for (const auto& alert : world.desktop().alerts().shown())
            messages.push_back(alert.messageText);
        return messages;
    }

    DictationEndToEndWorld world;
};

// Each command shows two alerts, a confirmation and a result. No answerNext is queued here, so
// each confirmation takes its first button and the command goes ahead.
TEST_F(StatusMenuDeletionEndToEnd, TheSignedInAccountsHistoryIsClearedAndItsCloudDataDeletedOnceConfirmed) {
    // The queue has to exist, or the later checks that neither command pauses it would prove
    // nothing.
    ASSERT_NE(world.graph().feedbackQueue(), nullptr);
    // The scripted transcript is what the dictation started by holding the shortcut for two
    // seconds will produce.
    world.scriptTranscript("Привет, мир.");
    world.holdShortcutFor(2000ms);
    DictationHistoryStore& history = world.graph().historyStore();
    // Waits for the session to return to idle with the dictation recorded, so clearing has an
    // entry to remove.
    ASSERT_TRUE(world.pumpUntil([&] {
        return world.session().published().state->is(DictationSessionState::Kind::idle) && !history.catalog().empty();
    }));

    auto& controller = world.graph().statusItemController();
    controller.performAction(DictationStatusItemController::kClearLocalHistory, {});
    // The two alerts here are the confirmation and then the result.
    ASSERT_TRUE(world.pumpUntil([&] { return alertMessages().size() == 2; }));
    EXPECT_EQ(alertMessages(), (std::vector<std::string>{"Очистить локальную историю?", "Локальная история очищена"}));
    // The catalog is pumped rather than read at once, because it may empty only after the result
    // alert is shown.
    EXPECT_TRUE(world.pumpUntil([&] { return history.catalog().empty(); }));
    // Clearing the local history must leave the queue running.
    EXPECT_FALSE(world.graph().feedbackQueue()->isPaused());

    controller.performAction(DictationStatusItemController::kDeleteCloudData, {});
    // Alerts 3 and 4 (indexes 2 and 3) belong to the cloud deletion; the first two stay from the
    // clearing.
    ASSERT_TRUE(world.pumpUntil([&] { return alertMessages().size() == 4; }));
    EXPECT_EQ(alertMessages().at(2), "Удалить сохранённые облачные данные?");
    EXPECT_EQ(alertMessages().at(3), "Облачные данные удалены");
    EXPECT_FALSE(world.graph().feedbackQueue()->isPaused());
    // Exactly one request reached the fake backend: the deletion itself, answered with 204. The
    // dictation sent no feedback.
    const auto deliveries = world.diagnostics().feedbackDeliveries();
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries.front().route, FakeFeedbackDelivery::Route::deletion);
    EXPECT_EQ(deliveries.front().answeredStatus, 204);
}

// Both confirmations are cancelled, so only the two confirmation alerts appear and nothing changes
// locally or remotely.
TEST_F(StatusMenuDeletionEndToEnd, ACancelledConfirmationLeavesTheHistoryAndTheCloudAlone) {
    world.scriptTranscript("Привет, мир.");
    world.holdShortcutFor(2000ms);
    DictationHistoryStore& history = world.graph().historyStore();
    ASSERT_TRUE(world.pumpUntil([&] {
        return world.session().published().state->is(DictationSessionState::Kind::idle) && !history.catalog().empty();
    }));
    // Two answers are queued, one per confirmation, each taken in turn. Index 1 is the second
    // button, which cancels.
    world.desktop().alerts().answerNext(1);
    world.desktop().alerts().answerNext(1);
    auto& controller = world.graph().statusItemController();
    controller.performAction(DictationStatusItemController::kClearLocalHistory, {});
    // A cancelled command shows no result alert, so the count stops at one.
    ASSERT_TRUE(world.pumpUntil([&] { return alertMessages().size() == 1; }));
    controller.performAction(DictationStatusItemController::kDeleteCloudData, {});
    ASSERT_TRUE(world.pumpUntil([&] { return alertMessages().size() == 2; }));
    // The answer is taken when the confirmation is shown; once the application is quiet, whatever that answer started
    // has run or reached the backend.
    ASSERT_TRUE(world.settle());
    EXPECT_EQ(alertMessages(),
              (std::vector<std::string>{"Очистить локальную историю?", "Удалить сохранённые облачные данные?"}));
    // The one dictation is still in the history.
    EXPECT_EQ(history.catalog().size(), 1u);
    // No request of any kind reached the fake backend.
    EXPECT_TRUE(world.diagnostics().feedbackDeliveries().empty());
}

// Feedback switched off at this launch, after an earlier launch with it on left the account's feedback in the queue's
// folder: there is no queue to pause, and a later launch with feedback on would send what is there. Each deletion
// says the account's pending messages are gone only when they are.
class StatusMenuDeletionWithoutQueue : public ::testing::Test {
protected:
    // Launches without the feedback key, so there is no queue. It then resolves the signed-in
    // account's feedback principal, so items can be written as that account's, and makes one
    // dictation so the history has an entry to clear.
    void SetUp() override {
        ASSERT_TRUE(world.launch());
        ASSERT_EQ(world.graph().feedbackQueue(), nullptr);
        // The principal lookup is spawned on the main executor and pumped to completion. Its
        // optional result must hold a value, which becomes owner.
        auto principal = concurrency::spawn(world.time().main(), world.graph().endpointProviders().feedbackPrincipal());
        ASSERT_TRUE(world.pumpUntil([&] { return principal.isDone(); }));
        ASSERT_TRUE(principal.get().has_value());
        owner = *principal.get();
        world.scriptTranscript("Привет, мир.");
        world.holdShortcutFor(2000ms);
        ASSERT_TRUE(world.pumpUntil([&] {
            return world.session().published().state->is(DictationSessionState::Kind::idle) &&
                   !world.graph().historyStore().catalog().empty();
        }));
    }

    // The graph's private-file boundary, used here to create and write the queue folder the same
    // way the application does.
    const PrivateFileBoundary& files() { return *world.graph().foundation().privateFiles; }
    std::filesystem::path queueFolder() { return files().feedbackQueueDirectory(); }

    // A queued item as a launch with feedback on leaves it.
    void leaveQueuedItem(const std::string& id, const FeedbackPrincipal& itemOwner) {
        // The folder must exist before the atomic write into it below.
        files().ensureDirectory(queueFolder(), std::nullopt, true);
        // No audio and no auth block. The owner passed in decides which account's deletion should
        // remove the item, and the creation time comes from the simulated wall clock.
        const QueuedFeedback item{.submission = FeedbackSubmission({.feedbackID = id,
                                                                    .requestID = "99999999-8888-4777-8666-555544443333",
                                                                    .friendCode = "ABC-234",
                                                                    .text = "Не тот текст"}),
                                  .audioFilePath = std::nullopt,
                                  .ownerPrincipal = itemOwner,
                                  .createdAt = ReferenceDate::fromWall(world.time().wallNow()),
                                  .authBlock = std::nullopt};
        // Stored as "<id>.json", the name queued() looks for. The encoding is expected to succeed.
        files().writeFileAtomically(item.encoded().value(), queueFolder() / (id + ".json"), queueFolder());
    }
    // Only the file's presence is checked, not its contents.
    bool queued(const std::string& id) { return std::filesystem::exists(queueFolder() / (id + ".json")); }

    std::vector<std::string> alertMessages() {
        std::vector<std::string> messages;
        for (const auto& alert : world.desktop().alerts().shown())
            messages.push_back(alert.messageText);
        return messages;
    }
    // Runs one of the two commands to its result alert (the confirmation is answered with its first button).
    std::string perform(std::string_view action) {
        const auto before = alertMessages().size();
        world.graph().statusItemController().performAction(action, {});
        EXPECT_TRUE(world.pumpUntil([&] { return alertMessages().size() == before + 2; }));
        return alertMessages().back();
    }

    DictationEndToEndWorld world;
    // The launched account's principal, filled in by SetUp. otherAccount is a different
    // authenticated subject whose items must survive both deletions.
    FeedbackPrincipal owner;
    const FeedbackPrincipal otherAccount{FeedbackPrincipal::Kind::authenticatedSubject,
                                         "0b2a0c6e-3b1f-4d5e-9a7c-999999999999"};
};

// a1 belongs to the signed-in account and b1 to another. Clearing removes only a1. A fresh a2 is
// then removed by the cloud deletion, while b1 survives both.
TEST_F(StatusMenuDeletionWithoutQueue, BothDeletionsRemoveTheAccountsQueuedFeedbackLeftByAnEarlierLaunch) {
    leaveQueuedItem("a1", owner);
    leaveQueuedItem("b1", otherAccount);
    EXPECT_EQ(perform(DictationStatusItemController::kClearLocalHistory), "Локальная история очищена");
    EXPECT_FALSE(queued("a1")) << "the alert says the account's pending messages were deleted";
    EXPECT_TRUE(queued("b1")) << "another account's stay";
    EXPECT_TRUE(world.graph().historyStore().catalog().empty());

    leaveQueuedItem("a2", owner);
    EXPECT_EQ(perform(DictationStatusItemController::kDeleteCloudData), "Облачные данные удалены");
    EXPECT_FALSE(queued("a2"));
    EXPECT_TRUE(queued("b1"));
    // With no queue, the cloud deletion still sends its one request to the backend.
    ASSERT_EQ(world.diagnostics().feedbackDeliveries().size(), 1u);
    EXPECT_EQ(world.diagnostics().feedbackDeliveries()[0].route, FakeFeedbackDelivery::Route::deletion);
}

// A queue path that cannot be purged makes both commands end in their failure alerts, with neither
// the history nor the backend touched.
TEST_F(StatusMenuDeletionWithoutQueue, AQueueFolderThatCannotBePurgedEndsBothDeletionsInTheirFailureAlerts) {
    // Where the queue's folder should be lies a file: nothing in it can be shown to be gone.
    files().ensureDirectory(queueFolder().parent_path(), std::nullopt, true);
    // The parent folder is created first, then a regular file is written at the queue folder's own
    // path.
    files().writeFileAtomically(std::string_view("not a folder"), queueFolder(), queueFolder().parent_path());
    // The failure title is followed by the informative text checked next.
    EXPECT_EQ(perform(DictationStatusItemController::kClearLocalHistory), "Не удалось очистить локальную историю");
    EXPECT_EQ(world.desktop().alerts().shown().back().informativeText,
              "Удаление могло выполниться частично: активный аккаунт изменился или локальный файл нельзя было "
              "безопасно удалить. Войдите снова и повторите попытку.");
    // With the purge failed, the history keeps its entry.
    EXPECT_FALSE(world.graph().historyStore().catalog().empty()) << "the history was not cleared";

    // The cloud deletion also ends in failure, and no request reaches the backend.
    EXPECT_EQ(perform(DictationStatusItemController::kDeleteCloudData), "Не удалось удалить облачные данные");
    EXPECT_TRUE(world.diagnostics().feedbackDeliveries().empty()) << "no deletion request was sent";
}

} // namespace
} // namespace orvane
