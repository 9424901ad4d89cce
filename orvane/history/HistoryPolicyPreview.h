#pragma once

#include "orvane/history/HistoryPolicyManifest.h"
#include "orvane/history/HistoryStoragePolicy.h"
#include "orvane/records/ReferenceDate.h"
#include "platform/Uuid.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace orvane {

// What a new storage policy would delete, computed against one state of history and already written to disk as the
// manifest of the change. Holding it keeps the manifest; letting the last copy go unapplied removes it.
struct HistoryPolicyPreview {
    HistoryStoragePolicyV2 target;
    std::string namespaceDirectoryName;
    std::uint64_t revision = 0;
    ReferenceDate evaluatedAt;
    std::shared_ptr<HistoryPolicyManifest> manifest;
    std::set<platform::Uuid> outboxResidueIDs;

    std::int64_t textCount() const { return manifest->header().textCount; }
    std::int64_t audioCount() const { return manifest->header().audioCount; }
    std::int64_t bytes() const { return manifest->header().bytes; }

    // The same deletions of the same history: the evaluation instant and the manifest's identity do not count.
    friend bool operator==(const HistoryPolicyPreview& a, const HistoryPolicyPreview& b) {
        const auto& x = a.manifest->header();
        const auto& y = b.manifest->header();
        return a.target == b.target && a.namespaceDirectoryName == b.namespaceDirectoryName &&
               a.revision == b.revision && x.digest == y.digest && x.bytes == y.bytes &&
               x.textCount + x.audioCount == y.textCount + y.audioCount && a.outboxResidueIDs == b.outboxResidueIDs;
    }
};

} // namespace orvane
