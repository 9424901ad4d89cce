/*
 * Tests DictationStatusItemController on top of the WindowManagerWorld fixture, with a simulated
 * status bar whose item exists only while MenuBarStatusItemOwner::apply(true) is in effect.
 * makeController reads the shell state and the sign-in requirement through lambdas, so tests
 * change what the controller sees by assigning fields. Session changes arrive through
 * sessionChanged_, delayed work goes onto the virtual-time main executor, and hotkey refresh
 * requests are recorded by source. The statusRenders and statusRefreshCalls counters show when the
 * item is actually redrawn versus merely refreshed. The tests cover the drawn icon, redraw
 * economy, the choice of last transcript, the first auth synchronisation, reactions to signing out
 * and in, and the menu's actions.
 */
#include "tests/orvane/shell/WindowManagerWorld.h"

#include "orvane/session/roles/SessionStatusMenuRole.h"
#include "orvane/shell/DictationStatusItemController.h"
#include "orvane/shell/MenuBarStatusItemOwner.h"
#include "platform/sim/SimStatusBar.h"

namespace orvane::testsupport {
namespace {

// The status menu's view of the same session the window manager sees.
class StatusItemTestSession final : public SessionStatusMenuRole {
public:
    // Hands the controller the window manager's session state, and its history store, by
    // reference; both must outlive this object. All status-menu commands are no-ops.
    StatusItemTestSession(WindowTestSession& session, DictationHistoryStore& store)
        : session_(session), store_(store) {}
    const DictationSessionPublishedState& published() const override { return session_.published_; }
    void cancelRecordingFromStatusMenu() override {}
    void startManualPasteReplay() override {}
    void labelElectronLanding(const platform::Uuid&, const std::string&) override {}
    void removeLateCloudCopyTarget(const platform::Uuid&) override {}
    DictationHistoryStore& historyStore() override { return store_; }

private:
    WindowTestSession& session_;
    DictationHistoryStore& store_;
};

class StatusItemControllerTest : public WindowManagerWorld {
protected:
    // What the controller left for later turns runs while the fixture's fields still exist.
    ~StatusItemControllerTest() override {
        time_.runUntilIdle();
        controller_.reset();
    }

    DictationStatusItemController& makeController() {
        // build() runs only if no manager exists yet, so tests that built the world themselves, as
        // the sign-in test does, keep that setup.
        if (!manager_)
            build();
        // shellState and onboardingSignInRequired are lambdas that read fields, so assigning
        // shell_ or signInRequired_ later changes what the next refresh sees.
        controller_ = DictationStatusItemController::make({
            .main = time_.main(),
            .scope = &scope_,
            .session = statusSession_,
            .statusItemOwner = owner_,
            .windowManager = *manager_,
            .account = *account_,
            .historyAdapter = *adapter_,
            .counters = counters_,
            .trace = trace_,
            .shellState = [this] { return shell_; },
            .onboardingSignInRequired = [this] { return signInRequired_; },
            .changeSources = {[this](std::function<void()> observer) { return sessionChanged_.connect(observer); }},
            .uptime = [this] { return std::chrono::duration<double>(time_.elapsed()).count(); },
            .scheduler =
                [this](std::function<void()> work, double delay) {
                    // The delay comes in seconds as a double and is converted to a Duration, so
                    // 0.25 becomes 250 ms of virtual time. The returned function cancels the
                    // posted item.
                    auto item = time_.main().postAfter(
                        std::chrono::duration_cast<concurrency::Duration>(std::chrono::duration<double>(delay)),
                        std::move(work));
                    return std::function<void()>([item] { item.cancel(); });
                },
            .refreshHotkeyMonitor = [this](std::string_view source) { hotkeyRefreshes_.emplace_back(source); },
        });
        return *controller_;
    }
    std::shared_ptr<const platform::sim::SimStatusBar::Shown> shown() {
        auto items = bar_.items();
        // The first shown item, or null when the owner has not put one on the bar.
        return items.empty() ? nullptr : items.front();
    }
    std::uint64_t counter(TavrinIdleActivityCounters::Counter which) { return counters_.value(which); }

