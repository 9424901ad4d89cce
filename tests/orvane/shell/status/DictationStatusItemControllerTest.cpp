/*
 * Tests DictationStatusItemController, which builds the menu bar status item from the session's
 * published state and the shell state and runs the status menu's commands. The fixture wires the
 * controller's dependencies to simulated desktop parts, a window manager world and small doubles
 * for the session roles. A session change notification makes the controller refresh on a later
 * turn of the main queue, and its idle counters record how often it refreshed and actually redrew.
 * Commands are invoked by name through performAction with a menu item as sender, whose represented
 * object carries an identifier or a dictionary. Reload, history clearing and cloud deletion run as
 * tasks that finish only when virtual time runs.
 */
#include "tests/orvane/shell/runtime/LaunchTestWorld.h"
#include "tests/orvane/shell/windows/WindowManagerWorld.h"

#include "orvane/session/roles/SessionHistoryClearingRole.h"
#include "orvane/session/roles/SessionStatusMenuRole.h"
#include "orvane/shell/status/DictationStatusItemController.h"
#include "orvane/shell/status/MenuBarStatusItemOwner.h"
#include "orvane/shell/status/StatusMenuDataDeletion.h"
#include "orvane/shell/status/SupabaseStatusMenuAccount.h"
#include "platform/sim/SimStatusBar.h"

#include "concurrency/Sleep.h"

namespace orvane::testsupport {
namespace {

// The status menu's view of the same session the window manager sees.
class StatusItemTestSession final : public SessionStatusMenuRole {
public:
    // Keeps references to the window test session and the history store, so both must outlive this
    // object. Commands are only counted or recorded.
    StatusItemTestSession(WindowTestSession& session, DictationHistoryStore& store)
        : session_(session), store_(store) {}
    const DictationSessionPublishedState& published() const override { return session_.published_; }
    void cancelRecordingFromStatusMenu() override { ++cancels; }
    void startManualPasteReplay() override { ++replays; }
    void labelElectronLanding(const platform::Uuid& id, const std::string& label) override {
        labels.emplace_back(id, label);
    }
    // Edits a copy and assigns the whole list back, because the published value is read with get()
    // and replaced as a unit.
    void removeLateCloudCopyTarget(const platform::Uuid& id) override {
        auto targets = session_.published_.lateCloudCopyTargets.get();
        std::erase_if(targets, [&](const auto& late) { return late.requestID == id; });
        session_.published_.lateCloudCopyTargets = targets;
    }
    DictationHistoryStore& historyStore() override { return store_; }

    int cancels = 0;
    int replays = 0;
    std::vector<std::pair<platform::Uuid, std::string>> labels;

private:
    WindowTestSession& session_;
    DictationHistoryStore& store_;
};

// The same session in the role that clears the history.
class StatusItemTestClearing final : public SessionHistoryClearingRole {
public:
    explicit StatusItemTestClearing(WindowTestSession& session) : session_(session) {}
    // Forwards the lease to the window test session, which records what was cleared.
    concurrency::Task<void> clearHistory(HistoryWriteLease lease) override { return session_.clearHistory(lease); }

private:
    WindowTestSession& session_;
};

// A fixed identifier from 16 copies of n, so equal n gives equal identifiers and tests can rebuild
// one.
platform::Uuid statusItemTestID(std::uint8_t n) {
    std::array<std::uint8_t, 16> bytes{};
    bytes.fill(n);
    return platform::Uuid::fromRandomBytes(bytes);
}

// Parameterised actions read their argument from the sender's represented object, so this is all a
// sender needs.
platform::MenuItem statusItemSender(platform::PropertyValue represented) {
    platform::MenuItem item;
    item.representedObject = std::move(represented);
    return item;
}

class StatusItemControllerTest : public WindowManagerWorld {
protected:
    // What the controller left for later turns runs while the fixture's fields still exist.
    ~StatusItemControllerTest() override {
        time_.runUntilIdle();
        controller_.reset();
    }

