#pragma once

#include "concurrency/Task.h"
#include "orvane/records/HistoryWriteLease.h"
#include "orvane/session/components/CloudDeliveryLedger.h"
#include "orvane/session/components/ReadyResultHandOff.h"
#include "orvane/session/handlers/SessionHandlerBase.h"
#include "orvane/session/rules/PendingHistoryPayload.h"
#include "orvane/session/rules/RecoverableWorkPolicy.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {
namespace platform {
class NetworkPathMonitorFactory;
} // namespace platform

class AudioCaptureRecoveryLease;
class CaptureHandler;
class CaptureRecoveryPrivacyDiscards;
class FinalizationHandler;
struct HistoryStorePublishedState;
class ReadyResultReplayScheduler;
class TavrinIdleActivityCounters;
class UndoHandler;

// What becomes of a finished dictation and of the account it belongs to: the hand-off of results to history with its
// not-saved notice, the replay of the account's outbox, the cloud delivery ledger that settles cloud dictations with
// the backend, the mount of an account's history, emptying it between dictations, the memory-safety owner's answers
// and the protective stop before a forced end, and erasing spooled audio for privacy. Owns those components and the
// mounted account. Main-thread confined; a phase handler of the session.
class ResultsHandler : private SessionHandlerBase, public CloudDeliverySessionView {
public:
    static constexpr std::string_view kProtectedRecordingsMessage =
        "Tavrin stopped unfinished cloud work to protect recoverable recording data.";
    static constexpr std::string_view kPrivacyDiscardFailedMessage =
        "Не удалось очистить временную запись. Она осталась на этом компьютере. Попробуйте выйти из Tavrin снова; если "
        "ошибка повторится, отправьте отчёт.";

    // Whether a capture spool file of the account (its namespace directory name) is still held by this process.
    using LiveCaptureSpoolProvider = std::function<bool(const std::string&)>;

    struct Dependencies {
        // Empty: no spool counts as live (captures that write no spool file).
        LiveCaptureSpoolProvider liveCaptureSpoolProvider;
        // The process's record of privacy erasures of spooled audio, read by the memory decisions; none: none made.
        std::shared_ptr<CaptureRecoveryPrivacyDiscards> captureRecoveryPrivacyDiscards;
        // Wakes the cloud delivery replay on a usable network; none: no monitor is ever started.
        std::shared_ptr<platform::NetworkPathMonitorFactory> networkPathMonitors;
        // Where the ready-result replay's runs are counted among the idle activity; none: not counted.
        TavrinIdleActivityCounters* idleActivityCounters = nullptr;
    };
    struct Collaborators {
        CaptureHandler& capture;
        FinalizationHandler& finalization;
        UndoHandler& undo;
    };

    ResultsHandler(SessionContext& context, Dependencies dependencies, Collaborators collaborators);
    ~ResultsHandler();

    // The replay scheduler and the ledger (which reads the session through its view, held weakly); later, once the
    // session's hooks are in, the history store's acknowledgement hook.
    void install();
    void installHistoryHooks();
    // The cloud delivery replay wakes on a usable network from now on (once the session is up).
    void watchNetwork();

    // The history adapter's mount: mounts the token's account, offers it a result of that account still waiting for
    // history, replays the account's outbox and arms the cloud delivery for the new lease.
    bool mountHistory(const std::string& accessToken);
    // The account goes: the result still waiting goes to history (a delivery in flight keeps it in memory only), the
    // mounted account and the replay series are forgotten.
    void handOffPendingResultBeforeUnmount();
    void forgetMountedAccount();
    const std::optional<HistoryAccountNamespace>& mountedNamespace() const { return mountedNamespace_; }

    // Gives a finished result to history (staged and saved), to the in-memory hold when the store refuses it, or drops
    // it when the account keeps no history. False: refused; the result stays pending.
    bool handOffReadyResult(PendingHistoryPayload payload);
    // Holds a result in the store's memory only (shown unsaved, not written).
    bool acceptHiddenReadyResultHold(const PendingHistoryPayload& payload);
    // The persistent manual-paste state for a result that is still pending; nothing for one that was taken.
    void presentReadyResultNotSavedNotice(const platform::Uuid& requestID);
    ReadyResultHandOff& readyResults() { return readyResults_; }
    const ReadyResultHandOff& readyResults() const { return readyResults_; }
    ReadyResultReplayScheduler& readyResultReplay() { return *readyResultReplay_; }
    CloudDeliveryLedger& cloudDelivery() { return *cloudDelivery_; }
    // The status menu copied that late result.
    void removeLateCloudCopyTarget(const platform::Uuid& requestID);

    // Refused while any dictation state could still write to history, or while a clear runs.
    concurrency::Task<void> clearHistory(HistoryWriteLease lease);
    // What the cloud delivery ledger reads of the session: a request the live session is still delivering, a clear.
    bool isDeliveringRequest(const platform::Uuid& requestID) const override;
    bool isHistoryClearInProgress() const override { return historyClearInProgress_; }

    // The memory-safety owner's answers: may the process end now without losing anything, and the protective stop of
    // unfinished cloud work before a forced end.
    bool isSafeToTerminateUnderMemoryLimit();
    bool protectRecoverableRecordings();
    MemoryPauseSummary memoryPauseSummary() const;
    // A recording is being started, brought up or captured.
    bool hasLiveCapture() const;
    // Whether the feedback composer holds work that counts as outstanding.
    void setFeedbackContentOwnershipProvider(std::function<bool()> provider);
    // Erases a recording's spooled audio because it must not stay on the machine; a failure is shown to the user.
    void discardRecoveryLeaseForPrivacy(std::shared_ptr<AudioCaptureRecoveryLease> lease);

private:
    static concurrency::Task<void> runHistoryClear(std::shared_ptr<ResultsHandler> self, HistoryWriteLease lease);
    // The first state that could still write to history, named for the log; none when a clear may start.
    std::optional<std::string_view> historyClearBlocker(const HistoryWriteLease& lease) const;
    RecoverableWorkFacts recoverableWorkFacts() const;
    void prepareForHardLimitDecision();
    std::weak_ptr<ResultsHandler> weakThis() { return context_.weakOf(*this); }

    Dependencies dependencies_;
    Collaborators handlers_;
    ReadyResultHandOff readyResults_;
    std::shared_ptr<ReadyResultReplayScheduler> readyResultReplay_;
    std::shared_ptr<CloudDeliveryLedger> cloudDelivery_;
    std::optional<HistoryAccountNamespace> mountedNamespace_;
    bool historyClearInProgress_ = false;
    std::function<bool()> feedbackContentOwnershipProvider_ = [] { return false; };
};

} // namespace orvane
