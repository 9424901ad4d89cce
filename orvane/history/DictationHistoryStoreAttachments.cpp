/*
 * Forwards each attachment query unchanged to the history store and adds no state or checks of its
 * own. The lease handed back with the recent entries is the one a caller later passes to
 * entryPresence and loadAudio, so both calls judge those entries against the mount they were read
 * under.
 */
#include "orvane/history/DictationHistoryStoreAttachments.h"

#include "orvane/history/DictationHistoryStore.h"

namespace orvane {

std::optional<std::pair<HistoryWriteLease, std::vector<DictationHistoryEntry>>>
DictationHistoryStoreAttachments::recentEntriesForDiagnostics() const {
    return store_.recentEntriesForDiagnostics();
}

std::optional<HistoryWriteLease> DictationHistoryStoreAttachments::currentWriteLease() const {
    return store_.currentWriteLease();
}

HistoryEntryPresence DictationHistoryStoreAttachments::entryPresence(const platform::Uuid& id,
                                                                     const HistoryWriteLease& lease) const {
    return store_.entryPresence(id, lease);
}

// Entry and lease are taken by value and moved on, so the returned task holds its own copies, not
// the caller's objects.
concurrency::Task<std::vector<std::uint8_t>> DictationHistoryStoreAttachments::loadAudio(DictationHistoryEntry entry,
                                                                                         HistoryWriteLease lease) {
    return store_.loadAudio(std::move(entry), std::move(lease));
}

} // namespace orvane
