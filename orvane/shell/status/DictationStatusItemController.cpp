/*
 * Drives the menu bar status item: it draws the item's image, label and menu from the session's
 * shell state and transcripts, and carries out the menu's commands. On account changes it
 * re-presents onboarding or opens the hotkey gate, and it requests a history synchronization for
 * the current credential generation. It is built through make, which places it in a shared pointer
 * before construct wires its subscriptions, because these need weak_from_this. Change
 * notifications arrive before values change, so work is posted to a later main-thread turn through
 * later, which drops it once the controller is gone.
 */
#include "orvane/shell/status/DictationStatusItemController.h"

#include "concurrency/Executor.h"
#include "concurrency/ServiceScope.h"
#include "concurrency/Spawn.h"
#include "orvane/account/SupabaseAuthService.h"
#include "orvane/foundation/TextChecks.h"
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/history/HistoryAuthLifecycleAdapter.h"
#include "orvane/injection/routes/TranscriptPasteboardWrites.h"
#include "orvane/session/roles/SessionStatusMenuRole.h"
#include "orvane/shell/runtime/LaunchLifecycle.h"
#include "orvane/shell/runtime/LaunchTrace.h"
#include "orvane/shell/status/MenuBarStatusItemOwner.h"
#include "orvane/shell/status/StatusItemHelpers.h"
#include "orvane/shell/status/StatusMenuDataDeletion.h"
#include "orvane/shell/status/TavrinStatusMenu.h"
#include "orvane/shell/windows/DictationWindowManager.h"
#include "platform/Application.h"

#include <algorithm>

