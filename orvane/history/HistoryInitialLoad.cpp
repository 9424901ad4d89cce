/*
 * Loads one history namespace at mount. It first finishes or refuses any interrupted policy
 * change, then sweeps leftover artifacts from the history directory. Next it streams each .json
 * file through the private-file boundary into the archive index, and a guard finishes the index's
 * bulk loading on every exit. A file that fails to decode or validate still gets a placeholder row
 * when its name is a canonical id. Afterwards the outbox and the cloud journal give the ids still
 * held elsewhere, and the first index page is read back with its first entries decoded again.
 */
#include "orvane/history/HistoryInitialLoad.h"

#include "orvane/foundation/OutsideJson.h"
#include "orvane/foundation/PrivateFileBoundary.h"
#include "orvane/history/HistoryArchiveIndex.h"
#include "orvane/history/HistoryPolicyManifest.h"
#include "orvane/history/HistoryStoragePolicyStore.h"
#include "orvane/history/LegacyHistoryMigration.h"
#include "orvane/history/ReadyResultOutboxServices.h"
#include "orvane/records/RecordJson.h"

#include <cmath>
#include <dirent.h>
#include <unistd.h>

namespace orvane {
namespace {

// Thrown only inside recoverPolicy to refuse a namespace; run catches it with every other
// exception and reports policyFailed.
class LoadEntryInvalid : public Error {
public:
    using Error::Error;
};

// This is the same decoder for the scan and for the first-page re-read.
std::expected<DictationHistoryEntry, RecordDecodeError> decodeLoadedEntry(std::string_view bytes) {
    return recordjson::decodeBytes<DictationHistoryEntry>(
        bytes, "DictationHistoryEntry", [](const Json& json) { return DictationHistoryEntry::fromJson(json); });
}

// The checks an entry must pass beyond decoding; the first failing one names the reason.
std::optional<std::string> invalidLoadedEntry(const DictationHistoryEntry& entry, const std::string& fileName) {
    // The file must be named exactly by the entry's own upper-case id, so a lower-case or renamed
    // file is refused even when its contents decode.
    if (fileName != entry.id.upperString() + ".json") {
        return "the file name is not the entry's id";
    }
    if (!std::isfinite(entry.createdAt.secondsSinceReferenceDate)) {
        return "the creation time is not finite";
    }
    if (!std::isfinite(entry.durationSeconds) || entry.durationSeconds < 0) {
        return "the duration is not a finite, non-negative number";
    }
    if (entry.audioFileSizeBytes < 0) {
        return "the audio size is negative";
    }
    // Limits compare the strings' sizes, and the raw transcript is checked only when present.
    if (entry.transcript.size() > HistoryInitialLoad::kTranscriptLimit ||
        (entry.rawTranscript && entry.rawTranscript->size() > HistoryInitialLoad::kTranscriptLimit)) {
        return "a transcript is too long";
    }
    return std::nullopt;
}

// The UUID of a canonical entry file name (upper-case UUID text + ".json"), or none.
std::optional<platform::Uuid> canonicalEntryID(const std::string& name) {
    if (!name.ends_with(".json")) {
        return std::nullopt;
    }
    // Five characters strip ".json", and the id is turned back into text so only one spelling
    // counts; a lower-case name parses but fails the match and gives none.
    const auto id = platform::Uuid::parse(name.substr(0, name.size() - 5));
    if (!id || id->upperString() + ".json" != name) {
        return std::nullopt;
    }
    return id;
}

} // namespace

// Counts for the log and snapshot, plus two flags that stop the scan. Either flag makes run return
// without a snapshot, and indexFailed wins when both are set.
struct HistoryInitialLoad::ScanState {
    std::int64_t found = 0;
    std::int64_t decodeFailures = 0;
    std::int64_t missingAudio = 0;
    bool boundaryUnproven = false;
    bool indexFailed = false;
};

HistoryInitialLoad::HistoryInitialLoad(const PrivateFileBoundary& boundary, const HistoryStoragePolicyStore& policies,
                                       const LegacyHistoryMigration& migration, ReadyResultOutboxServices& outbox,
                                       platform::Logger logger, const HistoryPolicyManifests* manifests)
    : boundary_(boundary), policies_(policies), migration_(migration), outbox_(outbox), logger_(std::move(logger)),
      manifests_(manifests) {}

// Reports unfinished when the operation directory exists, even as a symlink, since symlink_status
// does not follow links, and its manifest lacks a true `completed`. A read or parse failure also
// counts as unfinished, so doubt blocks the namespace.
bool HistoryInitialLoad::hasIncompleteOperation(const Path& namespaceRoot) const {
    const Path operation = namespaceRoot / kOperationDirectoryName;
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(operation, error))) {
        return false;
    }
    try {
        // The manifest is read through the boundary relative to the namespace root, up to 4'096
        // bytes.
        const auto text = boundary_.readTextFile(operation / "manifest.json", namespaceRoot, 4'096);
        const auto document = parseOutsideJson(text);
        if (!document || !document->is_object()) {
            return true;
        }
        const auto completed = document->find("completed");
        return completed == document->end() || !completed->is_boolean() || !completed->get<bool>();
    } catch (const std::exception&) {
        return true;
    }
}

