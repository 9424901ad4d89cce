// Feedback in the application graph on the simulated desktop: the switch decides whether there is a queue, the
// composer the window manager opens is the feedback area's model with its view, the launch flushes the queue after the
// preload, and the status menu's deletion pause goes through the queue or, without one, the attachments' fence.
#include "orvane/shell/runtime/AppGraph.h"

#include "concurrency/Spawn.h"
#include "concurrency/VirtualTime.h"
#include "orvane/capture/hotkey/HotkeyDiagnosticsController.h"
#include "orvane/diagnostics/report/DiagnosticHistoryAttachmentDeletionFence.h"
#include "orvane/feedback/FeedbackClient.h"
#include "orvane/feedback/FeedbackQueue.h"
#include "orvane/feedback/FriendFeedback.h"
#include "orvane/feedback/composer/FeedbackComposerModel.h"
#include "orvane/feedback/composer/FeedbackComposerView.h"
#include "orvane/foundation/BakedClientConfig.h"
#include "orvane/shell/status/UserDataDeletion.h"
#include "orvane/shell/windows/DictationWindowManager.h"
#include "platform/sim/SimDesktop.h"
#include "shared/AppChannelNamespace.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

namespace orvane {
namespace {

const FeedbackPrincipal kGraphFeedbackOwner{FeedbackPrincipal::Kind::authenticatedSubject,
                                            "5d1c7a2e-0f3b-4c8a-9e6d-123456789abc"};

class AppGraphFeedbackTest : public ::testing::Test {
protected:
    ~AppGraphFeedbackTest() override { stopGraph(); }

    void stopGraph() {
        if (!graph)
            return;
        auto stopping = concurrency::spawn(time.main(), graph->stop());
        time.runUntilIdle();
        EXPECT_TRUE(stopping.isDone());
        graph.reset();
    }

    // The feedback switch as the user left it and the build's baked default (none: never set), then the graph.
    AppGraph& build(std::optional<bool> feedbackSwitch, std::optional<bool> bakedDefault = std::nullopt) {
        if (bakedDefault)
            desktop.process().setInfoValue(std::string(BakedClientConfig::kFeedbackDefaultEnabledKey),
                                           platform::PropertyValue(*bakedDefault));
        if (feedbackSwitch) {
            const auto* contract = AppChannelNamespace::contract(desktop.process().bundleIdentifier());
            EXPECT_TRUE(desktop.preferences()
                            .suite(contract->userDefaultsSuiteName)
                            ->set(FriendFeedback::kEnabledKey, platform::PropertyValue(*feedbackSwitch)));
        }
        graph.emplace(time, desktop.platform());
        return *graph;
    }

    static FeedbackTarget target() {
        FeedbackTarget target;
        target.requestID = "7B7E1C8A-2F4D-4E5B-8C3A-0123456789AB";
        target.transcriptSnapshot = "Привет, мир";
        return target;
    }

