// The results handler's own parts, and ready results: the hand-off of finished results to history, the mount of an
// account with the replay of its outbox, and what the unmount hands off first.
#include "orvane/session/handlers/ResultsHandler.h"

#include "orvane/history/DictationHistoryStore.h"
#include "orvane/session/components/ReadyResultReplayScheduler.h"
#include "orvane/session/handlers/UndoHandler.h"

namespace orvane {
namespace {

// User-facing notice set by presentReadyResultNotSavedNotice when a finished result could not be
// saved and stays pending.
constexpr std::string_view kReadyResultNotSavedMessage =
    "Диктовка пока не сохранена. Скопируйте текст через меню Tavrin и проверьте локальную Историю.";

} // namespace

// readyResults_ traces through the context captured by reference, so the context must outlive this
// handler.
ResultsHandler::ResultsHandler(SessionContext& context, Dependencies dependencies, Collaborators collaborators)
    : SessionHandlerBase(context), dependencies_(std::move(dependencies)), handlers_(collaborators),
      readyResults_(context.historyStore(),
                    [&context](std::string_view event, const platform::Uuid& requestID, std::string details) {
                        context.recordTrace(event, requestID, std::nullopt, details);
                    }) {}

ResultsHandler::~ResultsHandler() = default;

void ResultsHandler::install() {
    // The scheduler's trace hook holds the handler weakly, so events after the handler is gone are
    // dropped.
    const std::weak_ptr<ResultsHandler> weak = weakThis();
    readyResultReplay_ =
        ReadyResultReplayScheduler::make(runtime_, historyStore_, [weak](std::string_view event, std::string details) {
            if (const auto results = weak.lock()) {
                results->recordTrace(event, std::nullopt, std::nullopt, details);
            }
        });
    readyResultReplay_->countIdleActivityIn(dependencies_.idleActivityCounters);
    // The ledger reads the session through its view only, held weakly like every other hook of the session.
    const std::shared_ptr<const CloudDeliverySessionView> view(context_.sharedOf(*this),
                                                               static_cast<const CloudDeliverySessionView*>(this));
    // The view passed to the ledger shares ownership with the handler's own shared pointer while
    // pointing at its CloudDeliverySessionView base.
    cloudDelivery_ = CloudDeliveryLedger::make(CloudDeliveryLedger::Dependencies{
        .runtime = runtime_,
        .logger = logger_,
        .makeUuid = makeUuid_,
        .historyStore = historyStore_,
        .transcriptionManager = transcriptionManager_,
        .session = view,
        .lateCloudCopyTargets = published_.lateCloudCopyTargets,
    });
}

void ResultsHandler::watchNetwork() {
    // Without a monitor factory the ledger gets no monitors and the replay never wakes on network
    // changes.
    if (dependencies_.networkPathMonitors) {
        cloudDelivery_->setNetworkPathMonitors(dependencies_.networkPathMonitors);
    }
}

void ResultsHandler::installHistoryHooks() {
    auto callbacks = historyStore_.coordinatorCallbacks();
    // The hook holds the scheduler weakly, so an acknowledgement arriving after the scheduler is
    // gone does nothing.
    callbacks.onLiveReadyResultAcknowledged = [scheduler = std::weak_ptr<ReadyResultReplayScheduler>(
                                                   readyResultReplay_)](const ReadyResultAcknowledgeResult& result) {
        if (const auto held = scheduler.lock()) {
            held->handleLiveReadyResultAcknowledged(result);
        }
    };
    historyStore_.installCoordinatorCallbacks(std::move(callbacks));
}

void ResultsHandler::setFeedbackContentOwnershipProvider(std::function<bool()> provider) {
    // An empty provider becomes one that answers false, so readers may call it without checking.
    feedbackContentOwnershipProvider_ = provider ? std::move(provider) : [] { return false; };
}

bool ResultsHandler::handOffReadyResult(PendingHistoryPayload payload) {
    assertOnMain();
    return readyResults_.handOff(std::move(payload));
}

bool ResultsHandler::acceptHiddenReadyResultHold(const PendingHistoryPayload& payload) {
    assertOnMain();
    return readyResults_.acceptHiddenHold(payload);
}

void ResultsHandler::presentReadyResultNotSavedNotice(const platform::Uuid& requestID) {
    assertOnMain();
    const auto* pending = readyResults_.pendingOf(requestID);
    // A request that is no longer pending, taken or never staged, gets no notice.
    if (!pending) {
        return;
    }
    // The transcript is kept as recoverable, so the user can still paste it while the persistent
    // manual-paste phase is shown.
    handlers_.undo.recoverable().keep(pending->transcript, std::nullopt);
    published_.manualPasteReason = ManualPasteReason::localSaveUnavailable;
    published_.manualPastePersistent = true;
    published_.lastErrorMessage = std::string(kReadyResultNotSavedMessage);
    // Cancelling a scheduled progress reset stops it from overwriting the manual-paste phase set
    // next.
    machine().cancelProgressReset();
    published_.progressPhase = DictationProgressPhase::manualPaste;
}

bool ResultsHandler::mountHistory(const std::string& accessToken) {
    assertOnMain();
    // The namespace is recorded and published before the mount, so it stays set even when the
    // mount returns false.
    mountedNamespace_ = historyStore_.namespaceOfAccessToken(accessToken);
    published_.recoveryAccountNamespaceDirectoryName =
        mountedNamespace_ ? std::optional(mountedNamespace_->directoryName()) : std::nullopt;
    if (!historyStore_.mount(accessToken)) {
        return false;
    }

    const auto lease = historyStore_.currentWriteLease();
    // A running delivery hands its own result off.
    if (lease && !published_.state->is(DictationSessionState::Kind::injecting) &&
        readyResults_.adoptMountedLease(*lease)) {
        // A copy, because the hand-off may clear the pending entry that the reference points to.
        const PendingHistoryPayload offered = *readyResults_.pending();
        static_cast<void>(handOffReadyResult(offered));
        // Still pending after the hand-off means the store refused it, so the user is told it was
        // not saved.
        if (const auto& stillPending = readyResults_.pending()) {
            presentReadyResultNotSavedNotice(stillPending->requestID);
        }
    }

    // The outbox replay runs on every successful mount, whether or not a result was offered above.
    readyResultReplay_->request(ReadyResultReplayTrigger::mount);

    cloudDelivery_->adoptMountedLease();
    return true;
}

void ResultsHandler::forgetMountedAccount() {
    // Clears both the namespace and its published directory name, so the two never disagree.
    mountedNamespace_.reset();
    published_.recoveryAccountNamespaceDirectoryName = std::nullopt;
}

void ResultsHandler::handOffPendingResultBeforeUnmount() {
    // Nothing waiting means nothing to hand off before the account goes.
    if (!readyResults_.pending()) {
        return;
    }
    const PendingHistoryPayload offered = *readyResults_.pending();
    // A delivery in flight still owns its result: it only goes to the in-memory hold, never to the outbox.
    if (published_.state->is(DictationSessionState::Kind::injecting)) {
        static_cast<void>(acceptHiddenReadyResultHold(offered));
    } else {
        static_cast<void>(handOffReadyResult(offered));
    }
}

} // namespace orvane