// Gives the policy to mount with and sets mirrorPolicy to true when one is found; it never clears
// that flag. Any throw becomes policyFailed in run.
std::optional<HistoryStoragePolicyV2> HistoryInitialLoad::recoverPolicy(const HistoryLoadRequest& request,
                                                                        bool& mirrorPolicy) const {
    std::optional<HistoryStoragePolicyV2> policy;
    if (manifests_ == nullptr) {
        // Without the change journal an interrupted change can be neither finished nor rolled back: such a namespace
        // stays blocked (policy failed) rather than being loaded half-changed.
        if (policies_.intentFilePresent(request.namespaceRoot)) {
            throw LoadEntryInvalid("an interrupted policy change is recorded");
        }
        if (hasIncompleteOperation(request.namespaceRoot)) {
            throw LoadEntryInvalid("an unfinished policy operation is recorded");
        }
        policy = policies_.readPolicyFile(request.namespaceRoot);
    } else {
        // Finish whatever a crash interrupted before anything is read as history: the intent in flight first, then
        // the adopted operation from its first part (parts already applied find nothing left to delete).
        manifests_->sweepStaleMarkers(request.namespaceRoot, request.policyPreviewOwner,
                                      request.livePolicyPreviewTokens);
        const HistoryPolicyChangePlaces places{request.namespaceRoot, request.historyDirectory,
                                               request.namespaceDirectoryName, request.accountRootDirectory,
                                               request.recoveryRootDirectory};
        // The fallbacks run in order: the executed operation's policy, then the policy file, then
        // the recovered intent's target. With no operation and no file but an intent, that
        // intent's target is used.
        const auto intentTarget = manifests_->intents().recover(places);
        policy = manifests_->execute(places);
        if (!policy) {
            policy = policies_.readPolicyFile(request.namespaceRoot);
        }
        if (!policy) {
            policy = intentTarget;
        }
    }
    if (policy) {
        mirrorPolicy = true;
    }
    return policy;
}

