/*
 * Turns a retention policy's victim walk into manifest parts, and brings the index up to date once
 * a part's deletions are on disk. HistoryRetentionPartProducer::next pulls actions from the cursor
 * until the part reaches its action limit, then sorts each ID list. Once the walk yields nothing,
 * next emits at most one more part, built from HistoryRetentionExtras. applyRetentionPartToIndex
 * takes a part's delete and audio lists and, inside one write batch, drops rows or refreshes them
 * from their entry files.
 */
#include "orvane/history/HistoryRetentionParts.h"

#include "orvane/foundation/PrivateFileBoundary.h"
#include "orvane/records/DictationHistoryEntry.h"

#include <algorithm>
#include <utility>

namespace orvane {
namespace {
// Read cap for one entry file while refreshing its row; the same value as
// HistorySaveFiles::kEntryFileLimit.
constexpr std::size_t kRetentionEntryReadLimit = 262'144;
} // namespace

HistoryRetentionPartProducer::HistoryRetentionPartProducer(std::unique_ptr<HistoryArchiveIndex::ActionCursor> walk,
                                                           bool targetEnabled, HistoryRetentionExtras extras)
    : walk_(std::move(walk)), targetEnabled_(targetEnabled), extras_(std::move(extras)) {}

std::optional<HistoryPolicyProducedPart> HistoryRetentionPartProducer::next() {
    HistoryPolicyProducedPart produced;
    auto& part = produced.part;
    std::size_t actions = 0;
    // walkExhausted_ stops later calls from asking a cursor that has already returned nothing.
    while (!walkExhausted_ && actions < HistoryPolicyManifestPart::kActionLimit) {
        // A null cursor counts as an empty walk, so the first call goes straight to the extras.
        const auto action = walk_ ? walk_->next() : std::nullopt;
        if (!action) {
            walkExhausted_ = true;
            break;
        }
        ++actions;
        produced.bytes += action->bytes;
        if (action->deleteText) {
            part.deleteIDs.push_back(action->metadata.id);
            // Only when the target is disabled does a deleted unfinished recovery also have its
            // journal listed for preserving.
            if (!targetEnabled_ && action->metadata.isUnfinishedRecovery) {
                part.preserveJournalIDs.push_back(action->metadata.id);
            }
        } else {
            part.audioIDs.push_back(action->metadata.id);
        }
    }
    if (actions > 0) {
        // UUIDs compare by their bytes, which is the order of their upper-case texts.
        std::sort(part.deleteIDs.begin(), part.deleteIDs.end());
        std::sort(part.audioIDs.begin(), part.audioIDs.end());
        std::sort(part.preserveJournalIDs.begin(), part.preserveJournalIDs.end());
        produced.textCount = static_cast<std::int64_t>(part.deleteIDs.size());
        produced.audioCount = static_cast<std::int64_t>(part.audioIDs.size());
        return produced;
    }
    // Reached only after the walk is spent. The flag makes the extras part appear at most once,
    // even when the extras turn out to be empty.
    if (finalPartProduced_) {
        return std::nullopt;
    }
    finalPartProduced_ = true;
    if (extras_.isEmpty()) {
        return std::nullopt;
    }
    // The extras part keeps the candidates in their given order, and its bytes come from the
    // extras rather than from any walk action.
    part.deleteIDs = extras_.candidates;
    for (const auto& id : extras_.candidates) {
        if (extras_.unfinished.contains(id)) {
            part.preserveJournalIDs.push_back(id);
        }
    }
    // residueIDs is a std::set, so the residue list comes out in ascending order.
    part.outboxResidueIDs.assign(extras_.residueIDs.begin(), extras_.residueIDs.end());
    produced.textCount = static_cast<std::int64_t>(extras_.candidates.size());
    produced.bytes = extras_.bytes;
    return produced;
}

void applyRetentionPartToIndex(const std::vector<platform::Uuid>& deleteIDs,
                               const std::vector<platform::Uuid>& audioIDs, HistoryArchiveIndex& index,
                               const PrivateFileBoundary& boundary, const std::filesystem::path& historyDirectory) {
    // Every row change goes into one batch, and commit is reached only when every ID was handled
    // without a throw.
    HistoryArchiveIndex::WriteBatch batch(index);
    for (const auto& id : deleteIDs) {
        index.deleteRecord(id);
    }
    for (const auto& id : audioIDs) {
        const auto file = historyDirectory / (id.upperString() + ".json");
        std::string text;
        try {
            text = boundary.readTextFile(file, historyDirectory, kRetentionEntryReadLimit);
        } catch (const PrivateFileBoundaryError& error) {
            // A missing entry file means the record is gone, so its row is dropped. Any other
            // boundary error propagates and ends the whole apply.
            if (!error.isMissingItem()) {
                throw;
            }
            index.deleteRecord(id);
            continue;
        }
        auto entry = recordjson::decodeBytes<DictationHistoryEntry>(
            text, "DictationHistoryEntry", [](const Json& json) { return DictationHistoryEntry::fromJson(json); });
        // A file that cannot be decoded throws, leaving the remaining audio IDs unhandled.
        if (!entry) {
            throw entry.error();
        }
        const auto metadata = HistoryEntryMetadata::of(*entry);
        // The row is rewritten with the entry file's length as its size and the audio size
        // recorded in the re-read entry.
        index.upsert(metadata, static_cast<std::int64_t>(text.size()), metadata.audioFileSizeBytes,
                     HistorySearchText::of(*entry));
    }
    batch.commit();
}

} // namespace orvane
