/*
 * Moves the history files of older builds into the current history directory of a namespace
 * without overwriting what is already there. migrateNamespace either renames the whole older
 * directory or, when both directories exist, hands off to mergeLegacyHistoryDirectory. That merge
 * makes two passes over fresh listings: entries first, then audio files. The second pass therefore
 * sees only audio that the entry pass left behind. Each step compares what stands at the target
 * before writing, moving or removing, and throws a refusal or conflict rather than choosing
 * between differing copies. A final sweep clears leftovers from the older directory.
 */
#include "orvane/history/LegacyHistoryMigration.h"

#include "orvane/foundation/JsonWriter.h"
#include "orvane/foundation/OutsideJson.h"
#include "orvane/foundation/PrivateFileBoundary.h"
#include "orvane/foundation/TextChecks.h"
#include "orvane/history/HistoryCaptureRecoveryProbe.h"
#include "orvane/history/HistorySaveIOError.h"
#include "orvane/records/DictationHistoryEntry.h"

#include <algorithm>

namespace orvane {
namespace {

using Bytes = LegacyHistoryMigration::Bytes;

// Bounds the memory of one comparison read. A 64 MiB audio file is checked in 1024 reads rather
// than one large buffer.
constexpr std::size_t kCompareChunk = 65'536;

// Input the merge will not place, such as a misnamed entry, an oversized transcript, a size that
// disagrees with its record or a rewrite over the read limit.
PrivateFileBoundaryError refusal() {
    return PrivateFileBoundaryError(PrivateFileBoundaryErrorCode::resourceLimit);
}
// Two copies for one request ID that differ, so neither may replace the other.
HistorySaveIOError conflict() {
    return HistorySaveIOError(HistorySaveIOErrorCode::duplicateRequestID);
}

// Decodes in two stages, JSON and then the entry record. Failure at either stage gives none, so
// callers treat both alike as "not an entry".
std::optional<DictationHistoryEntry> decodeEntry(const Bytes& bytes) {
    const auto document = parseOutsideJson(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!document) {
        return std::nullopt;
    }
    auto entry = DictationHistoryEntry::fromJson(*document);
    return entry ? std::optional(std::move(*entry)) : std::nullopt;
}

bool isAtomicTemporary(const std::string& name) {
    return name.starts_with(PrivateFileBoundary::kAtomicTemporaryPrefix) && name.ends_with(".tmp");
}

// The upper-case UUID stem of a canonical history file name with the given extension, or none.
std::optional<std::string> canonicalStem(const std::string& name, std::string_view extension) {
    // Example: "<UUID>.m4a" with ".m4a" gives "<UUID>" only when the UUID is written in upper
    // case. A lower-case spelling parses but fails the round trip through upperString and yields
    // none.
    if (!name.ends_with(extension)) {
        return std::nullopt;
    }
    const std::string stem = name.substr(0, name.size() - extension.size());
    const auto id = platform::Uuid::parse(stem);
    if (!id || id->upperString() != stem) {
        return std::nullopt;
    }
    return stem;
}

// Only an explicit false means no audio; an entry that leaves audioRetained unset counts as
// keeping its audio.
bool keepsAudio(const DictationHistoryEntry& entry) {
    return entry.audioRetained != std::optional<bool>(false);
}

} // namespace

// Shared by every carry step of one merge: the two history directories, the root that bounds file
// access, and what isLiveRecording needs.
struct LegacyHistoryMigration::Context {
    Path older;
    Path current;
    Path accountRoot;
    std::optional<Path> recoveryRoot;
    std::optional<std::string> namespaceName;
};

LegacyHistoryMigration::LegacyHistoryMigration(const PrivateFileBoundary& boundary,
                                               const HistoryCaptureRecoveryProbe* probe)
    : boundary_(boundary), probe_(probe) {}

// Asks the boundary for the size only to learn whether the file is there. A missing item is the
// single error turned into false; any other failure propagates.
bool LegacyHistoryMigration::exists(const Path& file, const Path& root) const {
    try {
        (void)boundary_.fileSize(file, root);
        return true;
    } catch (const PrivateFileBoundaryError& error) {
        if (error.isMissingItem()) {
            return false;
        }
        throw;
    }
}

void LegacyHistoryMigration::ensureNeverIndexMarker(const Path& directory, const Path& root) const {
    // Creates the directory if needed before the marker is touched.
    boundary_.ensureDirectory(directory, root, true);
    const Path marker = directory / kMarkerName;
    // An existing marker only gets its mode repaired; a missing one is written as an empty file;
    // other errors stop the step.
    try {
        boundary_.securePrivateFile(marker, root);
    } catch (const PrivateFileBoundaryError& error) {
        if (!error.isMissingItem()) {
            throw;
        }
        boundary_.writeFileAtomically(std::string_view(), marker, root);
    }
}

void LegacyHistoryMigration::migrateNamespace(const Path& namespaceDirectory, const Path& accountRoot,
                                              const std::optional<Path>& recoveryRoot,
                                              const std::string& namespaceName) const {
    boundary_.ensureDirectory(namespaceDirectory, accountRoot, true);
    const Path older = namespaceDirectory / "history";
    const Path current = namespaceDirectory / "history-v3";
    // Probes with creation off. A missing directory or a missing parent reads as absent, and any
    // other failure is thrown.
    const auto directoryExists = [&](const Path& directory) {
        try {
            boundary_.ensureDirectory(directory, accountRoot, false);
            return true;
        } catch (const PrivateFileBoundaryError& error) {
            if (error.isMissingItem() || error.code() == PrivateFileBoundaryErrorCode::missingParent) {
                return false;
            }
            throw;
        }
    };
    // When only the older directory exists, a single rename carries everything and no file-by-file
    // merge is needed.
    if (directoryExists(older) && !directoryExists(current)) {
        boundary_.moveItem(older, current, accountRoot);
    }
    ensureNeverIndexMarker(current, accountRoot);
    // Checked again after the rename: the older directory survives only when both existed, and
    // only then is there anything to merge.
    if (directoryExists(older)) {
        mergeLegacyHistoryDirectory(older, current, accountRoot, recoveryRoot, namespaceName);
    }
}

void LegacyHistoryMigration::mergeLegacyHistoryDirectory(const Path& older, const Path& current,
                                                         const Path& accountRoot,
                                                         const std::optional<Path>& recoveryRoot,
                                                         const std::optional<std::string>& namespaceName) const {
    const Context context{older, current, accountRoot, recoveryRoot, namespaceName};
    // Entries first, so each entry pass can bring its own audio along; the audio pass then lists
    // the directory again and handles only what remains.
    for (const auto& file : boundary_.listDirectory(older, accountRoot, std::nullopt)) {
        carryLegacyEntry(file, context);
    }
    for (const auto& file : boundary_.listDirectory(older, accountRoot, std::nullopt)) {
        carryLegacyAudio(file, context);
    }
    // The sweep runs with the older directory as its own root, so it only removes files inside it.
    sweepHistoryDirectoryResidue(older);
}

bool LegacyHistoryMigration::isLiveRecording(const std::string& requestStem, const Context& context) const {
    // Without a probe, a recovery root or a namespace name of exactly 64 lower-case hex
    // characters, no live recording can be asked about, and the answer is false.
    if (probe_ == nullptr || !context.recoveryRoot || !context.namespaceName || context.namespaceName->size() != 64 ||
        containsNonLowercaseHex(*context.namespaceName)) {
        return false;
    }
    const auto id = platform::Uuid::parse(requestStem);
    return id && probe_->holdsLiveRecording(*context.recoveryRoot, *context.namespaceName, *id);
}

void LegacyHistoryMigration::carryLegacyEntry(const Path& file, const Context& context) const {
    const std::string name = file.filename().string();
    // Only .json files are entries; audio and other files wait for the audio pass and the sweep.
    if (file.extension() != ".json") {
        return;
    }
    const Bytes olderBytes = boundary_.readFile(file, context.accountRoot, kEntryReadLimit);
    const std::string stem = file.stem().string();
    const auto older = decodeEntry(olderBytes);

    // An undecodable entry is kept as raw bytes. Its target must either be absent or hold
    // identical bytes, otherwise this is a conflict. Its audio is carried unconditionally because
    // the record cannot say whether it keeps any.
    if (!older) {
        // Not readable as an entry here, but maybe by a later build: carried byte for byte under its UUID name.
        if (!platform::Uuid::parse(stem)) {
            throw refusal();
        }
        const Path target = context.current / name;
        if (exists(target, context.accountRoot)) {
            if (boundary_.readFile(target, context.accountRoot, kEntryReadLimit) != olderBytes) {
                throw conflict();
            }
        } else {
            boundary_.writeFileAtomically(olderBytes, target, context.accountRoot);
        }
        carryAudioFile(context.older / (stem + ".m4a"), context);
        boundary_.removeFile(file, context.accountRoot);
        return;
    }

    // A decodable entry must sit under its own upper-case ID and keep both transcripts within
    // kTranscriptLimit. Anything else is refused before a byte is written.
    const std::string canonical = older->id.upperString();
    if (name != canonical + ".json" || older->transcript.size() > kTranscriptLimit ||
        (older->rawTranscript && older->rawTranscript->size() > kTranscriptLimit)) {
        throw refusal();
    }
    const Path target = context.current / name;
    const Path olderAudio = context.older / (canonical + ".m4a");
    const Path currentAudio = context.current / (canonical + ".m4a");

    // Nothing stands at the target. The copy is written before the older file is removed, so an
    // interruption leaves both copies and the next mount takes the branch below.
    if (!exists(target, context.accountRoot)) {
        boundary_.writeFileAtomically(olderBytes, target, context.accountRoot);
        if (keepsAudio(*older)) {
            carryAudioFile(olderAudio, context);
        }
        boundary_.removeFile(file, context.accountRoot);
        return;
    }

    // The current entry is the one kept, so it has to decode and agree in content with the older
    // one; a decode failure is thrown rather than overwritten.
    const Bytes currentBytes = boundary_.readFile(target, context.accountRoot, kEntryReadLimit);
    const auto stored = decodeEntry(currentBytes);
    if (!stored) {
        throw RecordDecodeError("DictationHistoryEntry", "the current entry file does not decode");
    }
    if (!DictationHistoryEntry::hasSameContent(*older, *stored)) {
        throw conflict();
    }

    // Current audio missing: the older audio fills it. Both present: the bytes must match before
    // the older one goes. Only the current audio present: its size must equal the size the older
    // record states.
    if (keepsAudio(*stored)) {
        const bool currentHasAudio = exists(currentAudio, context.accountRoot);
        const bool olderHasAudio = exists(olderAudio, context.accountRoot);
        if (!currentHasAudio) {
            carryAudioFile(olderAudio, context);
        } else if (olderHasAudio) {
            const Bytes audio = boundary_.readFile(olderAudio, context.accountRoot, kAudioReadLimit);
            if (!fileMatchesData(audio, currentAudio, context.accountRoot)) {
                throw conflict();
            }
            boundary_.removeFile(olderAudio, context.accountRoot);
        } else if (keepsAudio(*older) && static_cast<std::int64_t>(boundary_.fileSize(
                                             currentAudio, context.accountRoot)) != older->audioFileSizeBytes) {
            throw conflict();
        }
        boundary_.removeFile(file, context.accountRoot);
        return;
    }

    // The stored entry keeps no audio. The older audio is worth restoring only for a recovery that never finished
    // and whose recording no live capture spool still holds.
    if (!stored->isUnfinishedRecovery() || isLiveRecording(canonical, context)) {
        boundary_.removeFile(olderAudio, context.accountRoot);
        boundary_.removeFile(file, context.accountRoot);
        return;
    }
    // Restoring audio: a missing older audio file leaves nothing to restore, so only the older
    // entry is removed.
    Bytes audio;
    try {
        audio = boundary_.readFile(olderAudio, context.accountRoot, kAudioReadLimit);
    } catch (const PrivateFileBoundaryError& error) {
        if (!error.isMissingItem()) {
            throw;
        }
        boundary_.removeFile(file, context.accountRoot);
        return;
    }
    // The audio must have exactly the size its older record states. Example: a record stating
    // 48000 bytes with a 47000-byte file is refused.
    if (static_cast<std::int64_t>(audio.size()) != older->audioFileSizeBytes) {
        throw refusal();
    }
    // The entry is rewritten before the audio is placed. If the run stops here, the next mount
    // finds an entry that keeps audio but has no current audio file, and the keepsAudio branch
    // above carries it.
    boundary_.writeFileAtomically(rewriteEntryAudioFields(currentBytes, true, static_cast<std::int64_t>(audio.size())),
                                  target, context.accountRoot);
    // An identical audio file already at the target lets the older copy go; a differing one is a
    // conflict.
    if (exists(currentAudio, context.accountRoot)) {
        if (!fileMatchesData(audio, currentAudio, context.accountRoot)) {
            throw conflict();
        }
        boundary_.removeFile(olderAudio, context.accountRoot);
    } else {
        boundary_.moveFileWithoutReplacing(olderAudio, currentAudio, context.accountRoot);
    }
    boundary_.removeFile(file, context.accountRoot);
}

void LegacyHistoryMigration::carryLegacyAudio(const Path& file, const Context& context) const {
    // Only canonical upper-case audio names are handled here; other names are left in place.
    const auto stem = canonicalStem(file.filename().string(), ".m4a");
    if (!stem) {
        return;
    }
    if (exists(context.older / (*stem + ".json"), context.accountRoot)) {
        return; // its entry was not carried; the audio stays with it
    }
    Bytes currentBytes;
    // With no current entry for this audio, it belongs to nothing and is removed.
    try {
        currentBytes = boundary_.readFile(context.current / (*stem + ".json"), context.accountRoot, kEntryReadLimit);
    } catch (const PrivateFileBoundaryError& error) {
        if (!error.isMissingItem()) {
            throw;
        }
        boundary_.removeFile(file, context.accountRoot); // an orphan
        return;
    }
    const auto stored = decodeEntry(currentBytes);
    // The audio is dropped only when a decodable current entry keeps no audio and is not an
    // unfinished recovery. An undecodable current entry keeps its audio and carries it.
    if (stored && !keepsAudio(*stored) && !stored->isUnfinishedRecovery()) {
        boundary_.removeFile(file, context.accountRoot);
        return;
    }
    carryAudioFile(file, context);
}

void LegacyHistoryMigration::carryAudioFile(const Path& olderAudio, const Context& context) const {
    // Already gone, for instance carried on an earlier run, so there is nothing to do.
    if (!exists(olderAudio, context.accountRoot)) {
        return;
    }
    const Path currentAudio = context.current / olderAudio.filename();
    // Target taken: identical bytes let the older copy be removed, and different bytes are a
    // conflict. Otherwise the move refuses to replace anything.
    if (exists(currentAudio, context.accountRoot)) {
        const Bytes audio = boundary_.readFile(olderAudio, context.accountRoot, kAudioReadLimit);
        if (!fileMatchesData(audio, currentAudio, context.accountRoot)) {
            throw conflict();
        }
        boundary_.removeFile(olderAudio, context.accountRoot);
        return;
    }
    boundary_.moveFileWithoutReplacing(olderAudio, currentAudio, context.accountRoot);
}

int LegacyHistoryMigration::sweepHistoryDirectoryResidue(const Path& directory) const {
    int removed = 0;
    for (const auto& file : boundary_.listDirectory(directory, directory, std::nullopt)) {
        const std::string name = file.filename().string();
        bool residue = isAtomicTemporary(name);
        if (!residue) {
            const auto stem = canonicalStem(name, ".m4a");
            // Audio counts as residue only with a canonical name and no entry file of the same
            // stem in this directory.
            residue = stem && !exists(directory / (*stem + ".json"), directory);
        }
        if (residue) {
            boundary_.removeFile(file, directory);
            ++removed;
        }
    }
    return removed;
}

bool LegacyHistoryMigration::fileMatchesData(std::span<const std::uint8_t> data, const Path& file,
                                             const Path& root) const {
    FileHandle handle = boundary_.openFileForReading(file, root);
    std::size_t offset = 0;
    // Advances by what each read returned, so short reads are allowed. An empty read before all
    // data is covered means the file is shorter than the data. Example: 100000 bytes are read as
    // 65536 and then 34464.
    while (offset < data.size()) {
        const std::size_t wanted = std::min(kCompareChunk, data.size() - offset);
        const auto chunk = handle.read(wanted);
        if (chunk.empty() ||
            !std::equal(chunk.begin(), chunk.end(), data.begin() + static_cast<std::ptrdiff_t>(offset))) {
            return false;
        }
        offset += chunk.size();
    }
    // One more byte would mean the file is longer than the data. With empty data, only this check
    // runs.
    return handle.read(1).empty();
}

LegacyHistoryMigration::Bytes LegacyHistoryMigration::rewriteEntryAudioFields(std::span<const std::uint8_t> entryJson,
                                                                              bool audioRetained,
                                                                              std::int64_t audioFileSize) {
    const auto document =
        parseOutsideJson(std::string_view(reinterpret_cast<const char*>(entryJson.data()), entryJson.size()));
    // Only a JSON object can take the two fields, and anything else is refused.
    if (!document || !document->is_object()) {
        throw refusal();
    }
    // Reparsed into an ordered document so the rewrite keeps every other field. The writer sorts
    // the keys.
    const auto ordered = OrderedJson::parse(document->dump());
    OrderedJson rewritten = ordered;
    rewritten["audioRetained"] = audioRetained;
    rewritten["audioFileSizeBytes"] = audioFileSize;
    const auto text = JsonWriter(JsonWriterOptions::sortedUnescaped()).write(rewritten);
    // The result must fit kEntryReadLimit so that later reads of the entry, made under that limit,
    // can still load it.
    if (!text || text->size() > kEntryReadLimit) {
        throw refusal();
    }
    return Bytes(text->begin(), text->end());
}

} // namespace orvane
