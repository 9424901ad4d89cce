// A report about a dictation through the whole application: the dictation typed by the relay's transcript, the
// feedback window opened on it, the comment typed into its view and sent through the graph's queue and feedback client
// over loopback TLS to the backend's feedback resources, with the dictation's audio from the history; and the status
// menu's cloud deletion request on the same wire.
#include "concurrency/Spawn.h"
#include "orvane/account/SupabaseAuthService.h"
#include "orvane/feedback/FeedbackQueue.h"
#include "orvane/feedback/FriendFeedback.h"
#include "orvane/feedback/composer/FeedbackComposerModel.h"
#include "orvane/feedback/composer/FeedbackComposerView.h"
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/history/HistoryAuthLifecycleAdapter.h"
#include "orvane/records/UnicodeText.h"
#include "orvane/session/roles/SessionHudRole.h"
#include "orvane/shell/status/UserDataDeletion.h"
#include "orvane/shell/windows/DictationWindowManager.h"
#include "shared/AppChannelNamespace.h"
#include "tests/orvane/shell/runtime/DictationEndToEndWorld.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <vector>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using testsupport::DictationEndToEndWorld;
using testsupport::FakeFeedbackDelivery;

constexpr const char* kReportedTranscript = "Привет, мир.";

std::string feedbackEndToEndReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class FeedbackEndToEnd : public ::testing::Test {
protected:
    // The user turned feedback on before this launch.
    void SetUp() override {
        auto& desktop = world.desktop();
        const auto* contract = AppChannelNamespace::contract(desktop.process().bundleIdentifier());
        ASSERT_TRUE(desktop.preferences()
                        .suite(contract->userDefaultsSuiteName)
                        ->set(FriendFeedback::kEnabledKey, platform::PropertyValue(true)));
        ASSERT_TRUE(world.launch());
    }

    std::string accessToken() {
        auto resolving = concurrency::spawn(world.time().main(), world.graph().accountService().resolveSession());
        EXPECT_TRUE(world.pumpUntil([&] { return resolving.isDone(); }));
        return resolving.get().value_or("");
    }

    DictationEndToEndWorld world;
};

TEST_F(FeedbackEndToEnd, AReportOnTheLatestDictationReachesTheBackendWithItsAudio) {
    ASSERT_NE(world.graph().feedbackQueue(), nullptr);
    world.scriptTranscript(kReportedTranscript);
    world.holdShortcutFor(2000ms);
    DictationHistoryStore& history = world.graph().historyStore();
    ASSERT_TRUE(world.pumpUntil([&] {
        return world.session().published().state->is(DictationSessionState::Kind::idle) && !history.catalog().empty() &&
               world.session().published().latestFeedbackTarget.get().has_value();
    }));
    const platform::Uuid requestID = history.catalog().front().id;

    DictationWindowManager& windows = world.graph().windowManager();
    windows.openFeedbackForLatestDictation();
    ASSERT_TRUE(world.pumpUntil([&] { return windows.feedbackComposer() != nullptr; }));
    ASSERT_TRUE(windows.feedbackWindow());
    const platform::WindowContent* content = world.desktop().windows().content(*windows.feedbackWindow());
    ASSERT_NE(content, nullptr);
    const auto view = std::any_cast<std::shared_ptr<FeedbackComposerView>>(content->viewModel);
    const FeedbackComposerModel& model = view->model();
    EXPECT_EQ(model.target().requestID, requestID.upperString());
    ASSERT_TRUE(model.canPlayAudio());

    view->editText("Запятая лишняя");
    view->press(FeedbackComposerButton::send);
    ASSERT_TRUE(world.pumpUntil([&] { return model.phase->kind == FeedbackComposerPhase::Kind::sent; }));
    EXPECT_EQ(view->presentation().footer.status, "Спасибо! Отправлено ✓");

    const auto deliveries = world.diagnostics().feedbackDeliveries();
    ASSERT_EQ(deliveries.size(), 1u);
    const FakeFeedbackDelivery& delivery = deliveries.front();
    EXPECT_TRUE(delivery.wellFormed);
    EXPECT_EQ(delivery.route, FakeFeedbackDelivery::Route::withAudio);
    EXPECT_EQ(delivery.bearer, accessToken());
    ASSERT_TRUE(delivery.payload);
    const auto payload = nlohmann::json::parse(*delivery.payload);
    EXPECT_EQ(payload.at("text"), "Запятая лишняя");
    EXPECT_EQ(payload.at("request_id"), requestID.upperString());
    EXPECT_EQ(payload.at("transcript_snapshot"), kReportedTranscript);
    EXPECT_EQ(payload.at("feedback_id"), unicode::uppercased(*model.feedbackReceiptID.get()));
    // The audio is the dictation's own, as the history keeps it.
    ASSERT_TRUE(history.directory());
    EXPECT_EQ(delivery.audio, feedbackEndToEndReadFile(*history.directory() / (requestID.upperString() + ".m4a")));
    // Sent: nothing is left in the queue.
    EXPECT_TRUE(world.graph().feedbackQueue()->storage().loadQueue().empty());
}

