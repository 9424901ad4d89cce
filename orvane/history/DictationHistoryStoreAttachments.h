/*
 * Adapts the history store to the interface the technical report's attachments read, so attachment
 * code reaches the store only through these four calls. The adapter holds the store by reference
 * and owns nothing.
 */
#pragma once

#include "orvane/diagnostics/attachments/DiagnosticAttachmentHistory.h"

namespace orvane {
class DictationHistoryStore;

// The history store in the role the technical report's attachments read it in.
class DictationHistoryStoreAttachments final : public DiagnosticAttachmentHistory {
public:
    // Keeps only a reference, so the store must outlive this adapter.
    explicit DictationHistoryStoreAttachments(DictationHistoryStore& store) : store_(store) {}

    std::optional<std::pair<HistoryWriteLease, std::vector<DictationHistoryEntry>>>
    recentEntriesForDiagnostics() const override;
    std::optional<HistoryWriteLease> currentWriteLease() const override;
    HistoryEntryPresence entryPresence(const platform::Uuid& id, const HistoryWriteLease& lease) const override;
    concurrency::Task<std::vector<std::uint8_t>> loadAudio(DictationHistoryEntry entry,
                                                           HistoryWriteLease lease) override;

private:
    // Bound once at construction and never reseated; every override calls straight through it.
    DictationHistoryStore& store_;
};

} // namespace orvane
