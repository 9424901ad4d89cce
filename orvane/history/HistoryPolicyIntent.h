#pragma once

#include "orvane/history/HistoryStoragePolicy.h"
#include "platform/Uuid.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace orvane {
class HistoryCaptureSpool;
class HistoryStoragePolicyStore;
class PrivateFileBoundary;
class ReadyResultOutboxServices;

// The points between the file changes of a policy change, in the order one part passes them. Only tests watch them
// (to stop a process there); production code passes no hook.
enum class HistoryPolicyChangeStep {
    operationAdopted,
    intentWritten,
    journalMarked,
    keptEntryRewritten,
    keptAudioRemoved,
    outboxAudioStripped,
    deletedEntryRemoved,
    deletedRecordRemoved,
    residueRemoved,
    policyFileWritten,
    intentRemoved,
    partIndexed,
    operationCompleted,
    operationRetired,
};
using HistoryPolicyChangeStepHook = std::function<void(HistoryPolicyChangeStep)>;

// One part of a policy change as the intent file records it, before any of its deletions happen.
struct HistoryPolicyIntentV2 {
    using IDs = std::set<platform::Uuid>;

    static constexpr std::int64_t kVersion = 2;
    static constexpr std::size_t kFileReadLimit = 262'144;
    static constexpr std::size_t kListLimit = 2'016;
    static constexpr std::size_t kResidueLimit = 8;

    std::int64_t version = kVersion;
    HistoryStoragePolicyV2 target;
    IDs deleteIDs;
    IDs audioIDs;
    std::optional<IDs> preserveJournalIDs;
    std::optional<IDs> outboxResidueIDs;

    // Plain JSON: keys in field order, optional lists written whenever present, IDs upper case.
    std::string encoded() const;
    // Any key order; absent optional lists read as none; unknown keys ignored. Throws RecordDecodeError.
    static HistoryPolicyIntentV2 decode(std::string_view bytes);
    // Throws PrivateFileBoundaryError::resourceLimit for an intent that breaks a bound or a rule.
    void validate() const;

    friend bool operator==(const HistoryPolicyIntentV2&, const HistoryPolicyIntentV2&) = default;
};

// Where one namespace's policy change deletes: its root (which holds the intent and policy files), its history
// directory, and, when known, its name, the account root (outbox and journal) and the capture-recovery root.
struct HistoryPolicyChangePlaces {
    std::filesystem::path namespaceRoot;
    std::filesystem::path historyDirectory;
    std::optional<std::string> namespaceDirectoryName;
    std::optional<std::filesystem::path> accountRoot;
    std::optional<std::filesystem::path> recoveryRoot;
};

// The write-ahead record of the deletions of one part of a policy change: "history-policy-intent-v2.json" in the
// namespace root, at most one. It is on disk before any deletion it names; recovery applies it, tolerating whatever
// an interrupted run already did, and removes the file only once every deletion and the new policy file are done.
// An intent that cannot be applied stays on disk and blocks every later change; nothing here removes it otherwise.
// Runs on the history input/output queue.
class HistoryPolicyIntentJournal {
public:
    using Path = std::filesystem::path;
    using CapacityProvider = std::function<std::optional<std::int64_t>(const Path&)>;

    static constexpr std::string_view kFileName = "history-policy-intent-v2.json";
    // Free space the journal step needs on the account volume (512 MiB + 72 KiB).
    static constexpr std::int64_t kJournalReserve = 536'944'640;
    // Free space the outbox audio step needs (512 MiB + 2,120 KiB).
    static constexpr std::int64_t kOutboxStripReserve = 539'041'792;
    static constexpr std::size_t kEntryReadLimit = 262'144;

    // `captureSpool` may be null when this build keeps no spool.
    HistoryPolicyIntentJournal(const PrivateFileBoundary& boundary, const HistoryStoragePolicyStore& policies,
                               ReadyResultOutboxServices& outbox, HistoryCaptureSpool* captureSpool,
                               CapacityProvider availableCapacity, HistoryPolicyChangeStepHook stepHook = {});

    // Creates the intent file; an intent already there is changeAlreadyInProgress and stays as it was.
    void write(const HistoryPolicyIntentV2& intent, const Path& namespaceRoot) const;
    // Applies and removes the intent file when there is one and returns its target; none without a file. Every error
    // is thrown at once and leaves the file for the next recovery.
    std::optional<HistoryStoragePolicyV2> recover(const HistoryPolicyChangePlaces& places) const;
    // Whether an intent file may be there; a failure to tell counts as pending. Never throws.
    bool isPending(const Path& namespaceRoot) const;

    void step(HistoryPolicyChangeStep reached) const;

private:
    void requireCapacity(const Path& directory, std::int64_t bytes) const;
    void removeAudioOfKeptEntries(const HistoryPolicyIntentV2& intent, const HistoryPolicyChangePlaces& places) const;
    void deleteRecord(const platform::Uuid& id, const HistoryPolicyIntentV2& intent,
                      const HistoryPolicyChangePlaces& places) const;

    const PrivateFileBoundary& boundary_;
    const HistoryStoragePolicyStore& policies_;
    ReadyResultOutboxServices& outbox_;
    HistoryCaptureSpool* captureSpool_;
    CapacityProvider availableCapacity_;
    HistoryPolicyChangeStepHook stepHook_;
};

} // namespace orvane