// With the composer's window in front the shortcut records the comment with the composer's own capture: the session
// hands the press and the release to the composer, nothing is dictated into the editor, and the take goes on to be
// transcribed. (The fake relay serves the dictation protocol only, so the take's transcription is not followed here.)
TEST_F(FeedbackEndToEnd, TheShortcutRecordsTheCommentWhileTheComposerIsInFront) {
    FeedbackTarget target;
    target.requestID = "1D2C3B4A-5E6F-4A7B-8C9D-0E1F2A3B4C5D";
    target.transcriptSnapshot = kReportedTranscript;
    DictationWindowManager& windows = world.graph().windowManager();
    windows.openFeedbackComposer(target);
    ASSERT_TRUE(world.pumpUntil([&] { return windows.feedbackComposer() != nullptr; }));
    const auto view = std::any_cast<std::shared_ptr<FeedbackComposerView>>(
        world.desktop().windows().content(*windows.feedbackWindow())->viewModel);
    const FeedbackComposerModel& model = view->model();

    std::vector<FeedbackComposerPhase::Kind> phases;
    const auto observing = model.phase.onDidChange([&](const FeedbackComposerPhase& phase) {
        if (phases.empty() || phases.back() != phase.kind)
            phases.push_back(phase.kind);
    });
    world.scriptTranscript("Лишняя запятая");
    world.holdShortcutFor(2000ms);
    ASSERT_GE(phases.size(), 2u);
    EXPECT_EQ(phases[0], FeedbackComposerPhase::Kind::recording);
    EXPECT_EQ(phases[1], FeedbackComposerPhase::Kind::transcribing);
    const auto names = world.traceEventNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "hotkey_routed_scoped"), 2);
    EXPECT_EQ(std::count(names.begin(), names.end(), "capture_started"), 0);
    EXPECT_TRUE(world.relay().requests("/v1/dictation/submit").empty());
    EXPECT_EQ(world.editor().field.value(), "");
}

// The account's history goes (a sign-out, another account): the window manager lets go of the composer first, which
// drops what belongs to the account, so a send from its view afterwards sends nothing.
TEST_F(FeedbackEndToEnd, TheComposerIsLetGoWhenTheAccountsHistoryIsUnmounted) {
    FeedbackTarget target;
    target.requestID = "2A3B4C5D-6E7F-4081-9203-A4B5C6D7E8F9";
    target.transcriptSnapshot = kReportedTranscript;
    DictationWindowManager& windows = world.graph().windowManager();
    windows.openFeedbackComposer(target);
    ASSERT_TRUE(world.pumpUntil([&] { return windows.feedbackComposer() != nullptr; }));
    const auto view = std::any_cast<std::shared_ptr<FeedbackComposerView>>(
        world.desktop().windows().content(*windows.feedbackWindow())->viewModel);
    view->editText("Слишком поздно");
    ASSERT_TRUE(world.graph().historyStore().isMounted());

    world.graph().historyAdapter().unmountActiveAccount();
    world.time().runUntilIdle();
    EXPECT_EQ(windows.feedbackComposer(), nullptr);
    EXPECT_FALSE(world.desktop().windows().isVisible(*windows.feedbackWindow()));
    EXPECT_FALSE(world.graph().historyStore().isMounted());

    // A send that goes ahead says so at once (the composer shows it sending); the refused one stays idle. Once the
    // application is quiet, whatever the press started has run or reached the backend.
    view->press(FeedbackComposerButton::send);
    EXPECT_EQ(view->model().phase->kind, FeedbackComposerPhase::Kind::idle);
    ASSERT_TRUE(world.settle());
    EXPECT_EQ(view->model().phase->kind, FeedbackComposerPhase::Kind::idle);
    EXPECT_TRUE(world.diagnostics().feedbackDeliveries().empty());
    EXPECT_TRUE(world.graph().feedbackQueue()->storage().loadQueue().empty());
}