    platform::sim::SimStatusBar bar_;
    MenuBarStatusItemOwner owner_{bar_};
    StatusItemTestSession statusSession_{session_, store_};
    StatusItemShellState shell_{"mic.fill", "Готово к диктовке"};
    concurrency::Signal<> sessionChanged_;
    std::vector<std::string> hotkeyRefreshes_;
    std::shared_ptr<DictationStatusItemController> controller_;
};

TEST_F(StatusItemControllerTest, TheReadyStateShowsTheDrawnLetterAndOtherStatesTheirSymbol) {
    // The item is shown before the controller exists, so the controller draws into it from the
    // start.
    owner_.apply(true);
    makeController();
    auto item = shown();
    ASSERT_TRUE(item);
    // Even though the shell state names the symbol "mic.fill", the ready state draws the letter
    // instead.
    EXPECT_FALSE(item->image.symbolName) << "the drawn letter";
    EXPECT_EQ(item->image.letter, "T");
    EXPECT_EQ(item->image.accessibilityDescription, "Tavrin");
    EXPECT_EQ(item->accessibilityLabel, "Tavrin: Готово к диктовке");
    EXPECT_EQ(item->toolTip, "Готово к диктовке");
    EXPECT_FALSE(item->menu.items.empty());

    shell_ = {"waveform", "Слушаю"};
    // The change notification only schedules a refresh. The item keeps its old image until the
    // main executor runs.
    sessionChanged_.emit();
    EXPECT_EQ(item->image.symbolName, std::nullopt) << "nothing is read in the notification itself";
    time_.runUntilIdle();
    EXPECT_EQ(item->image.symbolName, std::string("waveform"));
    EXPECT_EQ(item->image.accessibilityDescription, "Tavrin: Слушаю");
    EXPECT_EQ(item->accessibilityLabel, "Tavrin: Слушаю");
}

TEST_F(StatusItemControllerTest, TheItemIsRedrawnOnlyWhenWhatItShowsChanged) {
    owner_.apply(true);
    makeController();
    const auto renders = counter(TavrinIdleActivityCounters::Counter::statusRenders);
    // Two fixed byte patterns give two distinct, repeatable identifiers for the copy targets.
    std::array<std::uint8_t, 16> a{};
    a.fill(1);
    std::array<std::uint8_t, 16> b{};
    b.fill(2);
    const LateCloudCopyTarget first{platform::Uuid::fromRandomBytes(a), "один"};
    const LateCloudCopyTarget second{platform::Uuid::fromRandomBytes(b), "два"};
    auto& late = published().lateCloudCopyTargets;
    struct Step {
        const char* name;
        std::vector<LateCloudCopyTarget> targets;
        bool renders;
    };
    // A redraw follows the set and order of target identifiers. The first step adds a target and
    // redraws, while a new label under the same identifier and a repeat of the last list do not.
    const Step steps[] = {
        {"added", {first}, true},
        {"text changed under the same identifier", {{first.requestID, "другой"}}, false},
        {"another added", {first, second}, true},
        {"reordered", {second, first}, true},
        {"removed", {first}, true},
        {"the same again", {first}, false},
    };
    // The running expectation starts from whatever was already rendered when the controller was
    // made and adds one for each step that redraws.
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
    // Changing the transcript twice adds exactly one redraw, while every refresh call is counted,
    // so the refresh-call counter ends above the render counter.
    EXPECT_EQ(counter(TavrinIdleActivityCounters::Counter::statusRenders), expected + 1);
    EXPECT_GT(counter(TavrinIdleActivityCounters::Counter::statusRefreshCalls), expected + 1);
}

TEST_F(StatusItemControllerTest, WithoutAnItemRefreshOnlyCountsAndANewItemIsDrawnInFull) {
    makeController();
    EXPECT_EQ(counter(TavrinIdleActivityCounters::Counter::statusRenders), 0u);
    // With no item on the bar, refresh draws nothing and no presentation is recorded.
    EXPECT_FALSE(controller_->lastRenderedPresentation());
    owner_.apply(true);
    ASSERT_TRUE(shown());
    EXPECT_EQ(shown()->toolTip, "Готово к диктовке");
    EXPECT_EQ(counter(TavrinIdleActivityCounters::Counter::statusRenders), 1u);
    owner_.apply(false);
    owner_.apply(true);
    // Hiding and showing the item again gives a new item, which is drawn in full even though the
    // state is unchanged.
    EXPECT_EQ(counter(TavrinIdleActivityCounters::Counter::statusRenders), 2u) << "shown again: drawn again";
}

TEST_F(StatusItemControllerTest, TheLastTranscriptIsTheFirstNonBlankCandidate) {
    makeController();
    EXPECT_FALSE(controller_->lastTranscriptText());
    // Surrounding spaces and newlines are trimmed, so "  recovered \n" is offered as "recovered".
    published().lastRecoverableTranscript = std::string("  recovered \n");
    EXPECT_EQ(controller_->lastTranscriptText(), "recovered");
    published().transcript = " \n ";
    EXPECT_EQ(controller_->lastTranscriptText(), "recovered") << "blank counts as absent";
    published().transcript = "latest";
    EXPECT_EQ(controller_->lastTranscriptText(), "latest");
}

TEST_F(StatusItemControllerTest, ConstructionAsksForTheFirstSynchronisationAndALaterHotkeyRefresh) {
    makeController();
    EXPECT_TRUE(hotkeyRefreshes_.empty()) << "on a later turn";
    // Construction requests one synchronisation at once, while the hotkey refresh waits for a
    // later turn of the main executor.
    EXPECT_EQ(controller_->authSynchronizationCoordinator().counters().requests, 1u);
    time_.runUntilIdle();
    EXPECT_EQ(hotkeyRefreshes_, std::vector<std::string>{"status_item_controller_init"});
    EXPECT_TRUE(adapter_->activeAccountNamespace()) << "the synchronisation mounted the account's history";
}

TEST_F(StatusItemControllerTest, SigningOutWhereSignInIsRequiredRestartsOnboardingAndSigningInLiftsTheGate) {
    // With sign-in required, the account and the world are built explicitly before the controller,
    // so the controller observes this account.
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
    // The first trace line comes from the auth publication and ends with "] auth".
    EXPECT_TRUE(lines.front().ends_with("] auth")) << lines.front();

    // The onboarding window is closed first, so it is the external sign-in, not onboarding, that
    // lifts the hotkey gate.
    windows().clickCloseButton(*manager().onboardingWindow());
    account_->state() = SupabaseAuthState::signedIn(std::nullopt);
    time_.runUntilIdle();
    EXPECT_FALSE(manager().isHotkeyGateActive()) << "an external sign-in lifts the gate";
    EXPECT_EQ(session_.hotkeyCalls.back(), (std::pair<bool, std::string>{true, "external_account_sign_in"}));
}

TEST_F(StatusItemControllerTest, SigningOutElsewhereOnlyRefreshes) {
    // Here sign-in is not required, so signing out only refreshes and no onboarding window opens.
    makeController();
    time_.runUntilIdle();
    account_->state() = SupabaseAuthState::signedOut();
    time_.runUntilIdle();
    EXPECT_FALSE(manager().onboardingWindow());
}

TEST_F(StatusItemControllerTest, TheMenusWindowEntriesOpenTheirWindows) {
    owner_.apply(true);
    makeController();
    controller_->performAction("openHistoryWindow", {});
    ASSERT_TRUE(manager().settingsWindow());
    EXPECT_EQ(manager().settingsNavigation().destination.get(), TavrinSettingsDestination::history);
    controller_->performAction("openStatusWindow", {});
    EXPECT_EQ(manager().settingsNavigation().destination.get(), TavrinSettingsDestination::general);
    const auto& menu = shown()->menu;
    // Menu items hold the controller weakly as their target, so lock() gives back the same
    // controller only while it is alive.
    EXPECT_EQ(menu.items.front().target.lock(), controller_);
}

} // namespace
} // namespace orvane::testsupport