HistoryLoadOutcome HistoryInitialLoad::run(const HistoryLoadRequest& request) const {
    // The guard holds a reference to request.index and swallows its own failure, because a
    // throwing destructor would end the process during an early return.
    struct BulkEnd {
        const std::shared_ptr<HistoryArchiveIndex>& index;
        ~BulkEnd() {
            try {
                index->finishBulkLoading();
            } catch (const HistoryArchiveIndexFailure&) {
                // Only a failed commit throws, and it closed the index: its next use reports `unavailable`.
            }
        }
    } bulkEnd{request.index};

    HistoryLoadSnapshot snapshot;
    // The request's policy is the default, and a recovered policy replaces it only when the
    // namespace root exists.
    snapshot.policy = request.policy;
    std::error_code existsError;
    // An error while checking for the root counts as absent, so policy recovery is skipped and
    // loading goes on.
    if (std::filesystem::exists(request.namespaceRoot, existsError)) {
        try {
            if (auto recovered = recoverPolicy(request, snapshot.mirrorPolicy)) {
                snapshot.policy = *recovered;
            }
        } catch (const std::exception& error) {
            logger_.error("History policy recovery failed", {{"error", std::string(error.what())}});
            return {HistoryLoadOutcome::Kind::policyFailed, std::nullopt};
        }
    }

    try {
        // The sweep runs before the scan, so anything it removes is not seen by the scan.
        if (migration_.sweepHistoryDirectoryResidue(request.historyDirectory) > 0) {
            logger_.info("History reconciled controlled artifacts");
        }
    } catch (const std::exception&) {
        logger_.error("History load reconciliation failed");
        return {HistoryLoadOutcome::Kind::reconciliationFailed, std::nullopt};
    }

    ScanState state;
    scan(request, state);
    try {
        // Bulk loading is finished explicitly here so a failing commit is seen as indexFailed; the
        // guard calls it once more on return.
        request.index->finishBulkLoading();
    } catch (const HistoryArchiveIndexFailure&) {
        state.indexFailed = true;
    }
    // indexFailed is checked first, so when both flags are set the outcome is indexFailed.
    if (state.indexFailed) {
        return {HistoryLoadOutcome::Kind::indexFailed, std::nullopt};
    }
    if (state.boundaryUnproven) {
        logger_.error("History load closed — content filesystem boundary is unproven");
        return {HistoryLoadOutcome::Kind::boundaryUnproven, std::nullopt};
    }

    snapshot.generation = request.generation;
    snapshot.namespaceDirectoryName = request.namespaceDirectoryName;
    snapshot.index = request.index;
    snapshot.accountingWasIncomplete = request.accountingWasIncomplete;
    snapshot.decodeFailures = state.decodeFailures;
    // Outbox ids and the first page are best-effort: their failures only raise decodeFailures and
    // never change the outcome kind.
    collectOutboxIDs(request, snapshot);
    collectFirstPage(request, snapshot);
    logger_.info("History load complete", {{"found", state.found},
                                           {"decoded", static_cast<std::int64_t>(snapshot.catalogRows.size())},
                                           {"decode_failures", snapshot.decodeFailures},
                                           {"missing_audio", state.missingAudio}});
    return {HistoryLoadOutcome::Kind::loaded, std::move(snapshot)};
}

void HistoryInitialLoad::scan(const HistoryLoadRequest& request, ScanState& state) const {
    DIR* stream = nullptr;
    try {
        // Opening through the boundary's directory chain means a directory it cannot vouch for
        // sets boundaryUnproven, with no snapshot.
        FileDescriptor directory =
            boundary_.openDirectoryChain(request.historyDirectory, request.historyDirectory, false);
        stream = ::fdopendir(directory.get());
        if (stream == nullptr) {
            state.boundaryUnproven = true;
            return;
        }
        (void)directory.release(); // the stream owns it now
    } catch (const std::exception&) {
        state.boundaryUnproven = true;
        return;
    }
    // Streamed name by name in the file system's order; nothing is listed into memory first.
    for (;;) {
        // errno is cleared before each readdir, because a null return means either the end or an
        // error, and only errno tells them apart.
        errno = 0;
        const ::dirent* item = ::readdir(stream);
        if (item == nullptr) {
            if (errno != 0) {
                state.boundaryUnproven = true;
            }
            break;
        }
        const std::string name = item->d_name;
        // Only .json names are counted in `found` and loaded.
        if (name == "." || name == ".." || Path(name).extension() != ".json") {
            continue;
        }
        ++state.found;
        // A false return means a flag was set, so the scan stops at the first boundary or index
        // failure; the stream is still closed after the loop.
        if (!loadEntryFile(request, name, state)) {
            break;
        }
    }
    ::closedir(stream);
}

