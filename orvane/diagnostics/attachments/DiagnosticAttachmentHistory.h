#pragma once

#include "concurrency/Task.h"
#include "orvane/records/DictationHistoryEntry.h"
#include "orvane/records/HistoryEntryPresence.h"
#include "orvane/records/HistoryWriteLease.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace orvane {

// What the technical report's attachments read of the local history: the newest entries with the lease they were
// read under, the lease in force now, whether such an entry is still there (not deleted since), and an entry's audio.
// Main thread.
class DiagnosticAttachmentHistory {
public:
    virtual ~DiagnosticAttachmentHistory() = default;
    virtual std::optional<std::pair<HistoryWriteLease, std::vector<DictationHistoryEntry>>>
    recentEntriesForDiagnostics() const = 0;
    virtual std::optional<HistoryWriteLease> currentWriteLease() const = 0;
    virtual HistoryEntryPresence entryPresence(const platform::Uuid& id, const HistoryWriteLease& lease) const = 0;
    virtual concurrency::Task<std::vector<std::uint8_t>> loadAudio(DictationHistoryEntry entry,
                                                                   HistoryWriteLease lease) = 0;
};

} // namespace orvane