    concurrency::VirtualTime time;
    testsupport::TemporaryDirectory base;
    platform::sim::SimDesktop desktop{time, {.fileSystemRoot = base.path()}};
    std::optional<AppGraph> graph;
};

TEST_F(AppGraphFeedbackTest, TheSwitchAtLaunchDecidesWhetherThereIsAQueueAndAComposer) {
    struct Case {
        const char* name;
        std::optional<bool> feedbackSwitch;
        std::optional<bool> bakedDefault;
        bool queue;
    };
    // The user's choice first, else the build's baked default, else off (the simulated build is not the production
    // one, which has it on).
    for (const Case& c : {Case{"unset", std::nullopt, std::nullopt, false}, Case{"baked on", std::nullopt, true, true},
                          Case{"off over baked on", false, true, false}, Case{"on", true, std::nullopt, true}}) {
        SCOPED_TRACE(c.name);
        stopGraph();
        AppGraph& built = build(c.feedbackSwitch, c.bakedDefault);
        EXPECT_EQ(built.feedbackQueue() != nullptr, c.queue);
        EXPECT_EQ(built.userDataDeletion().hasFeedbackQueue(), c.queue);
        // The report sheets' attachments deliver with the graph's one fence and client, switch or not.
        const auto& attachments = built.hotkeyDiagnostics().attachmentRuntime;
        ASSERT_TRUE(attachments);
        EXPECT_EQ(&attachments->fence, &built.attachmentDeletionFence());
        EXPECT_EQ(attachments->client, built.feedbackClient());

        DictationWindowManager& windows = built.windowManager();
        windows.openFeedbackComposer(target());
        time.runUntilIdle();
        ASSERT_EQ(windows.feedbackWindow().has_value(), c.queue);
        if (!c.queue) {
            EXPECT_EQ(windows.feedbackComposer(), nullptr);
            continue;
        }
        // The composer is the feedback area's model, shown by its view over that very model.
        const auto model = std::dynamic_pointer_cast<FeedbackComposerModel>(windows.feedbackComposer());
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->target().requestID, target().requestID);
        const platform::WindowContent* content = desktop.windows().content(*windows.feedbackWindow());
        ASSERT_NE(content, nullptr);
        EXPECT_EQ(content->viewName, FeedbackComposerView::kViewName);
        const auto view = std::any_cast<std::shared_ptr<FeedbackComposerView>>(content->viewModel);
        EXPECT_EQ(view->sharedModel(), model);
        // The view edits the model's text; the footer follows.
        view->editText("Запятая не на месте");
        EXPECT_EQ(*model->text, "Запятая не на месте");
        ASSERT_TRUE(view->presentation().footer.primary);
        EXPECT_TRUE(view->presentation().footer.primary->enabled);
    }
}

TEST_F(AppGraphFeedbackTest, TheLaunchFlushesTheQueueAnEarlierRunLeftOnceThePreloadIsDone) {
    AppGraph& built = build(true);
    ASSERT_NE(built.feedbackQueue(), nullptr);
    const auto directory = built.foundation().privateFiles->feedbackQueueDirectory();
    std::filesystem::create_directories(directory);
    const auto damaged = directory / "0F0E0D0C-0B0A-4909-8807-060504030201.json";
    std::ofstream(damaged) << "not a queued item";
    time.runUntilIdle();
    // Building the graph sends nothing: only the launch's start-up task flushes.
    EXPECT_TRUE(std::filesystem::exists(damaged));

    built.start();
    time.runUntilIdle();
    // The flush read the queue: an item that does not decode is dropped so that it cannot hold up the others.
    EXPECT_FALSE(std::filesystem::exists(damaged));
}

TEST_F(AppGraphFeedbackTest, TheDeletionPauseGoesThroughTheQueueOrWithoutOneThroughTheFence) {
    for (const bool feedback : {true, false}) {
        SCOPED_TRACE(feedback ? "with queue" : "without queue");
        stopGraph();
        AppGraph& built = build(feedback);
        UserDataDeletion& deletion = built.userDataDeletion();
        DiagnosticHistoryAttachmentDeletionFence& fence = built.attachmentDeletionFence();
        const auto generation = fence.generation();

        auto local = concurrency::spawn(time.main(), deletion.beginLocalHistoryDeletion(kGraphFeedbackOwner));
        time.runUntilIdle();
        ASSERT_TRUE(local.isDone());
        EXPECT_FALSE(local.failed());
        EXPECT_EQ(fence.deletionDepth(), 1);
        EXPECT_EQ(fence.generation(), generation + 1);
        if (feedback) {
            EXPECT_TRUE(built.feedbackQueue()->isPaused());
        }
        deletion.endDeletion();
        EXPECT_EQ(fence.deletionDepth(), 0);
        if (feedback) {
            EXPECT_FALSE(built.feedbackQueue()->isPaused());
        }

        auto cloud = concurrency::spawn(time.main(), deletion.beginCloudDataDeletion(kGraphFeedbackOwner));
        time.runUntilIdle();
        ASSERT_TRUE(cloud.isDone());
        EXPECT_EQ(fence.deletionDepth(), 1);
        deletion.endDeletion();
        // An end without a begin counts nothing out.
        deletion.endDeletion();
        EXPECT_EQ(fence.deletionDepth(), 0);
    }
}

} // namespace
} // namespace orvane