    // Builds the window manager world first if no test did, then creates the controller and keeps
    // it in controller_.
    DictationStatusItemController& makeController() {
        if (!manager_)
            build();
        controller_ = DictationStatusItemController::make({
            .main = time_.main(),
            .scope = scope_,
            .session = statusSession_,
            .statusItemOwner = owner_,
            .windowManager = *manager_,
            .account = *account_,
            .historyAdapter = *adapter_,
            .counters = counters_,
            .trace = trace_,
            .pasteboard = desktop_.pasteboard(),
            .lifecycle = lifecycle_,
            .application = desktop_.application(),
            .shellState = [this] { return shell_; },
            .onboardingSignInRequired = [this] { return signInRequired_; },
            .changeSources = {[this](std::function<void()> observer) { return sessionChanged_.connect(observer); }},
            .uptime = [this] { return std::chrono::duration<double>(time_.elapsed()).count(); },
            .scheduler =
                [this](std::function<void()> work, double delay) {
                    auto item = time_.main().postAfter(
                        std::chrono::duration_cast<concurrency::Duration>(std::chrono::duration<double>(delay)),
                        std::move(work));
                    return std::function<void()>([item] { item.cancel(); });
                },
            .refreshHotkeyMonitor = [this](std::string_view source) { hotkeyRefreshes_.emplace_back(source); },
            .reloadTranscription = [this]() -> concurrency::Task<void> {
                reloadSteps_.emplace_back("unload");
                co_await concurrency::sleepFor(std::chrono::seconds(1));
                reloadSteps_.emplace_back("preload");
            },
            .dataDeletion = dataDeletion_,
        });
        return *controller_;
    }
    // The first item the simulated bar shows, or null while the owner shows none.
    std::shared_ptr<const platform::sim::SimStatusBar::Shown> shown() {
        auto items = bar_.items();
        return items.empty() ? nullptr : items.front();
    }
    std::uint64_t counter(TavrinIdleActivityCounters::Counter which) { return counters_.value(which); }

