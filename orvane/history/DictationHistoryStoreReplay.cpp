// Replay of the results a crash or a quit left staged in the mounted account's outbox.
#include "orvane/history/DictationHistoryStore.h"

#include "concurrency/Runtime.h"

#include "orvane/history/ReadyResultOutboxServices.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace orvane {
namespace {

// Counts the running replays for as long as one runs, on every way out.
class ReplayCount {
public:
    // Aborts at the maximum instead of overflowing. The destructor undoes the increment, so the
    // referenced counter must outlive this object.
    explicit ReplayCount(std::int64_t& count) : count_(count) {
        if (count_ == INT64_MAX) {
            std::fputs("fatal: history replay count overflow\n", stderr);
            std::abort();
        }
        ++count_;
    }
    ReplayCount(const ReplayCount&) = delete;
    ReplayCount& operator=(const ReplayCount&) = delete;
    ~ReplayCount() { --count_; }

private:
    std::int64_t& count_;
};

} // namespace

concurrency::Task<ReadyResultReplayResult> DictationHistoryStore::replayReadyResults() {
    assertOnMain();
    // Declared first, so the count also covers the early returns below.
    ReplayCount running(activeReadyResultReplays_);
    if (published_.policyOperationFailed.get()) {
        // A failed policy operation reports ioFailure. A disabled policy reports completion with
        // zero counts and does no IO.
        co_return ReadyResultReplayResult::unavailable(ReadyResultOutboxErrorCode::ioFailure);
    }
    if (!published_.storagePolicyV2->enabled) {
        co_return ReadyResultReplayResult::completed({});
    }
    const auto lease = currentWriteLease();
    if (!lease || !mountedNamespace_ || configuration_.accountRootDirectory.empty()) {
        co_return ReadyResultReplayResult::staleAccount();
    }
    // The name and root are copied before any suspension, so the rest of the replay works on this
    // account's outbox.
    const std::string name = mountedNamespace_->directoryName();
    const Path root = configuration_.accountRootDirectory;
    if (published_.archiveAccountingIncomplete.get()) {
        // Incomplete accounting is retried and its publications are awaited before replay. The
        // lease is checked again because that wait suspends.
        retryArchiveAccounting();
        co_await waitForPendingHistoryPublications();
        if (!leaseIsCurrent(lease)) {
            co_return ReadyResultReplayResult::staleAccount();
        }
    }
    co_return co_await replayCommitted(*lease, name, root);
}

concurrency::Task<ReadyResultReplayResult> DictationHistoryStore::replayCommitted(HistoryWriteLease lease,
                                                                                  std::string name, Path root) {
    ReadyResultOutboxInventory inventory;
    try {
        // The lambda takes name and root by reference. Both live in the coroutine frame, which
        // outlasts the awaited IO.
        inventory = co_await performIO([this, &name, &root] { return outbox_.outbox().inventory(root, name); });
    } catch (const ReadyResultOutboxError& error) {
        // An outbox error keeps its own code. Any other exception is reported as ioFailure.
        co_return ReadyResultReplayResult::unavailable(error.code());
    } catch (...) {
        co_return ReadyResultReplayResult::unavailable(ReadyResultOutboxErrorCode::ioFailure);
    }
    if (!leaseIsCurrent(lease)) {
        co_return ReadyResultReplayResult::staleAccount();
    }
    ReadyResultReplayResult::Counts counts;
    counts.corrupt =
        static_cast<std::int64_t>(inventory.corruptRequestIDs.size() + inventory.audioOnlyRequestIDs.size());
    auto committed = std::move(inventory.committed);
    // Oldest first, and entries with the same time keep their inventory order.
    std::stable_sort(committed.begin(), committed.end(),
                     [](const auto& a, const auto& b) { return a.createdAt < b.createdAt; });
    for (const auto& entry : committed) {
        // The lease is checked before each entry and after each await. A change ends the whole
        // replay with staleAccount, and the counts gathered so far are lost.
        if (!leaseIsCurrent(lease)) {
            co_return ReadyResultReplayResult::staleAccount();
        }
        std::optional<ReadyResultOutboxPayload> payload;
        try {
            auto load = [this, &entry, &name, &root] { return outbox_.outbox().loadStaged(entry.id, root, name); };
            payload = co_await performIO(load);
        } catch (...) {
            // A staged item that fails to load stays in the outbox and is counted as retained.
            ++counts.retained;
            continue;
        }
        if (!leaseIsCurrent(lease)) {
            co_return ReadyResultReplayResult::staleAccount();
        }
        if (!payload) {
            // A load that returns no payload is skipped without being counted.
            continue;
        }
        if (deletionRequestedIDs_.contains(entry.id)) {
            ++counts.retained; // the deletion retires the staged copy; saving it would bring the entry back
            continue;
        }
        // This turns the callback-based save into an await. acknowledgingCompletion delivers the
        // save result together with the outbox acknowledgement.
        const auto outcome =
            co_await concurrency::withContinuation<std::pair<HistorySaveResult, ReadyResultAcknowledgeResult>>(
                [this, &entry, &payload, &lease](auto continuation) {
                    SaveRequest request{
                        entry.id,          entry.transcript,      entry.rawTranscript, entry.dictationStages,
                        payload->audioM4A, entry.durationSeconds, entry.audioRetained, std::nullopt,
                        entry.createdAt,   entry.createdAtIsKnown};
                    admitAcceptedSave(
                        std::move(request), lease,
                        acknowledgingCompletion(
                            *payload, lease,
                            [continuation](HistorySaveResult saved, ReadyResultAcknowledgeResult acknowledged) {
                                continuation.resume(std::pair{saved, acknowledged});
                            }));
                });
        payload.reset(); // one staged payload in memory at a time
        if (!leaseIsCurrent(lease)) {
            co_return ReadyResultReplayResult::staleAccount();
        }
        // Only a committed save whose staged copy was removed counts as recovered. A commit whose
        // copy is still staged counts as retained.
        if (outcome.first == HistorySaveResult::committed &&
            outcome.second == ReadyResultAcknowledgeResult::removed()) {
            ++counts.recovered;
        } else {
            ++counts.retained;
        }
    }
    co_return ReadyResultReplayResult::completed(counts);
}

} // namespace orvane
