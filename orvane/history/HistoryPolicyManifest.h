#pragma once

#include "orvane/history/HistoryPolicyIntent.h"
#include "orvane/history/HistoryStoragePolicy.h"
#include "platform/Uuid.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {
class HistoryPolicyManifests;
class HistoryStoragePolicyStore;
class PrivateFileBoundary;
namespace platform {
class Crypto;
} // namespace platform

// "manifest.json" of a policy change: what the change is, who wrote it, the totals of its parts and their digest.
struct HistoryPolicyManifestHeader {
    static constexpr std::int64_t kVersion = 3;

    std::int64_t version = kVersion;
    platform::Uuid token;
    platform::Uuid ownerToken;
    std::int32_t ownerProcessID = 0;
    HistoryStoragePolicyV2 target;
    std::int64_t partCount = 0;
    std::int64_t textCount = 0;
    std::int64_t audioCount = 0;
    std::int64_t bytes = 0;
    std::string digest;
    std::optional<bool> completed;

    // Sorted keys, compact; "completed" only when set.
    std::string encoded() const;
    // Throws RecordDecodeError.
    static HistoryPolicyManifestHeader decode(std::string_view bytes);
    // Version, accepted archive limit, no negative totals, a 64-character digest.
    bool isValid() const;

    friend bool operator==(const HistoryPolicyManifestHeader&, const HistoryPolicyManifestHeader&) = default;
};

// One numbered part file: the records one intent of the change deletes.
struct HistoryPolicyManifestPart {
    static constexpr std::size_t kActionLimit = 128;
    static constexpr std::size_t kResidueLimit = 8;
    static constexpr std::size_t kFileLimit = 65'536;

    std::vector<platform::Uuid> deleteIDs;
    std::vector<platform::Uuid> audioIDs;
    std::vector<platform::Uuid> preserveJournalIDs;
    std::vector<platform::Uuid> outboxResidueIDs;

    std::string encoded() const;
    // Throws RecordDecodeError.
    static HistoryPolicyManifestPart decode(std::string_view bytes);
    // At most 128 deletions and audio removals together and at most 8 residues.
    bool withinLimits() const;

    friend bool operator==(const HistoryPolicyManifestPart&, const HistoryPolicyManifestPart&) = default;
};

// A part as the selection produces it, with the totals the header sums up.
struct HistoryPolicyProducedPart {
    HistoryPolicyManifestPart part;
    std::int64_t textCount = 0;
    std::int64_t audioCount = 0;
    std::int64_t bytes = 0;
};

// A policy change prepared on disk. Until adoption it is a private preview directory that disappears when the last
// holder lets it go; adoption moves it onto the namespace's one operation directory, which only execution removes.
// The object must not outlive the manifests service that made it.
class HistoryPolicyManifest {
public:
    using Path = std::filesystem::path;

    HistoryPolicyManifest(const HistoryPolicyManifest&) = delete;
    HistoryPolicyManifest& operator=(const HistoryPolicyManifest&) = delete;
    ~HistoryPolicyManifest();

    const Path& root() const { return root_; }
    const Path& namespaceRoot() const { return namespaceRoot_; }
    const HistoryPolicyManifestHeader& header() const { return header_; }
    bool adopted() const;

    // Makes this the namespace's operation: a completed earlier operation is retired first, an unfinished one refuses
    // with changeAlreadyInProgress.
    void adopt();

private:
    friend class HistoryPolicyManifests;

    HistoryPolicyManifest(const HistoryPolicyManifests& manifests, Path root, Path namespaceRoot,
                          HistoryPolicyManifestHeader header);

    const HistoryPolicyManifests& manifests_;
    Path root_;
    Path namespaceRoot_;
    HistoryPolicyManifestHeader header_;
    bool adopted_ = false;
    mutable std::mutex ownershipLock_;
};

