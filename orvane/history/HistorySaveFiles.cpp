/*
 * Writes one history entry and its audio through the private file boundary and reports the result
 * as a HistorySaveIOOutcome. write encodes the entry and checks its size. It then asks
 * resolveExistingEntry whether this same entry already stands on disk, and checks the archive
 * budget and free space. Only then does it write the audio, unless the entry drops it, and last
 * the entry file. Failures pass through failure, which logs them and measures free space; its
 * reconcile flag tells the caller that disk and index may now disagree.
 */
#include "orvane/history/HistorySaveFiles.h"

#include "orvane/foundation/JsonWriter.h"
#include "orvane/foundation/OutsideJson.h"
#include "orvane/foundation/PrivateFileBoundary.h"
#include "orvane/history/HistoryArchiveIndex.h"
#include "orvane/history/HistoryCaptureSpool.h"
#include "orvane/history/HistorySaveIOError.h"
#include "orvane/history/LegacyHistoryMigration.h"
#include "orvane/records/RecordJson.h"

namespace orvane {
namespace {

// Encoding and decoding failures, and conflicts with what stands on disk, leave disk and index in agreement.
class SaveEncodingFailure : public Error {
public:
    using Error::Error;
};

// Any size answer counts as existing. Only a missing-item error means absent; every other boundary
// error propagates.
bool saveFileExists(const PrivateFileBoundary& boundary, const std::filesystem::path& file,
                    const std::filesystem::path& root) {
    try {
        (void)boundary.fileSize(file, root);
        return true;
    } catch (const PrivateFileBoundaryError& error) {
        if (error.isMissingItem()) {
            return false;
        }
        throw;
    }
}

} // namespace

HistorySaveFiles::HistorySaveFiles(const PrivateFileBoundary& boundary, const LegacyHistoryMigration& migration,
                                   CapacityProvider capacity, platform::Logger logger)
    : boundary_(boundary), migration_(migration), capacity_(std::move(capacity)), logger_(std::move(logger)) {}

// availableBytes is empty when there is no provider or the provider cannot measure.
HistorySaveIOOutcome HistorySaveFiles::failure(const std::exception& error, bool reconcile,
                                               const Path& directory) const {
    logger_.error("History save failed", {{"error", std::string(error.what())}});
    HistorySaveIOOutcome outcome;
    outcome.kind = HistorySaveIOOutcome::Kind::failed;
    outcome.availableBytes = capacity_ ? capacity_(directory) : std::nullopt;
    outcome.reconcile = reconcile;
    return outcome;
}

HistorySaveIOOutcome HistorySaveFiles::write(const Request& request) const {
    const auto& entry = request.entry;
    const Path& directory = request.directory;
    std::string json;
    // Encoding errors are caught apart from file errors because nothing has touched disk yet, so
    // they report reconcile false.
    try {
        const auto document = entry.toJson();
        if (!document) {
            throw SaveEncodingFailure(document.error().what());
        }
        auto written = JsonWriter().write(*document);
        if (!written) {
            throw SaveEncodingFailure(written.error().what());
        }
        json = std::move(*written);
    } catch (const SaveEncodingFailure& error) {
        return failure(error, false, directory);
    }
    // An oversized entry returns the default outcome (kind failed, reconcile false) without
    // logging, and nothing is written.
    if (json.size() > kEntryFileLimit) {
        HistorySaveIOOutcome outcome;
        outcome.availableBytes = capacity_ ? capacity_(directory) : std::nullopt;
        return outcome;
    }
    try {
        // A replay returns the stored entry and its stored file length, not the request's entry.
        if (auto existing = resolveExistingEntry(entry, request.audio, directory)) {
            HistorySaveIOOutcome outcome;
            outcome.kind = HistorySaveIOOutcome::Kind::committed;
            outcome.entry = std::move(existing->first);
            outcome.metadataBytes = existing->second;
            return outcome;
        }
    } catch (const HistorySaveIOError& error) {
        return failure(error, false, directory);
    } catch (const RecordDecodeError& error) {
        return failure(error, false, directory);
    } catch (const std::exception& error) {
        return failure(error, true, directory);
    }

    // The audio size is counted whether or not the audio file will be written.
    const auto newBytes = static_cast<std::int64_t>(request.audio.size() + json.size());
    if (request.budget) {
        std::int64_t current = 0;
        try {
            current = request.index ? request.index->unprotectedBytes(request.protectedIDs) : 0;
        } catch (const std::exception& error) {
            return failure(error, true, directory);
        }
        const std::int64_t budget = *request.budget;
        // Written without summing current and newBytes. Example: budget 1,000,000 and newBytes
        // 100,000 reject once current exceeds 1,000,000 + 101,187,584 − 100,000 = 102,087,584. A
        // budget below newBytes rejects on its own.
        if (budget < newBytes || current > budget + kArchiveOvershootAllowance - newBytes) {
            HistorySaveIOOutcome outcome;
            outcome.kind = HistorySaveIOOutcome::Kind::archiveBudget;
            outcome.maximumBytes = budget;
            return outcome;
        }
    }
    const auto available = capacity_ ? capacity_(directory) : std::nullopt;
    // Without a measurement no file is written.
    if (!available) {
        HistorySaveIOOutcome outcome;
        outcome.kind = HistorySaveIOOutcome::Kind::capacityUnavailable;
        return outcome;
    }
    // The reserve is compared first so the subtraction cannot go negative. Example: 600,000,000
    // available leaves 63,129,088 above the reserve, which must cover newBytes + 65,536.
    if (*available < kFreeSpaceReserve || *available - kFreeSpaceReserve < newBytes + kNewSaveMargin) {
        HistorySaveIOOutcome outcome;
        outcome.kind = HistorySaveIOOutcome::Kind::lowDisk;
        outcome.availableBytes = available;
        return outcome;
    }
    try {
        const std::string stem = entry.id.upperString();
        // The audio is skipped only when audioRetained is explicitly false; an unset value still
        // writes it. The audio goes before the entry file, whose presence resolveExistingEntry
        // treats as an earlier commit.
        if (entry.audioRetained != std::optional<bool>(false)) {
            boundary_.writeFileAtomically(request.audio, directory / (stem + ".m4a"), directory);
        }
        boundary_.writeFileAtomically(std::string_view(json), directory / (stem + ".json"), directory);
    } catch (const std::exception& error) {
        return failure(error, true, directory);
    }
    HistorySaveIOOutcome outcome;
    outcome.kind = HistorySaveIOOutcome::Kind::committed;
    outcome.entry = entry;
    outcome.metadataBytes = static_cast<std::int64_t>(json.size());
    return outcome;
}

std::optional<std::pair<DictationHistoryEntry, std::int64_t>>
HistorySaveFiles::resolveExistingEntry(const DictationHistoryEntry& entry, std::span<const std::uint8_t> audio,
                                       const Path& directory) const {
    const std::string stem = entry.id.upperString();
    const Path entryFile = directory / (stem + ".json");
    // No entry file means this is no replay, and write goes on to a fresh save.
    if (!saveFileExists(boundary_, entryFile, directory)) {
        return std::nullopt;
    }
    const std::string text = boundary_.readTextFile(entryFile, directory, kEntryFileLimit);
    auto stored = recordjson::decodeBytes<DictationHistoryEntry>(
        text, "DictationHistoryEntry", [](const Json& json) { return DictationHistoryEntry::fromJson(json); });
    if (!stored) {
        throw stored.error();
    }
    const auto storedLength = static_cast<std::int64_t>(text.size());
    // Different content under the same id is a conflict, and nothing is overwritten.
    if (!DictationHistoryEntry::hasSameContent(*stored, entry)) {
        throw HistorySaveIOError(HistorySaveIOError::Code::duplicateRequestID);
    }
    // A stored entry without audio counts as committed; the request's audio is ignored.
    if (stored->audioRetained == std::optional<bool>(false)) {
        return std::pair{std::move(*stored), storedLength};
    }
    // A size mismatch is a conflict found before the audio file is read.
    if (stored->audioFileSizeBytes != static_cast<std::int64_t>(audio.size())) {
        throw HistorySaveIOError(HistorySaveIOError::Code::duplicateRequestID);
    }
    const Path audioFile = directory / (stem + ".m4a");
    if (saveFileExists(boundary_, audioFile, directory)) {
        if (!migration_.fileMatchesData(audio, audioFile, directory)) {
            throw HistorySaveIOError(HistorySaveIOError::Code::duplicateRequestID);
        }
    } else {
        // Missing audio is rewritten only if the space above the reserve covers the audio plus the
        // stored entry length.
        const auto available = capacity_ ? capacity_(directory) : std::nullopt;
        if (!available || *available < kFreeSpaceReserve ||
            *available - kFreeSpaceReserve < static_cast<std::int64_t>(audio.size()) + storedLength) {
            throw HistorySaveIOError(HistorySaveIOError::Code::insufficientCapacityForRepair);
        }
        boundary_.writeFileAtomically(audio, audioFile, directory);
    }
    return std::pair{std::move(*stored), storedLength};
}

void HistorySaveFiles::retireCaptureSpool(HistoryCaptureSpool* spool, const DictationHistoryEntry& entry,
                                          const std::optional<Path>& recoveryRoot, const std::string& namespaceName) {
    // The namespace name must be exactly 64 lowercase hex digits. Any other name, a null spool, a
    // non-recovery entry or an absent root returns silently.
    if (spool == nullptr || !entry.recovery || !recoveryRoot || namespaceName.size() != 64 ||
        namespaceName.find_first_not_of("0123456789abcdef") != std::string::npos) {
        return;
    }
    spool->retireSpool(*recoveryRoot, namespaceName, entry.id);
}

} // namespace orvane