// Returns true to keep scanning, both for an indexed entry and for a bad file whose placeholder
// step succeeded. It returns false only after setting boundaryUnproven or indexFailed.
bool HistoryInitialLoad::loadEntryFile(const HistoryLoadRequest& request, const std::string& name,
                                       ScanState& state) const {
    const Path& directory = request.historyDirectory;
    PrivateFileBoundary::Bytes bytes;
    try {
        // The read is bounded by kEntryFileReadLimit, and a read failure counts as an unproven
        // boundary, not as a decode failure.
        bytes = boundary_.readFile(directory / name, directory, kEntryFileReadLimit);
    } catch (const std::exception&) {
        state.boundaryUnproven = true;
        return false;
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    auto decoded = decodeLoadedEntry(text);
    std::string failure;
    // Decode errors and validation failures are treated alike, and the message of whichever
    // occurred is the logged reason.
    if (!decoded) {
        failure = decoded.error().what();
    } else if (const auto invalid = invalidLoadedEntry(*decoded, name)) {
        failure = *invalid;
    }
    if (!failure.empty()) {
        ++state.decodeFailures;
        // A bad file's bytes are still counted through a placeholder when its name is a canonical
        // id; a failure there stops the scan.
        if (!keepPlaceholder(request, name, bytes.size(), state)) {
            return false;
        }
        logger_.error("History decode failed", {{"file", name}, {"error", failure}});
        return true;
    }

    DictationHistoryEntry entry = std::move(*decoded);
    try {
        std::int64_t audioBytes = 0;
        // Only an entry that keeps audio looks for its m4a, which is secured before it is sized.
        if (entry.keepsAudio()) {
            const Path audio = directory / (entry.id.upperString() + ".m4a");
            try {
                boundary_.securePrivateFile(audio, directory);
                audioBytes = static_cast<std::int64_t>(boundary_.fileSize(audio, directory));
            } catch (const PrivateFileBoundaryError& error) {
                // A missing m4a is tolerated: the entry is indexed without audio and with 0 audio
                // bytes. Any other boundary error is rethrown to the outer handler as
                // boundaryUnproven.
                if (!error.isMissingItem()) {
                    throw;
                }
                ++state.missingAudio;
                entry = entry.withoutAudio();
            }
        }
        // The json size is measured again on disk. The index gets the total and the audio part, so
        // a 2'000-byte json with a 50'000-byte m4a records 52'000 and 50'000.
        const auto jsonBytes = static_cast<std::int64_t>(boundary_.fileSize(directory / name, directory));
        request.index->upsert(HistoryEntryMetadata::of(entry), jsonBytes + audioBytes, audioBytes,
                              HistorySearchText::of(entry));
        return true;
    } catch (const HistoryArchiveIndexFailure&) {
        state.indexFailed = true;
    } catch (const std::exception&) {
        state.boundaryUnproven = true;
    }
    return false;
}

// A non-canonical name gets no placeholder and the scan continues. A canonical one records the
// bytes read plus any audio size, with missing audio counted as 0, so a 300-byte corrupt json with
// no m4a gives a 300-byte placeholder.
bool HistoryInitialLoad::keepPlaceholder(const HistoryLoadRequest& request, const std::string& name,
                                         std::size_t bytesRead, ScanState& state) const {
    const auto id = canonicalEntryID(name);
    if (!id) {
        return true;
    }
    std::int64_t audioBytes = 0;
    try {
        audioBytes = static_cast<std::int64_t>(
            boundary_.fileSize(request.historyDirectory / (id->upperString() + ".m4a"), request.historyDirectory));
    } catch (const PrivateFileBoundaryError& error) {
        if (!error.isMissingItem()) {
            state.boundaryUnproven = true;
            return false;
        }
    } catch (const std::exception&) {
        state.boundaryUnproven = true;
        return false;
    }
    try {
        request.index->insertPlaceholder(*id, static_cast<std::int64_t>(bytesRead) + audioBytes);
    } catch (const std::exception&) {
        state.indexFailed = true;
        return false;
    }
    return true;
}

void HistoryInitialLoad::collectOutboxIDs(const HistoryLoadRequest& request, HistoryLoadSnapshot& snapshot) const {
    // When the mounted namespace or the account root is unknown, both id sets stay empty.
    if (!request.mountedNamespace || !request.accountRootDirectory) {
        return;
    }
    const std::string& name = request.mountedNamespace->directoryName();
    try {
        // An audio-only residue of an earlier run is never completed; counted as staged, it would protect its entry
        // from retention at every load.
        (void)outbox_.maintenance().removeAudioOnlyLeftovers(*request.accountRootDirectory, name);
    } catch (const std::exception&) {
        // Left for the next load; the inventory below still reports it.
    }
    try {
        const auto inventory = outbox_.outbox().inventory(*request.accountRootDirectory, name);
        const auto records = outbox_.journal().readPendingCloudDeliveries(*request.accountRootDirectory, name);
        // Staged ids take the committed, corrupt and audio-only requests, and the pending cloud
        // ids come from the journal. Unknown outbox entries raise decodeFailures once, however
        // many there are.
        for (const auto& entry : inventory.committed) {
            snapshot.stagedIDs.insert(entry.id);
        }
        snapshot.stagedIDs.insert(inventory.corruptRequestIDs.begin(), inventory.corruptRequestIDs.end());
        snapshot.stagedIDs.insert(inventory.audioOnlyRequestIDs.begin(), inventory.audioOnlyRequestIDs.end());
        for (const auto& record : records) {
            snapshot.pendingCloudIDs.insert(record.requestID);
        }
        if (inventory.unknownEntryCount > 0) {
            ++snapshot.decodeFailures;
        }
    } catch (const std::exception&) {
        // On any failure both sets are emptied, so a partly filled set is never reported, and the
        // failure counts once.
        ++snapshot.decodeFailures;
        snapshot.stagedIDs.clear();
        snapshot.pendingCloudIDs.clear();
    }
}

// Reads the first kCatalogRows index rows and their disk usage, then re-reads and decodes up to
// kFirstEntries of those files. A page failure leaves no rows, while a disk-usage failure keeps
// the usage found so far.
void HistoryInitialLoad::collectFirstPage(const HistoryLoadRequest& request, HistoryLoadSnapshot& snapshot) const {
    try {
        snapshot.catalogRows = request.index->page(0, kCatalogRows);
    } catch (const std::exception&) {
        ++snapshot.decodeFailures;
        return;
    }
    try {
        for (const auto& row : snapshot.catalogRows) {
            if (const auto bytes = request.index->diskBytes(row.id)) {
                snapshot.diskUsage[row.id] = *bytes;
            }
        }
    } catch (const std::exception&) {
        ++snapshot.decodeFailures;
    }
    const std::size_t count = std::min(snapshot.catalogRows.size(), kFirstEntries);
    for (std::size_t i = 0; i < count; ++i) {
        const auto& row = snapshot.catalogRows[i];
        try {
            const auto bytes = boundary_.readFile(request.historyDirectory / (row.id.upperString() + ".json"),
                                                  request.historyDirectory, kEntryFileReadLimit);
            auto decoded =
                decodeLoadedEntry(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            if (!decoded) {
                // An undecodable file is skipped without being counted.
                continue;
            }
            // A row marked with audioRetained false also loses its audio in the decoded entry, so
            // the entry agrees with its index row.
            snapshot.firstEntries.push_back(row.audioRetained == std::optional<bool>(false) ? decoded->withoutAudio()
                                                                                            : std::move(*decoded));
        } catch (const std::exception&) {
            // A row whose file cannot be read again is left out of the first page.
        }
    }
}

} // namespace orvane
