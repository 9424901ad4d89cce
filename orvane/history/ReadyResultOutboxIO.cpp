/*
 * Runs each outbox operation as a public entry that takes the outbox lock and a private Inside
 * function that works on the opened outbox path. Only commit asks the lock to create the folder.
 * Each request owns two files named by ReadyResultOutboxFiles::of: the audio, and a sidecar
 * holding the entry and the audio's SHA-256 hex. Every path checks the sidecar against the audio
 * before trusting either. Reads go through the shared file checks, commit's writes through the
 * given writer, and removals through the boundary. After each write or removal, step tells the
 * optional hook which point was reached.
 */
#include "orvane/history/ReadyResultOutboxIO.h"

#include "orvane/foundation/PrivateFileBoundary.h"
#include "orvane/history/ReadyResultOutboxError.h"
#include "orvane/history/ReadyResultOutboxFileChecks.h"
#include "orvane/history/ReadyResultOutboxLock.h"
#include "orvane/history/ReadyResultOutboxSidecar.h"

#include <map>
#include <set>

namespace orvane {
namespace {

using Code = ReadyResultOutboxErrorCode;
using Layout = ReadyResultOutboxLayout;

// A view over the vector's bytes without copying; it is valid only while the vector lives
// unchanged.
std::string_view outboxBytesAsText(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::span<const std::uint8_t> asBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The staged sidecar of `requestID`, decoded and naming that request, or corruptRecord.
ReadyResultOutboxSidecar decodeStaged(const std::vector<std::uint8_t>& bytes, const platform::Uuid& requestID) {
    auto sidecar = ReadyResultOutboxSidecar::decode(outboxBytesAsText(bytes));
    if (!sidecar) {
        throw ReadyResultOutboxError(Code::corruptRecord, sidecar.error().message());
    }
    // A decodable sidecar under one request's file name that carries another request's ID is
    // treated as damage, not as a collision.
    if (sidecar->entry.id != requestID) {
        throw ReadyResultOutboxError(Code::corruptRecord, "the sidecar names another request");
    }
    return std::move(*sidecar);
}

// Whether the staged record is exactly `payload`: the same entry, the same digest, and the audio itself when kept.
bool stagedRecordIsPayload(const ReadyResultOutboxSidecar& staged, const ReadyResultOutboxPayload& payload,
                           const std::string& payloadDigest, const std::optional<ReadyResultOutboxAudioState>& audio) {
    // Compares the entry and the digest first; the audio bytes matter only for an entry that keeps
    // audio.
    if (!ReadyResultOutboxSidecar::isSameEntry(staged.entry, payload.entry) || staged.audioSHA256 != payloadDigest) {
        return false;
    }
    // For an entry that keeps audio, the staged file must exist and equal the payload byte for
    // byte, as inspectAudio found when given the payload as `expected`.
    return !staged.entry.keepsAudio() || (audio && audio->matchesExpected);
}

} // namespace

ReadyResultOutboxIO::ReadyResultOutboxIO(const PrivateFileBoundary& boundary, const ReadyResultOutboxFileChecks& checks,
                                         ReadyResultOutboxLock& lock, ReadyResultOutboxStepHook stepHook)
    : boundary_(boundary), checks_(checks), lock_(lock), stepHook_(std::move(stepHook)) {}

// Captures the boundary by reference, so the returned writer must not be used after that boundary
// is gone.
ReadyResultOutboxIO::Writer ReadyResultOutboxIO::atomicWriter() const {
    return [&boundary = boundary_](std::span<const std::uint8_t> bytes, const Path& target, const Path& root) {
        boundary.writeFileAtomically(bytes, target, root);
    };
}

void ReadyResultOutboxIO::step(ReadyResultOutboxStep reached) const {
    if (stepHook_) {
        stepHook_(reached);
    }
}

// ---- Commit

ReadyResultOutboxStage ReadyResultOutboxIO::commit(const ReadyResultOutboxPayload& payload, const Path& accountDataRoot,
                                                   const std::string& namespaceDirectoryName, const Writer& writer,
                                                   const CapacityProvider& capacityProvider) {
    // The size handed in is that of the payload's own audio. A failure here leaves before the
    // lock, so no folder, lock file or marker is created.
    payload.validate(payload.audioM4A.size());
    // true: the lock may create the account's outbox folder, its lock file and its marker.
    return lock_.withOutboxLock(accountDataRoot, namespaceDirectoryName, true, [&](const Path& outbox) {
        return commitInside(outbox, payload, writer, capacityProvider);
    });
}

ReadyResultOutboxStage ReadyResultOutboxIO::commitInside(const Path& outbox, const ReadyResultOutboxPayload& payload,
                                                         const Writer& writer,
                                                         const CapacityProvider& capacityProvider) const {
    const ReadyResultOutboxFiles files = ReadyResultOutboxFiles::of(outbox, payload.entry.id);
    const std::string digest = checks_.sha256Hex(payload.audioM4A);
    const ReadyResultOutboxSidecar sidecar{ReadyResultOutboxSidecar::versionFor(payload.entry), payload.entry, digest};
    const std::string sidecarBytes = sidecar.encode();
    // Encoded and measured before any scan, so an oversize sidecar fails without reading the
    // outbox.
    if (sidecarBytes.size() > Layout::kSidecarLimitBytes) {
        throw ReadyResultOutboxError(Code::resourceLimit, "sidecar above the limit");
    }
    // The scan counts every record file, this request's own audio included if present; the
    // audio-total check below subtracts that share again.
    const ReadyResultOutboxCapacityScan scan = scanCapacity(files);
    const auto audio = checks_.inspectAudio(files.audio, outbox, std::span<const std::uint8_t>(payload.audioM4A));
    const auto existing = checks_.readOptionalFile(files.metadata, outbox, Layout::kSidecarLimitBytes);

    // A sidecar already there makes this a repeated commit: nothing new is staged, but the staged
    // bytes are written back through the writer unchanged.
    if (existing) {
        const ReadyResultOutboxSidecar staged = decodeStaged(*existing, payload.entry.id);
        // Disagreement between sidecar and audio is checked before comparing with the payload, so
        // a damaged record is reported as corruptRecord rather than as a collision.
        if (!staged.matchesAudio(audio)) {
            throw ReadyResultOutboxError(Code::corruptRecord, "the staged sidecar does not match its audio");
        }
        if (!stagedRecordIsPayload(staged, payload, digest, audio)) {
            throw ReadyResultOutboxError(Code::requestIDCollision, "another result is staged under this request");
        }
        withMappedOutboxErrors([&] { writer(*existing, files.metadata, outbox); });
        step(ReadyResultOutboxStep::sidecarWritten);
        return ReadyResultOutboxStage::alreadyCommitted;
    }

    // No sidecar: staged audio that differs from the payload is a collision. Equal audio is an
    // audio-only residue that this commit completes by writing the sidecar alone.
    if (audio && !audio->matchesExpected) {
        throw ReadyResultOutboxError(Code::requestIDCollision, "other audio is staged under this request");
    }
    // >= because this commit adds one new sidecar: with as many sidecars as the limit already
    // staged, one more would exceed it.
    if (scan.sidecarCount >= Layout::kSidecarCountLimit) {
        throw ReadyResultOutboxError(Code::resourceLimit, "the outbox holds its largest number of results");
    }
    const std::uint64_t existingAudioBytes = audio ? audio->byteCount : 0;
    // Replaces any staged copy's bytes with the payload's. A matching 5 MiB residue in a 40 MiB
    // outbox, with a 5 MiB payload, gives 40 − 5 + 5 = 40 MiB, so completing a residue never
    // counts its audio twice.
    if (scan.audioBytes - existingAudioBytes + payload.audioM4A.size() > Layout::kAudioTotalLimitBytes) {
        throw ReadyResultOutboxError(Code::resourceLimit, "the outbox holds its largest amount of audio");
    }
    // A missing provider counts the same as one that cannot tell.
    const auto free = capacityProvider ? capacityProvider(outbox) : std::nullopt;
    if (!free) {
        throw ReadyResultOutboxError(Code::capacityUnavailable);
    }
    const auto reserve = static_cast<std::int64_t>(Layout::kFreeSpaceReserveBytes);
    // Audio already on disk needs no new space, so only the sidecar counts then.
    const auto needed = static_cast<std::int64_t>(sidecarBytes.size() + (audio ? 0 : payload.audioM4A.size()));
    // Testing `*free < reserve` first keeps the subtraction from going negative. With 1,000 bytes
    // free, a reserve of 200 and 900 needed, 800 < 900 gives lowDisk.
    if (*free < reserve || *free - reserve < needed) {
        throw ReadyResultOutboxError(Code::lowDisk);
    }

    if (!audio && payload.entry.keepsAudio()) {
        withMappedOutboxErrors([&] { writer(payload.audioM4A, files.audio, outbox); });
        step(ReadyResultOutboxStep::audioWritten);
    }
    withMappedOutboxErrors([&] { writer(asBytes(sidecarBytes), files.metadata, outbox); });
    step(ReadyResultOutboxStep::sidecarWritten);
    // repairedAudioOnly tells the caller only the sidecar was written, the audio having been
    // staged before.
    return audio ? ReadyResultOutboxStage::repairedAudioOnly : ReadyResultOutboxStage::committed;
}

ReadyResultOutboxCapacityScan ReadyResultOutboxIO::scanCapacity(const ReadyResultOutboxFiles& files) const {
    // Wrapped whole, so the unmapped failures of listNames and fileSize leave as outbox errors.
    return withMappedOutboxErrors([&] {
        const Path& outbox = files.directory;
        std::uint64_t temporaryBytes = 0;
        std::uint64_t audioBytes = 0;
        std::set<platform::Uuid> sidecars;
        for (const std::string& name : checks_.listNames(outbox, outbox)) {
            if (name == Layout::kMarkerFileName || name == Layout::kLockFileName) {
                continue;
            }
            // Temporaries have their own budget, per file and in total, separate from record
            // files.
            if (Layout::isTemporaryName(name)) {
                const std::uint64_t size = boundary_.fileSize(outbox / name, outbox);
                if (size > Layout::kTemporaryLimitBytes) {
                    throw ReadyResultOutboxError(Code::resourceLimit, "a temporary above the limit");
                }
                temporaryBytes += size;
                continue;
            }
            // Names that are neither temporaries nor records are ignored here, not refused.
            const auto record = ReadyResultOutboxRecordName::parse(name);
            if (!record) {
                continue;
            }
            const std::uint64_t size = boundary_.fileSize(outbox / name, outbox);
            // Every record file, not only this request's, must be within its own limit for any
            // commit to proceed.
            if (size > (record->isSidecar ? Layout::kSidecarLimitBytes : Layout::kAudioLimitBytes)) {
                throw ReadyResultOutboxError(Code::resourceLimit, "a record file above its limit");
            }
            if (record->isSidecar) {
                // A set, so a request is counted once however its sidecar is listed.
                sidecars.insert(record->requestID);
            } else {
                audioBytes += size;
            }
        }
        // An outbox already over a total limit refuses every commit, including a repeated one. The
        // temporaries' total is only checked, not returned.
        if (audioBytes > Layout::kAudioTotalLimitBytes || temporaryBytes > Layout::kTemporaryLimitBytes ||
            sidecars.size() > Layout::kSidecarCountLimit) {
            throw ReadyResultOutboxError(Code::resourceLimit, "the outbox is over its limits");
        }
        return ReadyResultOutboxCapacityScan{sidecars.size(), audioBytes};
    });
}

// ---- Load

std::optional<ReadyResultOutboxPayload> ReadyResultOutboxIO::loadStaged(const platform::Uuid& requestID,
                                                                        const Path& accountDataRoot,
                                                                        const std::string& namespaceDirectoryName) {
    // A missing account folder or outbox reads as nothing staged. false: loading never creates the
    // folder.
    return fallbackWhenAccountDirectoryMissing<std::optional<ReadyResultOutboxPayload>>(std::nullopt, [&] {
        return lock_.withOutboxLock(accountDataRoot, namespaceDirectoryName, false,
                                    [&](const Path& outbox) { return loadInside(outbox, requestID); });
    });
}

std::optional<ReadyResultOutboxPayload> ReadyResultOutboxIO::loadInside(const Path& outbox,
                                                                        const platform::Uuid& requestID) const {
    const ReadyResultOutboxFiles files = ReadyResultOutboxFiles::of(outbox, requestID);
    const auto bytes = checks_.readOptionalFile(files.metadata, outbox, Layout::kSidecarLimitBytes);
    if (!bytes) {
        return std::nullopt;
    }
    const ReadyResultOutboxSidecar staged = decodeStaged(*bytes, requestID);
    // The whole audio is read here for the payload. inspectAudio then reads the file a second time
    // for its size and digest, which matchesAudio checks against the sidecar.
    auto audioBytes = checks_.readOptionalFile(files.audio, outbox, Layout::kAudioLimitBytes);
    const auto audio = checks_.inspectAudio(files.audio, outbox, std::nullopt);
    if (!staged.matchesAudio(audio)) {
        throw ReadyResultOutboxError(Code::corruptRecord, "the staged sidecar does not match its audio");
    }
    // An entry without an audio file gets empty audio bytes.
    ReadyResultOutboxPayload payload{staged.entry, audioBytes ? std::move(*audioBytes) : std::vector<std::uint8_t>{}};
    // The digest was taken by a second read; the bytes handed out must be the ones it vouched for.
    if (checks_.sha256Hex(payload.audioM4A) != staged.audioSHA256) {
        throw ReadyResultOutboxError(Code::corruptRecord, "the staged audio changed while it was read");
    }
    // A stored payload that breaks its rules is damage in the outbox, not bad input, so its error
    // is re-labelled corruptRecord with the same message.
    try {
        payload.validate(payload.audioM4A.size());
    } catch (const ReadyResultOutboxError& error) {
        throw ReadyResultOutboxError(Code::corruptRecord, error.what());
    }
    return payload;
}

// ---- Inventory

ReadyResultOutboxInventory ReadyResultOutboxIO::inventory(const Path& accountDataRoot,
                                                          const std::string& namespaceDirectoryName) {
    // A missing outbox yields an empty inventory, not an error.
    return fallbackWhenAccountDirectoryMissing(ReadyResultOutboxInventory{}, [&] {
        return lock_.withOutboxLock(accountDataRoot, namespaceDirectoryName, false,
                                    [&](const Path& outbox) { return inventoryInside(outbox); });
    });
}

ReadyResultOutboxInventory ReadyResultOutboxIO::inventoryInside(const Path& outbox) const {
    ReadyResultOutboxInventory inventory;
    std::map<std::string, platform::Uuid> requestIDs; // ordered by canonical text
    const auto names = withMappedOutboxErrors([&] { return checks_.listNames(outbox, outbox); });
    for (const std::string& name : names) {
        // Names beginning with '.' are neither parsed as records nor counted as unknown.
        if (name.starts_with('.')) {
            continue;
        }
        // A request's sidecar and audio both parse to the same ID. emplace keeps one entry per
        // request, and the map's key orders the report by the ID's canonical text.
        if (const auto record = ReadyResultOutboxRecordName::parse(name)) {
            requestIDs.emplace(Layout::requestIDText(record->requestID), record->requestID);
        } else {
            ++inventory.unknownEntryCount;
        }
    }

    for (const auto& [text, requestID] : requestIDs) {
        const ReadyResultOutboxFiles files = ReadyResultOutboxFiles::of(outbox, requestID);
        std::optional<std::vector<std::uint8_t>> bytes;
        std::optional<ReadyResultOutboxAudioState> audio;
        // Any std::exception while reading one record marks that request corrupt and moves on, so
        // one bad record cannot fail the whole inventory.
        try {
            bytes = checks_.readOptionalFile(files.metadata, outbox, Layout::kSidecarLimitBytes);
            audio = checks_.inspectAudio(files.audio, outbox, std::nullopt);
        } catch (const std::exception&) {
            inventory.corruptRequestIDs.push_back(requestID); // a record that cannot be read cannot be trusted
            continue;
        }
        // Audio without a sidecar is the residue an interrupted commit or remove leaves. A listed
        // request with neither file readable is reported corrupt.
        if (!bytes) {
            (audio ? inventory.audioOnlyRequestIDs : inventory.corruptRequestIDs).push_back(requestID);
            continue;
        }
        const auto staged = ReadyResultOutboxSidecar::decode(outboxBytesAsText(*bytes));
        // A record is complete only when its sidecar decodes, names this request and agrees with
        // the audio found on disk.
        bool valid = staged && staged->entry.id == requestID && staged->matchesAudio(audio);
        if (valid) {
            try {
                // Validates the entry against the audio's real size without loading the audio; a
                // missing audio file counts as zero bytes.
                ReadyResultOutboxPayload{staged->entry, {}}.validate(audio ? audio->byteCount : 0);
            } catch (const ReadyResultOutboxError&) {
                valid = false;
            }
        }
        if (valid) {
            inventory.committed.push_back(staged->entry);
        } else {
            inventory.corruptRequestIDs.push_back(requestID);
        }
    }
    // Checked after classification, so only complete records count. Corrupt and audio-only
    // requests never trip this limit.
    if (inventory.committed.size() > Layout::kSidecarCountLimit) {
        throw ReadyResultOutboxError(Code::resourceLimit, "more complete records than the outbox admits");
    }
    return inventory;
}

// ---- Remove

void ReadyResultOutboxIO::remove(const ReadyResultOutboxPayload& payload, const Path& accountDataRoot,
                                 const std::string& namespaceDirectoryName) {
    // The true returned is discarded; it exists only to give the fallback a value. A missing
    // outbox means nothing to remove, which is success.
    fallbackWhenAccountDirectoryMissing(true, [&] {
        lock_.withOutboxLock(accountDataRoot, namespaceDirectoryName, false,
                             [&](const Path& outbox) { removeInside(outbox, payload); });
        return true;
    });
}

void ReadyResultOutboxIO::removeInside(const Path& outbox, const ReadyResultOutboxPayload& payload) const {
    const ReadyResultOutboxFiles files = ReadyResultOutboxFiles::of(outbox, payload.entry.id);
    const auto existing = checks_.readOptionalFile(files.metadata, outbox, Layout::kSidecarLimitBytes);
    // Compared against the payload's audio, so both the sidecar path and the audio-only path know
    // whether the staged bytes are exactly these.
    const auto audio = checks_.inspectAudio(files.audio, outbox, std::span<const std::uint8_t>(payload.audioM4A));

    if (existing) {
        const ReadyResultOutboxSidecar staged = decodeStaged(*existing, payload.entry.id);
        if (!staged.matchesAudio(audio)) {
            throw ReadyResultOutboxError(Code::corruptRecord, "the staged sidecar does not match its audio");
        }
        // The same checks as a repeated commit, so only an exact staged copy of this payload is
        // deleted.
        if (!stagedRecordIsPayload(staged, payload, checks_.sha256Hex(payload.audioM4A), audio)) {
            throw ReadyResultOutboxError(Code::requestIDCollision, "another result is staged under this request");
        }
        // The sidecar goes first: a stop in between leaves an audio-only residue, never a sidecar without audio.
        withMappedOutboxErrors([&] { boundary_.removeFile(files.metadata, outbox); });
        step(ReadyResultOutboxStep::sidecarRemoved);
        withMappedOutboxErrors([&] { boundary_.removeFile(files.audio, outbox); });
        step(ReadyResultOutboxStep::audioRemoved);
        return;
    }
    // Neither file exists: already removed, which is success.
    if (!audio) {
        return;
    }
    // An audio-only residue is removed only when it is byte-identical to the payload's audio.
    if (!audio->matchesExpected) {
        throw ReadyResultOutboxError(Code::requestIDCollision, "other audio is staged under this request");
    }
    withMappedOutboxErrors([&] { boundary_.removeFile(files.audio, outbox); });
    step(ReadyResultOutboxStep::audioRemoved);
}

} // namespace orvane