    platform::sim::SimStatusBar bar_;
    MenuBarStatusItemOwner owner_{bar_};
    StatusItemTestSession statusSession_{session_, store_};
    StatusItemShellState shell_{"mic.fill", "Готово к диктовке"};
    concurrency::Signal<> sessionChanged_;
    std::vector<std::string> hotkeyRefreshes_;
    std::vector<std::string> reloadSteps_;
    RecordingLaunchLifecycle lifecycle_;
    StatusItemTestClearing clearing_{session_};
    std::shared_ptr<StatusMenuDataDeletion> dataDeletion_;
    std::optional<SupabaseStatusMenuAccount> statusMenuAccount_;
    std::shared_ptr<DictationStatusItemController> controller_;
};

// In the ready state the item draws the letter instead of the shell's symbol, and the
// accessibility label prefixes the product name. A later state shows its symbol, but only after
// the main queue runs.
TEST_F(StatusItemControllerTest, TheReadyStateShowsTheDrawnLetterAndOtherStatesTheirSymbol) {
    owner_.apply(true);
    makeController();
    auto item = shown();
    ASSERT_TRUE(item);
    EXPECT_FALSE(item->image.symbolName) << "the drawn letter";
    EXPECT_EQ(item->image.letter, "T");
    EXPECT_EQ(item->image.accessibilityDescription, "Tavrin");
    EXPECT_EQ(item->accessibilityLabel, "Tavrin: Готово к диктовке");
    EXPECT_EQ(item->toolTip, "Готово к диктовке");
    EXPECT_FALSE(item->menu.items.empty());

    shell_ = {"waveform", "Слушаю"};
    sessionChanged_.emit();
    EXPECT_EQ(item->image.symbolName, std::nullopt) << "nothing is read in the notification itself";
    time_.runUntilIdle();
    EXPECT_EQ(item->image.symbolName, std::string("waveform"));
    EXPECT_EQ(item->image.accessibilityDescription, "Tavrin: Слушаю");
    EXPECT_EQ(item->accessibilityLabel, "Tavrin: Слушаю");
}

// statusRenders rises only when the presentation changes. Late copy targets compare by identifier
// and order, so new text under the same identifier does not redraw, while a reordering does.
TEST_F(StatusItemControllerTest, TheItemIsRedrawnOnlyWhenWhatItShowsChanged) {
    owner_.apply(true);
    makeController();
    const auto renders = counter(TavrinIdleActivityCounters::Counter::statusRenders);
    std::array<std::uint8_t, 16> a{};
    a.fill(1);
    std::array<std::uint8_t, 16> b{};
    b.fill(2);
    const LateCloudCopyTarget first{platform::Uuid::fromRandomBytes(a), "один"};
    const LateCloudCopyTarget second{platform::Uuid::fromRandomBytes(b), "два"};
    // A reference to the published list, so each assignment below is published.
    auto& late = published().lateCloudCopyTargets;
    struct Step {
        const char* name;
        std::vector<LateCloudCopyTarget> targets;
        bool renders;
    };
    const Step steps[] = {
        {"added", {first}, true},
        {"text changed under the same identifier", {{first.requestID, "другой"}}, false},
        {"another added", {first, second}, true},
        {"reordered", {second, first}, true},
        {"removed", {first}, true},
        {"the same again", {first}, false},
    };
    auto expected = renders;
    for (const Step& step : steps) {
        late = step.targets;
        controller_->refresh();
        expected += step.renders ? 1 : 0;
        EXPECT_EQ(counter(TavrinIdleActivityCounters::Counter::statusRenders), expected) << step.name;
    }
    // A new transcript that keeps the copy entry as it was changes nothing drawn.
    published().transcript = "первый";
    controller_->refresh();
    published().transcript = "второй";
    controller_->refresh();
    // The first transcript changes the drawn menu once; the second leaves it as drawn. Refresh
    // calls keep counting either way, so they exceed renders.
    EXPECT_EQ(counter(TavrinIdleActivityCounters::Counter::statusRenders), expected + 1);
    EXPECT_GT(counter(TavrinIdleActivityCounters::Counter::statusRefreshCalls), expected + 1);
}

// With no item shown, refreshing draws nothing and no presentation is remembered. An item that
// appears is drawn at once, and one that is hidden and shown again is drawn again.
TEST_F(StatusItemControllerTest, WithoutAnItemRefreshOnlyCountsAndANewItemIsDrawnInFull) {
    makeController();
    EXPECT_EQ(counter(TavrinIdleActivityCounters::Counter::statusRenders), 0u);
    EXPECT_FALSE(controller_->lastRenderedPresentation());
    owner_.apply(true);
    ASSERT_TRUE(shown());
    EXPECT_EQ(shown()->toolTip, "Готово к диктовке");
    EXPECT_EQ(counter(TavrinIdleActivityCounters::Counter::statusRenders), 1u);
    owner_.apply(false);
    owner_.apply(true);
    EXPECT_EQ(counter(TavrinIdleActivityCounters::Counter::statusRenders), 2u) << "shown again: drawn again";
}

// lastTranscriptText trims its candidates and prefers the current transcript over the recoverable
// one once the transcript is non-blank.
TEST_F(StatusItemControllerTest, TheLastTranscriptIsTheFirstNonBlankCandidate) {
    makeController();
    EXPECT_FALSE(controller_->lastTranscriptText());
    published().lastRecoverableTranscript = std::string("  recovered \n");
    EXPECT_EQ(controller_->lastTranscriptText(), "recovered");
    published().transcript = " \n ";
    EXPECT_EQ(controller_->lastTranscriptText(), "recovered") << "blank counts as absent";
    published().transcript = "latest";
    EXPECT_EQ(controller_->lastTranscriptText(), "latest");
}

// Construction asks for one auth synchronisation at once. The hotkey refresh, tagged with its
// source, waits for a later turn.
TEST_F(StatusItemControllerTest, ConstructionAsksForTheFirstSynchronisationAndALaterHotkeyRefresh) {
    makeController();
    EXPECT_TRUE(hotkeyRefreshes_.empty()) << "on a later turn";
    EXPECT_EQ(controller_->authSynchronizationCoordinator().counters().requests, 1u);
    time_.runUntilIdle();
    EXPECT_EQ(hotkeyRefreshes_, std::vector<std::string>{"status_item_controller_init"});
    EXPECT_TRUE(adapter_->activeAccountNamespace()) << "the synchronisation mounted the account's history";
}

// With sign-in required, a sign-out makes onboarding the key window and turns the hotkey gate on.
// It also counts an auth publication, and the first trace line ends in "] auth". A later sign-in
// turns the gate off and calls the session's hotkey hook with true and "external_account_sign_in".
TEST_F(StatusItemControllerTest, SigningOutWhereSignInIsRequiredRestartsOnboardingAndSigningInLiftsTheGate) {
    signInRequired_ = true;
    makeAccount();
    build();
    owner_.apply(true);
    makeController();
    time_.runUntilIdle();
    account_->state() = SupabaseAuthState::signedOut();
    time_.runUntilIdle();
    ASSERT_TRUE(manager().onboardingWindow());
    EXPECT_TRUE(windows().isKey(*manager().onboardingWindow()));
    EXPECT_TRUE(manager().isHotkeyGateActive());
    EXPECT_GE(counter(TavrinIdleActivityCounters::Counter::authPublications), 1u);
    const auto lines = traceLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.front().ends_with("] auth")) << lines.front();