// The directories of policy changes in a namespace root: previews being offered, the one adopted operation, and
// finished operations on their way out. Writes, validates, executes and sweeps them. Runs on the history input/output
// queue (release of a preview runs wherever its last holder lets go).
class HistoryPolicyManifests {
public:
    using Path = std::filesystem::path;
    using CapacityProvider = std::function<std::optional<std::int64_t>(const Path&)>;
    using PartSource = std::function<std::optional<HistoryPolicyProducedPart>()>;
    using PartCallback = std::function<void(const HistoryPolicyManifestPart&)>;
    // Whether the process that named a preview may still be running; the modification time of its manifest, when
    // known, tells a reused process identifier apart.
    using ProcessLiveness =
        std::function<bool(std::int32_t processID, std::optional<std::chrono::system_clock::time_point> written)>;

    static constexpr std::string_view kOperationDirectoryName = "history-policy-operation-v3";
    static constexpr std::string_view kPreviewPrefix = ".history-policy-preview-";
    static constexpr std::string_view kCompletedPrefix = ".history-policy-completed-";
    static constexpr std::string_view kHeaderFileName = "manifest.json";
    static constexpr std::size_t kHeaderReadLimit = 4'096;
    static constexpr std::int64_t kWriteReserve = 536'879'104;
    static constexpr std::size_t kPreviewDirectoryLimit = 3;

    HistoryPolicyManifests(const PrivateFileBoundary& boundary, platform::Crypto& crypto,
                           const HistoryPolicyIntentJournal& intents, const HistoryStoragePolicyStore& policies,
                           CapacityProvider availableCapacity, ProcessLiveness liveness = processIsAlive);

    // Writes a new preview of `target` from the parts the source yields.
    std::shared_ptr<HistoryPolicyManifest> create(const Path& namespaceRoot, const HistoryStoragePolicyV2& target,
                                                  const platform::Uuid& ownerToken,
                                                  const std::set<platform::Uuid>& livePreviewTokens,
                                                  const PartSource& parts) const;
    // Runs the adopted operation of the namespace, if any, part by part through the intent journal; returns the
    // policy in force afterwards, none without an operation.
    std::optional<HistoryStoragePolicyV2> execute(const HistoryPolicyChangePlaces& places,
                                                  const PartCallback& afterPart = {}) const;
    // True while an operation is adopted and not completed, or cannot be read. Never throws.
    bool hasPendingOperation(const Path& namespaceRoot) const;
    // Removes previews and finished operations whose writer is gone, and this store's previews nobody holds.
    void sweepStaleMarkers(const Path& namespaceRoot, const platform::Uuid& ownerToken,
                           const std::set<platform::Uuid>& livePreviewTokens) const;
    void retire(const HistoryPolicyManifestHeader& header, const Path& operationDirectory,
                const Path& namespaceRoot) const;
    // Removes the change's own files (parts, header, temporaries) and then the directory, which fails while anything
    // else is left in it.
    void removeOperationDirectory(const Path& directory, const Path& namespaceRoot) const;

    // kill(pid, 0) answering ESRCH means gone. A process that exists (or is not ours to signal) counts as the writer
    // only when it started no later than two seconds after the manifest was written; without /proc that check is
    // skipped.
    static bool processIsAlive(std::int32_t processID, std::optional<std::chrono::system_clock::time_point> written);
    // The start time of a process from /proc, none when it cannot be read.
    static std::optional<std::chrono::system_clock::time_point> processStartTime(std::int32_t processID);

    const HistoryPolicyIntentJournal& intents() const { return intents_; }

private:
    friend class HistoryPolicyManifest;

    std::optional<HistoryPolicyManifestHeader> readOperationHeader(const Path& namespaceRoot) const;
    void writeChecked(std::string_view bytes, const Path& file, const Path& root) const;
    std::string digestOf(const HistoryStoragePolicyV2& target, const Path& directory, std::int64_t partCount,
                         const Path& namespaceRoot) const;
    bool isStale(const Path& entry, std::string_view rest, const Path& namespaceRoot, const platform::Uuid& ownerToken,
                 const std::set<platform::Uuid>& livePreviewTokens) const;
    void adopt(HistoryPolicyManifest& manifest) const;

    const PrivateFileBoundary& boundary_;
    platform::Crypto& crypto_;
    const HistoryPolicyIntentJournal& intents_;
    const HistoryStoragePolicyStore& policies_;
    CapacityProvider availableCapacity_;
    ProcessLiveness liveness_;
};

} // namespace orvane
