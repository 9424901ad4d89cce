#pragma once

#include "orvane/history/HistoryArchiveIndex.h"
#include "orvane/history/HistoryPolicyManifest.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace orvane {
class PrivateFileBoundary;

// What a preview deletes beyond the index's own victims: records not (yet) in the index, the unfinished recoveries
// among them, audio-only outbox residues and the bytes all of these free.
struct HistoryRetentionExtras {
    std::vector<platform::Uuid> candidates;
    std::set<platform::Uuid> unfinished;
    std::set<platform::Uuid> residueIDs;
    std::int64_t bytes = 0;

    bool isEmpty() const { return candidates.empty() && residueIDs.empty() && bytes <= 0; }
};

// Cuts the victim walk of a policy into manifest parts of at most 128 actions, then adds one final part for the
// extras when there are any. The walk runs on the history input/output queue; each step holds the index lock.
class HistoryRetentionPartProducer {
public:
    HistoryRetentionPartProducer(std::unique_ptr<HistoryArchiveIndex::ActionCursor> walk, bool targetEnabled,
                                 HistoryRetentionExtras extras);

    // The next part, or none once the walk and the extras are used up.
    std::optional<HistoryPolicyProducedPart> next();

private:
    std::unique_ptr<HistoryArchiveIndex::ActionCursor> walk_;
    bool targetEnabled_;
    HistoryRetentionExtras extras_;
    bool walkExhausted_ = false;
    bool finalPartProduced_ = false;
};

// Brings the index in line with one part after its deletions are on disk: deleted records lose their rows, records
// that lost their audio are re-read from their entry files (or lose their row when the file is gone). Stops at the
// first failure; what was done stays done (the index is rebuilt from disk at the next mount).
void applyRetentionPartToIndex(const std::vector<platform::Uuid>& deleteIDs,
                               const std::vector<platform::Uuid>& audioIDs, HistoryArchiveIndex& index,
                               const PrivateFileBoundary& boundary, const std::filesystem::path& historyDirectory);

} // namespace orvane