// The backend never answers the report; the user quits. The stop waits for the send, which ends without deleting the
// item: it goes at the next launch.
TEST_F(FeedbackEndToEnd, AQuitWhileAReportIsOnItsWayKeepsItForTheNextLaunch) {
    testsupport::TestResponse silent;
    silent.fault = testsupport::TestResponse::Fault::neverAnswer;
    world.diagnostics().scriptFeedback(testsupport::FakeDiagnosticsBackend::kFeedbackPath, silent);
    FeedbackTarget target;
    target.requestID = "6C0F9B52-3E1A-4D7B-9F20-5A4B3C2D1E0F";
    target.transcriptSnapshot = kReportedTranscript;
    DictationWindowManager& windows = world.graph().windowManager();
    windows.openFeedbackComposer(target);
    ASSERT_TRUE(world.pumpUntil([&] { return windows.feedbackComposer() != nullptr; }));
    const auto view = std::any_cast<std::shared_ptr<FeedbackComposerView>>(
        world.desktop().windows().content(*windows.feedbackWindow())->viewModel);
    view->editText("Не то слово");
    view->press(FeedbackComposerButton::send);
    ASSERT_TRUE(world.pumpUntil([&] { return world.diagnostics().feedbackDeliveries().size() == 1; }));
    EXPECT_EQ(view->model().phase->kind, FeedbackComposerPhase::Kind::sending);

    auto stopping = concurrency::spawn(world.time().main(), world.graph().stop());
    ASSERT_TRUE(world.pumpUntil([&] { return stopping.isDone(); }, 20s, concurrency::Duration::zero()));
    const auto queued = world.graph().feedbackQueue()->storage().loadQueue();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued.front().second.submission.fields().text, "Не то слово");
}

TEST_F(FeedbackEndToEnd, TheCloudDeletionPausesFeedbackAndAsksTheBackendToDeleteTheAccountsData) {
    UserDataDeletion& deletion = world.graph().userDataDeletion();
    auto resolving = concurrency::spawn(world.time().main(), deletion.endpoint());
    ASSERT_TRUE(world.pumpUntil([&] { return resolving.isDone(); }));
    const auto endpoint = resolving.get();
    ASSERT_TRUE(endpoint);
    EXPECT_EQ(endpoint->principal.kind, FeedbackPrincipal::Kind::authenticatedSubject);

    auto pausing = concurrency::spawn(world.time().main(), deletion.beginCloudDataDeletion(endpoint->principal));
    ASSERT_TRUE(world.pumpUntil([&] { return pausing.isDone(); }));
    EXPECT_TRUE(world.graph().feedbackQueue()->isPaused());
    auto deleting = concurrency::spawn(world.time().main(), deletion.deleteUserData(endpoint->url, endpoint->token));
    ASSERT_TRUE(world.pumpUntil([&] { return deleting.isDone(); }));
    EXPECT_FALSE(deleting.failed());
    deletion.endDeletion();
    EXPECT_FALSE(world.graph().feedbackQueue()->isPaused());

    const auto deliveries = world.diagnostics().feedbackDeliveries();
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries.front().route, FakeFeedbackDelivery::Route::deletion);
    EXPECT_EQ(deliveries.front().bearer, endpoint->token);
    EXPECT_EQ(deliveries.front().answeredStatus, 204);
}

} // namespace
} // namespace orvane
