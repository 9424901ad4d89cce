#pragma once

#include "concurrency/Task.h"
#include "orvane/history/DictationHistoryEntry.h"
#include "orvane/history/HistoryEntryPresence.h"
#include "orvane/history/HistoryWriteLease.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace orvane {
class DictationHistoryStore;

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

// The history store in that role.
class DictationHistoryStoreAttachments final : public DiagnosticAttachmentHistory {
public:
    explicit DictationHistoryStoreAttachments(DictationHistoryStore& store) : store_(store) {}

    std::optional<std::pair<HistoryWriteLease, std::vector<DictationHistoryEntry>>>
    recentEntriesForDiagnostics() const override;
    std::optional<HistoryWriteLease> currentWriteLease() const override;
    HistoryEntryPresence entryPresence(const platform::Uuid& id, const HistoryWriteLease& lease) const override;
    concurrency::Task<std::vector<std::uint8_t>> loadAudio(DictationHistoryEntry entry,
                                                           HistoryWriteLease lease) override;

private:
    DictationHistoryStore& store_;
};

} // namespace orvane