namespace orvane {

namespace {

// Only a system-symbol glyph passes its symbol name; any other kind builds the image spec without
// one, from the description alone.
platform::StatusItemImage statusItemImage(const TavrinMenuBarGlyph& glyph, const std::string& description) {
    const auto spec = makeStatusItemImage(glyph.kind == TavrinMenuBarGlyph::Kind::systemSymbol
                                              ? std::optional<std::string>(glyph.symbolName)
                                              : std::nullopt,
                                          description);
    return {.symbolName = spec.symbolName,
            .letter = spec.letter,
            .pointSize = spec.pointSize,
            .semibold = spec.semibold,
            .size = {spec.width, spec.height},
            .isTemplate = spec.isTemplate,
            .accessibilityDescription = spec.accessibilityDescription};
}

} // namespace

// construct runs only after a shared pointer owns the object, because it uses weak_from_this,
// which is empty inside the constructor.
std::shared_ptr<DictationStatusItemController> DictationStatusItemController::make(Dependencies dependencies) {
    auto controller = std::make_shared<DictationStatusItemController>(std::move(dependencies));
    controller->construct();
    return controller;
}

DictationStatusItemController::DictationStatusItemController(Dependencies dependencies)
    : dependencies_(std::move(dependencies)) {}

DictationStatusItemController::~DictationStatusItemController() {
    // Clears the owner's callback, so an item change after destruction reaches no handler.
    dependencies_.statusItemOwner.setDidChange({});
}

void DictationStatusItemController::construct() {
    // Seeds the last known sign-in state, so the first account change compares against the state
    // at construction.
    lastKnownSignedIn_ = isSignedIn();
    const auto weak = weak_from_this();
    dependencies_.statusItemOwner.setDidChange([weak](platform::StatusItem*) {
        if (auto self = weak.lock())
            self->onStatusItemChanged();
    });
    if (auto* item = dependencies_.statusItemOwner.statusItem(); item && item->hasButton()) {
        item->setImagePosition(platform::StatusItemImagePosition::imageOnly);
        item->setToolTip("Tavrin");
    }
    // The notifications come before the change: the work runs on a later turn, when the new values are in place.
    for (const auto& source : dependencies_.changeSources)
        cancellables_.push_back(source([this] { later([](auto& self) { self.refresh(); }); }));
    cancellables_.push_back(dependencies_.account.onObjectWillChange([this] {
        // Every account announcement is counted. On a later turn, sign-in handling runs and a
        // synchronization is requested for whatever credential generation is current by then.
        dependencies_.counters.add(TavrinIdleActivityCounters::Counter::authPublications, 1);
        later([](auto& self) {
            self.handleAuthStateChange();
            self.requestSynchronization();
        });
    }));
    // The first draw and the first synchronization request happen at once, without waiting for any
    // change.
    refresh();
    requestSynchronization();
    // The hotkey monitor refresh is posted rather than called, so it runs after construction
    // returns.
    if (dependencies_.refreshHotkeyMonitor)
        dependencies_.main.post([refreshHotkeyMonitor = dependencies_.refreshHotkeyMonitor] {
            refreshHotkeyMonitor("status_item_controller_init");
        });
}

// Posts a step that holds the controller only weakly; if the controller is gone by that turn, the
// step is dropped.
void DictationStatusItemController::later(std::function<void(DictationStatusItemController&)> step) {
    dependencies_.main.post([weak = weak_from_this(), step = std::move(step)] {
        if (auto self = weak.lock())
            step(*self);
    });
}

bool DictationStatusItemController::isSignedIn() const {
    SupabaseAuthService& account = dependencies_.account;
    return !account.sessionIsRetired() && account.state().get().phase == SupabaseAuthState::Phase::signedIn;
}

// Takes the first non-blank text among the live transcript, the last recoverable one and the first
// history entry; an empty history contributes none. If every candidate is blank, the result is
// empty and canCopyLastTranscript becomes false.
std::optional<std::string> DictationStatusItemController::lastTranscriptText() const {
    const auto& published = dependencies_.session.published();
    const auto& entries = dependencies_.session.historyStore().published().entries.get();
    return firstNonBlank(published.transcript.get(), published.lastRecoverableTranscript.get(),
                         entries.empty() ? std::nullopt : std::optional<std::string>(entries.front().transcript));
}

TavrinStatusItemPresentation DictationStatusItemController::currentPresentation() const {
    const StatusItemShellState shell = dependencies_.shellState();
    TavrinStatusItemPresentation presentation;
    // The idle symbol switches to the letter glyph with the bare name as description. Any other
    // symbol is shown as a system symbol, and its description appends the headline, so a headline
    // H gives "Tavrin: H".
    const bool idle = shell.menuBarSymbolName == kIdleSymbolName;
    presentation.glyph =
        idle ? TavrinMenuBarGlyph::tavrinIdleLetter() : TavrinMenuBarGlyph::systemSymbol(shell.menuBarSymbolName);
    presentation.headline = shell.headline;
    presentation.accessibilityDescription = idle ? "Tavrin" : "Tavrin: " + shell.headline;
    presentation.canCopyLastTranscript = lastTranscriptText().has_value();
    presentation.canReportLastDictation = dependencies_.session.published().latestFeedbackTarget.get().has_value();
    return presentation;
}

void DictationStatusItemController::refresh() {
    // Every call is counted, even one that draws nothing; actual renders are counted separately
    // below.
    dependencies_.counters.add(TavrinIdleActivityCounters::Counter::statusRefreshCalls, 1);
    platform::StatusItem* item = dependencies_.statusItemOwner.statusItem();
    // Without an item there is nothing to draw, and the last rendered state stays as it was.
    if (!item)
        return;
    const auto presentation = currentPresentation();
    const auto& lateTargets = dependencies_.session.published().lateCloudCopyTargets.get();
    std::vector<platform::Uuid> lateIDs;
    for (const auto& late : lateTargets)
        lateIDs.push_back(late.requestID);
    // A changed text under the same identifiers is no reason to redraw: the copy reads the text when chosen.
    if (lastRenderedPresentation_ == presentation && lastRenderedLateCloudIDs_ == lateIDs)
        return;
    lastRenderedLateCloudIDs_ = std::move(lateIDs);
    dependencies_.counters.add(TavrinIdleActivityCounters::Counter::statusRenders, 1);
    if (item->hasButton()) {
        const std::string label = "Tavrin: " + presentation.headline;
        item->setImage(statusItemImage(presentation.glyph, presentation.accessibilityDescription));
        item->setImagePosition(platform::StatusItemImagePosition::imageOnly);
        item->setAccessibilityLabel(label);
        item->setToolTip(presentation.headline);
    }
    // The menu is rebuilt on every render and holds the controller only weakly. Feedback is
    // enabled only when the optional check exists and returns true.
    item->setMenu(TavrinStatusMenu::make(
        {.canCopyLastTranscript = presentation.canCopyLastTranscript,
         .feedbackEnabled = dependencies_.isFriendFeedbackEnabled && dependencies_.isFriendFeedbackEnabled(),
         .hasLatestFeedbackTarget = presentation.canReportLastDictation,
         .lateCloudCopyTargets = lateTargets,
         .controller = weak_from_this(),
         .updateAction = dependencies_.updateAction}));
    // Recorded only after drawing, so the next refresh compares against what was actually drawn.
    lastRenderedPresentation_ = presentation;
}

void DictationStatusItemController::onStatusItemChanged() {
    // A new item is drawn in full.
    lastRenderedPresentation_.reset();
    if (auto* item = dependencies_.statusItemOwner.statusItem(); item && item->hasButton()) {
        item->setImagePosition(platform::StatusItemImagePosition::imageOnly);
        item->setToolTip("Tavrin");
    }
    refresh();
}

// Refreshes on every call, but acts on windows only when the sign-in state flipped in a build that
// requires sign-in. A sign-in opens the hotkey gate if its conditions hold; a sign-out shows
// onboarding again.
void DictationStatusItemController::handleAuthStateChange() {
    const bool signedIn = isSignedIn();
    const bool wasSignedIn = std::exchange(lastKnownSignedIn_, signedIn);
    refresh();
    // An absent requirement check counts as sign-in not required.
    if (wasSignedIn == signedIn || !dependencies_.onboardingSignInRequired || !dependencies_.onboardingSignInRequired())
        return;
    if (signedIn) {
        dependencies_.windowManager.openHotkeyGateIfSatisfied("external_account_sign_in");
    } else {
        dependencies_.trace.append("auth: signed out in a required-sign-in build → re-present onboarding");
        dependencies_.windowManager.showOnboardingWindow(true);
    }
}

// The coordinator is created on first use and reused after that. Its operation holds the
// controller weakly but the history adapter and account by reference, so these must outlive the
// coordinator.
AuthDrivenSynchronizationCoordinator& DictationStatusItemController::authSynchronizationCoordinator() {
    if (!authSynchronizationCoordinator_) {
        authSynchronizationCoordinator_ = AuthDrivenSynchronizationCoordinator::make(
            {.main = dependencies_.main,
             .scope = dependencies_.scope,
             .operation = [weak = weak_from_this(), &adapter = dependencies_.historyAdapter](
                              std::uint64_t generation) { return synchronize(weak, adapter, generation); },
             .milestoneHandler = dependencies_.milestoneHandler,
             .failureHandler = dependencies_.synchronizationFailureHandler,
             .activity = &dependencies_.counters,
             .uptime = dependencies_.uptime,
             .scheduler = dependencies_.scheduler,
             .currentGeneration =
                 [&account = dependencies_.account] { return account.authCredentialGeneration().current(); }});
    }
    return *authSynchronizationCoordinator_;
}

void DictationStatusItemController::requestSynchronization() {
    // Each request carries the credential generation current when it is made; synchronize compares
    // it with the generation current when the adapter finishes.
    authSynchronizationCoordinator().request(dependencies_.account.authCredentialGeneration().current());
}

concurrency::Task<void> DictationStatusItemController::synchronize(std::weak_ptr<DictationStatusItemController> weak,
                                                                   HistoryAuthLifecycleAdapter& adapter,
                                                                   std::uint64_t generation) {
    // The awaited adapter work holds the controller only weakly, so the controller can go away
    // meanwhile; the weak pointer is locked only after the work returns.
    const bool changed = co_await adapter.synchronize();
    auto self = weak.lock();
    // A newer credential has its own synchronisation on the way: this one touches nothing more.
    if (!self || self->dependencies_.account.authCredentialGeneration().current() != generation)
        co_return;
    // Settings content is restored only when the adapter reports a change; the item is refreshed
    // either way.
    if (changed)
        self->dependencies_.windowManager.restoreSettingsContentIfNeeded();
    self->refresh();
}

// Each menu item carries the enabled state set when the menu was built, so validation returns it
// unchanged.
bool DictationStatusItemController::validateMenuItem(const platform::MenuItem& item) {
    return item.isEnabled;
}

// Dispatches on the action name; an action matching none of these does nothing.
void DictationStatusItemController::performAction(std::string_view action, const platform::MenuItem& sender) {
    auto& windows = dependencies_.windowManager;
    if (action == TavrinStatusMenu::kOpenStatusWindow)
        windows.showStatusWindow();
    else if (action == TavrinStatusMenu::kOpenHistoryWindow)
        windows.showSettingsWindow(TavrinSettingsDestination::history);
    else if (action == TavrinStatusMenu::kOpenSettingsWindow)
        windows.showSettingsWindow(std::nullopt);
    else if (action == TavrinStatusMenu::kOpenLatestFeedback)
        windows.openFeedbackForLatestDictation();
    else if (action == TavrinStatusMenu::kCopyLastTranscript)
        copyLastTranscript();
    else if (action == TavrinStatusMenu::kCopyLateCloudTranscript)
        copyLateCloudTranscript(sender);
    else if (action == TavrinStatusMenu::kQuit)
        quit();
    else if (action == kSignOut)
        signOut();
    else if (action == kCancelRecording)
        dependencies_.session.cancelRecordingFromStatusMenu();
    else if (action == kPasteLastTranscript)
        dependencies_.session.startManualPasteReplay();
    else if (action == kLabelElectronLanding)
        labelElectronLanding(sender);
    else if (action == kReloadConfiguration)
        reloadConfiguration();
    else if (action == kClearLocalHistory)
        startDataDeletion(DataDeletion::localHistory);
    else if (action == kDeleteCloudData)
        startDataDeletion(DataDeletion::cloudData);
}

void DictationStatusItemController::copyLastTranscript() {
    // The text is computed when chosen, so the newest one is copied even if the menu was built before it.
    const auto text = lastTranscriptText();
    if (!text)
        return;
    if (!writeTranscriptPlain(*text, dependencies_.pasteboard))
        dependencies_.trace.append("status_menu_copy_last_transcript: pasteboard write failed");
}

void DictationStatusItemController::copyLateCloudTranscript(const platform::MenuItem& sender) {
    // The item carries the request identifier as text. A missing, non-text or unparsable value, or
    // an identifier no longer on offer, ends the command without copying.
    const std::string* raw = sender.representedObject ? sender.representedObject->asString() : nullptr;
    const auto requestID = raw ? platform::Uuid::parse(*raw) : std::nullopt;
    if (!requestID)
        return;
    const auto& targets = dependencies_.session.published().lateCloudCopyTargets.get();
    const auto found = std::find_if(targets.begin(), targets.end(),
                                    [&](const LateCloudCopyTarget& late) { return late.requestID == *requestID; });
    if (found == targets.end())
        return;
    // A failed write keeps the text on offer.
    const std::string text = found->text;
    if (writeTranscriptPlain(text, dependencies_.pasteboard))
        dependencies_.session.removeLateCloudCopyTarget(*requestID);
}

void DictationStatusItemController::quit() {
    // The end reason is recorded before terminating, so the lifecycle record names a user quit.
    dependencies_.lifecycle.recordRequestedReason(LaunchEndReason::userQuit);
    dependencies_.application.terminate();
}

void DictationStatusItemController::signOut() {
    // A build that keeps its anonymous account forbids a manual sign-out: its history then stays mounted.
    if (dependencies_.account.isManualSignOutAllowed())
        dependencies_.historyAdapter.prepareSignOutTeardown();
    // The result of the sign-out call is dropped here.
    static_cast<void>(dependencies_.account.signOut());
}

void DictationStatusItemController::reloadConfiguration() {
    // Without a reload function the command does nothing.
    if (!dependencies_.reloadTranscription)
        return;
    // The reload holds the controller until it ends; stopping the graph ends it with the graph's other tasks.
    auto reload = [](std::shared_ptr<DictationStatusItemController> self) -> concurrency::Task<void> {
        co_await self->dependencies_.reloadTranscription();
    };
    startTask(reload(shared_from_this()));
}

void DictationStatusItemController::startDataDeletion(DataDeletion which) {
    if (!dependencies_.dataDeletion)
        return;
    // A controller gone by the time the task runs shows nothing; once it runs, the run finishes with its alert.
    auto run = [](std::weak_ptr<DictationStatusItemController> weak, DataDeletion which) -> concurrency::Task<void> {
        // Locked once at the start; this strong reference then lasts through the awaited deletion.
        const auto self = weak.lock();
        if (!self)
            co_return;
        const std::shared_ptr<StatusMenuDataDeletion> deletion = self->dependencies_.dataDeletion;
        if (which == DataDeletion::cloudData)
            co_await deletion->deleteCloudData();
        else
            co_await deletion->clearLocalHistory();
    };
    startTask(run(weak_from_this(), which));
}

void DictationStatusItemController::startTask(concurrency::Task<void> task) {
    // Tasks run on the main executor within the dependency scope; the spawn's own result is
    // dropped.
    static_cast<void>(dependencies_.scope.spawn(dependencies_.main, std::move(task)));
}

void DictationStatusItemController::labelElectronLanding(const platform::MenuItem& sender) {
    // The item carries a dictionary with text fields "id" and "label". A missing field, a non-text
    // value or an unparsable id ends the command without labelling.
    const auto* fields = sender.representedObject ? sender.representedObject->asDictionary() : nullptr;
    if (!fields)
        return;
    const auto id = fields->find("id");
    const auto label = fields->find("label");
    if (id == fields->end() || label == fields->end() || !id->second.asString() || !label->second.asString())
        return;
    const auto entryID = platform::Uuid::parse(*id->second.asString());
    if (!entryID)
        return;
    dependencies_.session.labelElectronLanding(*entryID, *label->second.asString());
}

} // namespace orvane