    windows().clickCloseButton(*manager().onboardingWindow());
    account_->state() = SupabaseAuthState::signedIn(std::nullopt);
    time_.runUntilIdle();
    EXPECT_FALSE(manager().isHotkeyGateActive()) << "an external sign-in lifts the gate";
    EXPECT_EQ(session_.hotkeyCalls.back(), (std::pair<bool, std::string>{true, "external_account_sign_in"}));
}

// With the fixture's default sign-in requirement, a sign-out opens no onboarding window.
TEST_F(StatusItemControllerTest, SigningOutElsewhereOnlyRefreshes) {
    makeController();
    time_.runUntilIdle();
    account_->state() = SupabaseAuthState::signedOut();
    time_.runUntilIdle();
    EXPECT_FALSE(manager().onboardingWindow());
}

// Both window commands open the settings window, on the history page and the general page
// respectively. Menu items target the controller itself.
TEST_F(StatusItemControllerTest, TheMenusWindowEntriesOpenTheirWindows) {
    owner_.apply(true);
    makeController();
    controller_->performAction("openHistoryWindow", {});
    ASSERT_TRUE(manager().settingsWindow());
    EXPECT_EQ(manager().settingsNavigation().destination.get(), TavrinSettingsDestination::history);
    controller_->performAction("openStatusWindow", {});
    EXPECT_EQ(manager().settingsNavigation().destination.get(), TavrinSettingsDestination::general);
    const auto& menu = shown()->menu;
    EXPECT_EQ(menu.items.front().target.lock(), controller_);
}

// With no transcript nothing is copied or traced. The copied text is trimmed, and one refused
// write leaves exactly one trace line, whose word is redacted.
TEST_F(StatusItemControllerTest, CopyingTheLastTranscriptTracesARefusingPasteboard) {
    makeController();
    controller_->performAction("copyLastTranscript", {});
    EXPECT_TRUE(traceLines().empty()) << "nothing to copy";
    published().transcript = "  привет \n";
    controller_->performAction("copyLastTranscript", {});
    EXPECT_EQ(desktop_.pasteboard().contentsString(), "привет");
    desktop_.pasteboard().refuseWrites(1);
    published().transcript = "second";
    controller_->performAction("copyLastTranscript", {});
    const auto lines = traceLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines.front().find("redacted_unknown"), std::string::npos) << "the word is not a launch step";
}

// The sender carries the identifier as an uppercase string. A refused write keeps the target
// offered; a successful one copies the text and removes it. A removed or unparsable identifier
// copies nothing.
TEST_F(StatusItemControllerTest, ALateTextIsCopiedAndLeavesTheListOnlyWhenTheWriteSucceeded) {
    makeController();
    const auto id = statusItemTestID(4);
    published().lateCloudCopyTargets = std::vector<LateCloudCopyTarget>{{id, "поздний текст"}};
    const auto sender = statusItemSender(platform::PropertyValue(id.upperString()));
    desktop_.pasteboard().refuseWrites(1);
    controller_->performAction("copyLateCloudTranscript:", sender);
    EXPECT_EQ(published().lateCloudCopyTargets.get().size(), 1u) << "a failed write keeps it on offer";
    controller_->performAction("copyLateCloudTranscript:", sender);
    EXPECT_EQ(desktop_.pasteboard().contentsString(), "поздний текст");
    EXPECT_TRUE(published().lateCloudCopyTargets.get().empty());

    // Already removed, or not an identifier: nothing happens.
    desktop_.pasteboard().clearContents();
    controller_->performAction("copyLateCloudTranscript:", sender);
    controller_->performAction("copyLateCloudTranscript:", statusItemSender(platform::PropertyValue("nope")));
    EXPECT_FALSE(desktop_.pasteboard().contentsString());
}

// Quit records userQuit as the end reason and asks the application to terminate exactly once.
TEST_F(StatusItemControllerTest, QuitRecordsTheUsersReasonAndAsksTheApplicationToTerminate) {
    makeController();
    controller_->performAction("quit", {});
    EXPECT_EQ(lifecycle_.reasons, std::vector<LaunchEndReason>{LaunchEndReason::userQuit});
    EXPECT_EQ(desktop_.callLog().count("application.terminate"), 1u);
}

