#pragma once

#include "orvane/history/HistoryAccountNamespace.h"
#include "orvane/history/HistoryEntryMetadata.h"
#include "orvane/history/HistoryStoragePolicy.h"
#include "orvane/records/DictationHistoryEntry.h"
#include "platform/Log.h"
#include "platform/Uuid.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvane {
class HistoryArchiveIndex;
class HistoryPolicyManifests;
class HistoryStoragePolicyStore;
class LegacyHistoryMigration;
class PrivateFileBoundary;
class ReadyResultOutboxServices;

// What a load was scheduled with: everything it reads of the store, fixed at that moment.
struct HistoryLoadRequest {
    std::shared_ptr<HistoryArchiveIndex> index;
    HistoryStoragePolicyV2 policy;
    std::filesystem::path namespaceRoot;
    std::filesystem::path historyDirectory;
    std::optional<HistoryAccountNamespace> mountedNamespace;
    std::optional<std::filesystem::path> accountRootDirectory;
    std::uint64_t generation = 0;
    std::string namespaceDirectoryName;
    // The load is the rebuild that follows a failure of the archive accounting.
    bool accountingWasIncomplete = false;
    std::optional<std::filesystem::path> recoveryRootDirectory;
    // The store's preview owner and the previews it still holds: the sweep keeps those.
    platform::Uuid policyPreviewOwner;
    std::set<platform::Uuid> livePolicyPreviewTokens;
};

// What a successful load hands to the main thread.
struct HistoryLoadSnapshot {
    std::uint64_t generation = 0;
    std::string namespaceDirectoryName;
    std::shared_ptr<HistoryArchiveIndex> index;
    HistoryStoragePolicyV2 policy;
    // The policy came from the namespace's own files and is mirrored into the defaults.
    bool mirrorPolicy = false;
    std::set<platform::Uuid> stagedIDs;
    std::set<platform::Uuid> pendingCloudIDs;
    std::int64_t decodeFailures = 0;
    std::vector<HistoryEntryMetadata> catalogRows;
    std::map<platform::Uuid, std::int64_t> diskUsage;
    bool accountingWasIncomplete = false;
    std::vector<DictationHistoryEntry> firstEntries;
};

struct HistoryLoadOutcome {
    enum class Kind { policyFailed, reconciliationFailed, boundaryUnproven, indexFailed, loaded };
    Kind kind = Kind::loaded;
    std::optional<HistoryLoadSnapshot> snapshot; // with `loaded` only
};

// The background half of a mount's initial load, on the store's input/output queue: settles the storage policy,
// removes what interrupted writes left, reads and checks every entry file into the fresh index, and prepares the first
// page. It is strict about the file system: anything that cannot be read as one of our own regular files where an
// entry file should be leaves the namespace's boundary unproven, and the mount is closed. A file that can be read but
// not decoded is only counted and kept out of the lists. It reads no field of the store.
class HistoryInitialLoad {
public:
    using Path = std::filesystem::path;

    static constexpr std::size_t kEntryFileReadLimit = 262'144;
    static constexpr std::size_t kTranscriptLimit = 131'072;
    static constexpr std::int64_t kCatalogRows = 128;
    static constexpr std::size_t kFirstEntries = 50;
    static constexpr std::string_view kOperationDirectoryName = "history-policy-operation-v3";

    // Without `manifests` an interrupted policy change cannot be finished: such a namespace then ends the load as
    // policy failed.
    HistoryInitialLoad(const PrivateFileBoundary& boundary, const HistoryStoragePolicyStore& policies,
                       const LegacyHistoryMigration& migration, ReadyResultOutboxServices& outbox,
                       platform::Logger logger, const HistoryPolicyManifests* manifests = nullptr);

    HistoryLoadOutcome run(const HistoryLoadRequest& request) const;

    // Whether a policy change operation of the namespace is recorded and not marked completed.
    bool hasIncompleteOperation(const Path& namespaceRoot) const;

private:
    struct ScanState;

    std::optional<HistoryStoragePolicyV2> recoverPolicy(const HistoryLoadRequest& request, bool& mirrorPolicy) const;
    void scan(const HistoryLoadRequest& request, ScanState& state) const;
    bool loadEntryFile(const HistoryLoadRequest& request, const std::string& name, ScanState& state) const;
    bool keepPlaceholder(const HistoryLoadRequest& request, const std::string& name, std::size_t bytesRead,
                         ScanState& state) const;
    void collectOutboxIDs(const HistoryLoadRequest& request, HistoryLoadSnapshot& snapshot) const;
    void collectFirstPage(const HistoryLoadRequest& request, HistoryLoadSnapshot& snapshot) const;

    const PrivateFileBoundary& boundary_;
    const HistoryStoragePolicyStore& policies_;
    const LegacyHistoryMigration& migration_;
    ReadyResultOutboxServices& outbox_;
    platform::Logger logger_;
    const HistoryPolicyManifests* manifests_;
};

} // namespace orvane
