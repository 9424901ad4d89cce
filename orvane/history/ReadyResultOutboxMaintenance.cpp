/*
 * Runs the outbox maintenance operations: each public method hands a fallback result and a lambda
 * to fallbackWhenAccountDirectoryMissing, and the lambda does its work inside
 * ReadyResultOutboxLock::withOutboxLock with create set to false, so the outbox is never made
 * here. Listings and reads go through the file checks; writes, removals and size queries go
 * through the private file boundary. The step hook is called after each file change, so an
 * interruption can be placed between any two of them. removeAll and removeAudioOnlyLeftovers also
 * wrap their body in withMappedOutboxErrors.
 */
#include "orvane/history/ReadyResultOutboxMaintenance.h"

#include "orvane/foundation/JsonWriter.h"
#include "orvane/foundation/OutsideJson.h"
#include "orvane/foundation/PrivateFileBoundary.h"
#include "orvane/history/ReadyResultOutboxError.h"
#include "orvane/history/ReadyResultOutboxFileChecks.h"
#include "orvane/history/ReadyResultOutboxLock.h"
#include "orvane/history/ReadyResultOutboxSidecar.h"

#include <nlohmann/json.hpp>

#include <set>
#include <vector>

namespace orvane {
namespace {

using Code = ReadyResultOutboxErrorCode;
using Layout = ReadyResultOutboxLayout;

// The view points into the vector's storage without copying, so it is valid only while that vector
// lives and is not resized.
std::string_view maintenanceBytesAsText(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The sidecar of a text-only record made from the bytes of a record that kept its audio. Only the members that say
// so change; whatever else the file holds, known to this program or not, is written back.
std::string strippedSidecarBytes(const std::vector<std::uint8_t>& bytes) {
    // Parsed as generic JSON rather than decoded as a sidecar, so members this program does not
    // model are carried into the rewritten file; a parse failure is thrown as the parser's own
    // error.
    auto document = parseOutsideJson(maintenanceBytesAsText(bytes));
    if (!document) {
        throw document.error();
    }
    nlohmann::ordered_json sidecar(*document);
    // Checked before indexing: operator[] on a non-object JSON value throws nlohmann's type error,
    // so without this a malformed file would fail with a library error instead of corruptRecord.
    if (!sidecar.is_object() || !sidecar.contains("entry") || !sidecar["entry"].is_object()) {
        throw ReadyResultOutboxError(Code::corruptRecord, "the sidecar has no entry object");
    }
    // These four values are exactly what the text-only branch of stripAudioInside demands (version
    // 2 and the empty-input hash), so a stripped record passes a later strip of the same ID.
    sidecar["entry"]["audioRetained"] = false;
    sidecar["entry"]["audioFileSizeBytes"] = 0;
    sidecar["version"] = 2;
    sidecar["audioSHA256"] = ReadyResultOutboxSidecar::kEmptyInputSHA256;
    auto written = JsonWriter(JsonWriterOptions::sortedUnescaped()).write(sidecar);
    if (!written) {
        throw written.error();
    }
    // The input was read under the same limit, but rewriting with sorted members and a changed
    // version and hash can change its length, so the output is checked again before it is written.
    if (written->size() > Layout::kSidecarLimitBytes) {
        throw ReadyResultOutboxError(Code::resourceLimit, "the stripped sidecar is above the limit");
    }
    return std::move(*written);
}

} // namespace

// Only references are kept: the boundary, checks and lock must outlive this object.
ReadyResultOutboxMaintenance::ReadyResultOutboxMaintenance(const PrivateFileBoundary& boundary,
                                                           const ReadyResultOutboxFileChecks& checks,
                                                           ReadyResultOutboxLock& lock,
                                                           ReadyResultOutboxStepHook stepHook)
    : boundary_(boundary), checks_(checks), lock_(lock), stepHook_(std::move(stepHook)) {}

// With no hook installed, reaching a step does nothing.
void ReadyResultOutboxMaintenance::step(ReadyResultOutboxStep reached) const {
    if (stepHook_) {
        stepHook_(reached);
    }
}

// ---- Remove all

void ReadyResultOutboxMaintenance::removeAll(const Path& accountDataRoot, const std::string& namespaceDirectoryName) {
    // The body's failures are mapped by withMappedOutboxErrors, so removeAll reports even boundary
    // failures in the outbox's own error form.
    fallbackWhenAccountDirectoryMissing(true, [&] {
        lock_.withOutboxLock(accountDataRoot, namespaceDirectoryName, false,
                             [&](const Path& outbox) { withMappedOutboxErrors([&] { removeAllInside(outbox); }); });
        return true;
    });
}

// Names are sorted into two lists first so every sidecar goes before any audio; a stop in between
// leaves audio without a sidecar, the residue shape the other operations remove, never a sidecar
// whose audio is gone.
void ReadyResultOutboxMaintenance::removeAllInside(const Path& outbox) const {
    std::vector<std::string> sidecars;
    std::vector<std::string> audio;
    // Names that do not parse as records, such as the lock file, the marker, temporaries and
    // foreign files, fall out here and are kept.
    for (std::string& name : checks_.listNames(outbox, outbox)) {
        if (const auto record = ReadyResultOutboxRecordName::parse(name)) {
            (record->isSidecar ? sidecars : audio).push_back(std::move(name));
        }
    }
    for (const std::string& name : sidecars) {
        boundary_.removeFile(outbox / name, outbox);
        step(ReadyResultOutboxStep::sidecarRemoved);
    }
    for (const std::string& name : audio) {
        boundary_.removeFile(outbox / name, outbox);
        step(ReadyResultOutboxStep::audioRemoved);
    }
}

// ---- Strip audio

void ReadyResultOutboxMaintenance::stripAudio(const RequestIDs& requestIDs, const Path& accountDataRoot,
                                              const std::string& namespaceDirectoryName) {
    fallbackWhenAccountDirectoryMissing(true, [&] {
        lock_.withOutboxLock(accountDataRoot, namespaceDirectoryName, false, [&](const Path& outbox) {
            // A set of UUIDs is ordered by their bytes, which is the order of their canonical texts.
            for (const platform::Uuid& requestID : requestIDs) {
                stripAudioInside(outbox, requestID);
            }
        });
        return true;
    });
}

// A missing sidecar means there is nothing to strip, so audio-only residues and unknown IDs are
// left as they are; for a record that keeps audio, the audio is checked against the sidecar before
// anything changes.
void ReadyResultOutboxMaintenance::stripAudioInside(const Path& outbox, const platform::Uuid& requestID) const {
    const ReadyResultOutboxFiles files = ReadyResultOutboxFiles::of(outbox, requestID);
    const auto bytes = checks_.readOptionalFile(files.metadata, outbox, Layout::kSidecarLimitBytes);
    if (!bytes) {
        return;
    }
    const auto sidecar = ReadyResultOutboxSidecar::decode(maintenanceBytesAsText(*bytes));
    // The ID inside the sidecar must equal the one in its file name, so a sidecar copied or
    // renamed under another ID is refused rather than rewritten.
    if (!sidecar || sidecar->entry.id != requestID) {
        throw ReadyResultOutboxError(Code::corruptRecord, "the sidecar cannot be read as its request's record");
    }
    const auto audio = checks_.inspectAudio(files.audio, outbox, std::nullopt);

    if (sidecar->entry.keepsAudio()) {
        if (!sidecar->matchesAudio(audio)) {
            throw ReadyResultOutboxError(Code::corruptRecord, "the sidecar does not match its audio");
        }
        // The sidecar changes before the audio goes: a stop in between leaves a text-only sidecar beside stale
        // audio, which the next strip of the same ID removes below.
        boundary_.writeFileAtomically(std::string_view(strippedSidecarBytes(*bytes)), files.metadata, outbox);
        step(ReadyResultOutboxStep::sidecarRewritten);
        boundary_.removeFile(files.audio, outbox);
        step(ReadyResultOutboxStep::audioRemoved);
        return;
    }
    // A sidecar that already keeps no audio must look exactly as strippedSidecarBytes writes it;
    // only then is any stale audio beside it removed.
    if (sidecar->version != 2 || sidecar->audioSHA256 != ReadyResultOutboxSidecar::kEmptyInputSHA256) {
        throw ReadyResultOutboxError(Code::corruptRecord, "a text-only sidecar that is inconsistent");
    }
    boundary_.removeFile(files.audio, outbox);
    step(ReadyResultOutboxStep::audioRemoved);
}

// ---- Discard

void ReadyResultOutboxMaintenance::discardResults(const RequestIDs& requestIDs, const Path& accountDataRoot,
                                                  const std::string& namespaceDirectoryName) {
    // Checked before the lock is taken: 2,017 IDs fail at once and nothing is opened or removed.
    if (requestIDs.size() > kDiscardResultsLimit) {
        throw ReadyResultOutboxError(Code::resourceLimit, "too many results to discard at once");
    }
    fallbackWhenAccountDirectoryMissing(true, [&] {
        lock_.withOutboxLock(accountDataRoot, namespaceDirectoryName, false, [&](const Path& outbox) {
            for (const platform::Uuid& requestID : requestIDs) {
                const ReadyResultOutboxFiles files = ReadyResultOutboxFiles::of(outbox, requestID);
                // Sidecar before audio for each ID, so a stop between the two leaves only an
                // audio-only residue.
                boundary_.removeFile(files.metadata, outbox);
                step(ReadyResultOutboxStep::sidecarRemoved);
                boundary_.removeFile(files.audio, outbox);
                step(ReadyResultOutboxStep::audioRemoved);
            }
        });
        return true;
    });
}

void ReadyResultOutboxMaintenance::discardAudioOnlyResidue(const RequestIDs& requestIDs, const Path& accountDataRoot,
                                                           const std::string& namespaceDirectoryName) {
    if (requestIDs.size() > kDiscardResidueLimit) {
        throw ReadyResultOutboxError(Code::resourceLimit, "too many residues to discard at once");
    }
    fallbackWhenAccountDirectoryMissing(true, [&] {
        lock_.withOutboxLock(accountDataRoot, namespaceDirectoryName, false, [&](const Path& outbox) {
            for (const platform::Uuid& requestID : requestIDs) {
                const ReadyResultOutboxFiles files = ReadyResultOutboxFiles::of(outbox, requestID);
                // The presence of a sidecar, whatever its content, marks a complete record; only
                // IDs without one lose their audio.
                if (checks_.readOptionalFile(files.metadata, outbox, Layout::kSidecarLimitBytes)) {
                    continue; // a complete record is not a residue
                }
                boundary_.removeFile(files.audio, outbox);
                step(ReadyResultOutboxStep::audioRemoved);
            }
        });
        return true;
    });
}

// ---- Leftovers of earlier runs

std::size_t ReadyResultOutboxMaintenance::removeAudioOnlyLeftovers(const Path& accountDataRoot,
                                                                   const std::string& namespaceDirectoryName) {
    return fallbackWhenAccountDirectoryMissing<std::size_t>(0, [&] {
        return lock_.withOutboxLock(accountDataRoot, namespaceDirectoryName, false, [&](const Path& outbox) {
            return withMappedOutboxErrors([&] {
                // Under the lock no commit or removal is half done: the listing is the whole truth.
                std::set<platform::Uuid> sidecars;
                // Sidecars go into a set for lookup; audio stays a list because each audio file is
                // visited once.
                std::vector<platform::Uuid> audio;
                for (const std::string& name : checks_.listNames(outbox, outbox)) {
                    if (const auto record = ReadyResultOutboxRecordName::parse(name)) {
                        if (record->isSidecar) {
                            sidecars.insert(record->requestID);
                        } else {
                            audio.push_back(record->requestID);
                        }
                    }
                }
                std::size_t removed = 0;
                for (const platform::Uuid& requestID : audio) {
                    // The boundary decides whether the file is old enough to be a leftover of an
                    // earlier run; only removals it reports as done are counted.
                    if (!sidecars.contains(requestID) &&
                        boundary_.removeLeftoverOfEarlierRun(ReadyResultOutboxFiles::of(outbox, requestID).audio,
                                                             outbox)) {
                        ++removed;
                    }
                }
                return removed;
            });
        });
    });
}

// ---- Measure

std::uint64_t ReadyResultOutboxMaintenance::measureBytes(const RequestIDs& recordIDs, const RequestIDs& residueIDs,
                                                         const Path& accountDataRoot,
                                                         const std::string& namespaceDirectoryName) {
    return fallbackWhenAccountDirectoryMissing<std::uint64_t>(0, [&] {
        return lock_.withOutboxLock(accountDataRoot, namespaceDirectoryName, false, [&](const Path& outbox) {
            // The union visits an ID in both sets once: for an ID in both, its sidecar and audio
            // are added once each, not its audio twice.
            RequestIDs all = recordIDs;
            all.insert(residueIDs.begin(), residueIDs.end());
            std::uint64_t total = 0;
            for (const platform::Uuid& requestID : all) {
                const ReadyResultOutboxFiles files = ReadyResultOutboxFiles::of(outbox, requestID);
                // Residue IDs contribute only their audio; a sidecar counts only when the ID is
                // among the records.
                if (recordIDs.contains(requestID)) {
                    total += sizeOrZero(files.metadata, outbox);
                }
                total += sizeOrZero(files.audio, outbox);
            }
            return total;
        });
    });
}

// A missing file counts as 0 bytes, so absent records and partial residues add nothing; any other
// boundary failure is thrown again unchanged.
std::uint64_t ReadyResultOutboxMaintenance::sizeOrZero(const Path& file, const Path& outbox) const {
    try {
        return boundary_.fileSize(file, outbox);
    } catch (const PrivateFileBoundaryError& error) {
        if (error.isMissingItem()) {
            return 0;
        }
        throw;
    }
}

} // namespace orvane