// Cancel and paste go straight to the session. Labelling needs a dictionary with both "id" and
// "label"; one without a label is ignored.
TEST_F(StatusItemControllerTest, TheSessionsCommandsGoToTheSession) {
    makeController();
    controller_->performAction("cancelRecording", {});
    controller_->performAction("pasteLastTranscript", {});
    EXPECT_EQ(statusSession_.cancels, 1);
    EXPECT_EQ(statusSession_.replays, 1);

    const auto id = statusItemTestID(9);
    platform::PropertyValue::Dictionary withoutLabel{{"id", platform::PropertyValue(id.upperString())}};
    controller_->performAction("labelElectronLanding:", statusItemSender(platform::PropertyValue(withoutLabel)));
    EXPECT_TRUE(statusSession_.labels.empty()) << "no label, nothing happens";
    auto labelled = withoutLabel;
    labelled.emplace("label", platform::PropertyValue("landed"));
    controller_->performAction("labelElectronLanding:", statusItemSender(platform::PropertyValue(labelled)));
    ASSERT_EQ(statusSession_.labels.size(), 1u);
    EXPECT_EQ(statusSession_.labels.front(), (std::pair<platform::Uuid, std::string>{id, "landed"}));
}

// In an automatic anonymous build the sign-out is blocked and logged once. History stays mounted,
// with no teardown prepared and no backend sign-out.
TEST_F(StatusItemControllerTest, SigningOutInAnAutomaticAnonymousBuildKeepsTheHistoryMounted) {
    makeAccount(AppAuthenticationExperience::automaticAnonymous);
    makeController();
    time_.runUntilIdle();
    ASSERT_TRUE(adapter_->activeAccountNamespace());
    controller_->performAction("signOut", {});
    time_.runUntilIdle();
    EXPECT_TRUE(adapter_->activeAccountNamespace());
    EXPECT_FALSE(adapter_->signOutTeardownPrepared());
    EXPECT_EQ(backendSignOuts_, 0);
    EXPECT_EQ(desktop_.log().count("manual_sign_out_blocked_by_channel_policy"), 1u);
}

// performAction returns before the task starts. Running the queue reaches the one-second wait, and
// advancing one second completes it.
TEST_F(StatusItemControllerTest, ReloadingTheConfigurationUnloadsAndPreparesAgainInATaskOfItsOwn) {
    auto& controller = makeController();
    controller.performAction(DictationStatusItemController::kReloadConfiguration, platform::MenuItem{});
    EXPECT_TRUE(reloadSteps_.empty()) << "the action returns at once";
    time_.runUntilIdle();
    EXPECT_EQ(reloadSteps_, std::vector<std::string>{"unload"});
    time_.advance(std::chrono::seconds(1));
    EXPECT_EQ(reloadSteps_, (std::vector<std::string>{"unload", "preload"}));
}

// Clearing history and deleting cloud data each run in a later task and report failure with an
// alert. A controller destroyed before its task runs shows no alert and clears nothing.
TEST_F(StatusItemControllerTest, TheDestructiveCommandsRunInATaskOfTheirOwnThatAGoneControllerNeverStarts) {
    makeAccount();
    // Signed out before the deletion object is built, so the account check behind history clearing
    // fails.
    account_->state() = SupabaseAuthState::signedOut();
    statusMenuAccount_.emplace(*account_);
    dataDeletion_ = std::make_shared<StatusMenuDataDeletion>(StatusMenuDataDeletion::Dependencies{
        .alerts = desktop_.alerts(),
        .account = *statusMenuAccount_,
        .session = clearing_,
        .currentWriteLease = [this] { return store_.currentWriteLease(); },
        .bundleIdentifier = std::string("com.varnel.dictation"),
        .crypto = desktop_.crypto(),
        .userDataEndpoint = []() -> concurrency::Task<std::optional<PrincipalEndpoint>> { co_return std::nullopt; },
        .logger = platform::Logger(desktop_.log(), "test", "app"),
    });
    makeController();
    time_.runUntilIdle();

    controller_->performAction(DictationStatusItemController::kClearLocalHistory, {});
    EXPECT_TRUE(desktop_.alerts().shown().empty()) << "the action returns at once";
    time_.runUntilIdle();
    ASSERT_EQ(desktop_.alerts().shown().size(), 1u);
    EXPECT_EQ(desktop_.alerts().shown().back().messageText, "Не удалось проверить текущий аккаунт");

    controller_->performAction(DictationStatusItemController::kDeleteCloudData, {});
    time_.runUntilIdle();
    ASSERT_EQ(desktop_.alerts().shown().size(), 2u);
    EXPECT_EQ(desktop_.alerts().shown().back().messageText, "Не удалось удалить облачные данные");

    // Gone before its task ran: nothing is shown.
    controller_->performAction(DictationStatusItemController::kDeleteCloudData, {});
    // Reset before the queue runs, so the posted task finds no controller.
    controller_.reset();
    time_.runUntilIdle();
    EXPECT_EQ(desktop_.alerts().shown().size(), 2u);
    EXPECT_TRUE(session_.clearedLeases.empty());
}

} // namespace
} // namespace orvane::testsupport
