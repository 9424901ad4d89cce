/*
 * Carries the ready-result outbox of an older layout into the current outbox directory.
 * mergeLegacyOutbox walks the legacy sidecars in sorted name order. A sidecar that decodes under
 * its own request ID is reconciled with whatever the outbox already holds; any other sidecar is
 * moved as it stands together with its audio. Each file written, moved or removed reports
 * legacyFileMoved through the optional step hook. A final pass removes the legacy audio that no
 * sidecar claimed.
 */
#include "orvane/history/LegacyOutboxMerge.h"

#include "orvane/foundation/PrivateFileBoundary.h"
#include "orvane/history/ReadyResultOutboxError.h"
#include "orvane/history/ReadyResultOutboxFileChecks.h"
#include "orvane/history/ReadyResultOutboxSidecar.h"

#include <algorithm>
#include <system_error>

namespace orvane {

namespace {

using Code = ReadyResultOutboxErrorCode;
using Layout = ReadyResultOutboxLayout;
namespace fs = std::filesystem;

// Looks at the link itself, so a dangling link counts as present; a failed status check counts as
// absent.
bool pathIsPresent(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// A view over the bytes with no copy; it is valid only while the vector lives.
std::string_view asText(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

} // namespace

// The legacy and outbox directories plus the account root that bounds every move and removal.
struct LegacyOutboxMerge::Directories {
    fs::path legacy;
    fs::path outbox;
    fs::path root;
};

LegacyOutboxMerge::LegacyOutboxMerge(const PrivateFileBoundary& boundary, const ReadyResultOutboxFileChecks& checks,
                                     ReadyResultOutboxStepHook stepHook)
    : boundary_(boundary), checks_(checks), stepHook_(std::move(stepHook)) {}

// Called after each single file change, so a hook can interrupt the merge between any two steps.
void LegacyOutboxMerge::changed() const {
    if (stepHook_) {
        stepHook_(ReadyResultOutboxStep::legacyFileMoved);
    }
}

void LegacyOutboxMerge::mergeLegacyOutbox(const Path& legacyDirectory, const Path& outboxDirectory,
                                          const Path& accountDataRoot) const {
    const Directories directories{legacyDirectory, outboxDirectory, accountDataRoot};
    std::vector<std::string> sidecars;
    // Only sidecars drive the merge; audio follows its sidecar or is handled by
    // removeOrphanedAudio.
    for (std::string& name : checks_.listNames(legacyDirectory, legacyDirectory)) {
        if (fs::path(name).extension().string() == Layout::kSidecarExtension) {
            sidecars.push_back(std::move(name));
        }
    }
    // Sorted so the order of steps does not depend on the listing order.
    std::sort(sidecars.begin(), sidecars.end());

    for (const std::string& name : sidecars) {
        const auto bytes =
            checks_.readOptionalFile(legacyDirectory / name, legacyDirectory, Layout::kSidecarLimitBytes);
        if (!bytes) {
            continue; // gone since the listing: nothing left to carry over
        }
        const auto sidecar = ReadyResultOutboxSidecar::decode(asText(*bytes));
        // A sidecar that decodes but sits under another ID's name is treated as unreadable and
        // moved unchanged.
        if (sidecar && name == Layout::requestIDText(sidecar->entry.id) + std::string(Layout::kSidecarExtension)) {
            reconcile(directories, *sidecar, *bytes);
        } else {
            moveUnchanged(directories, name);
        }
    }
    // Runs on a fresh listing after all sidecars, so it sees only audio that the sidecar steps
    // left behind.
    removeOrphanedAudio(directories);
}

// A sidecar that cannot be read as its own record still belongs to its request: it arrives as it is, and the
// outbox's inventory judges it there.
void LegacyOutboxMerge::moveUnchanged(const Directories& directories, const std::string& sidecarName) const {
    // Even an unreadable sidecar must be named by a request ID; otherwise it is a corrupt record
    // and the merge stops.
    const std::string base = fs::path(sidecarName).stem().string();
    if (!platform::Uuid::parse(base)) {
        throw ReadyResultOutboxError(Code::corruptRecord, "legacy sidecar not named by a request ID");
    }
    if (pathIsPresent(directories.outbox / sidecarName)) {
        throw ReadyResultOutboxError(Code::requestIDCollision, "legacy sidecar already present in the outbox");
    }
    // The sidecar moves before its audio. The audio moves only if present.
    boundary_.moveFileWithoutReplacing(directories.legacy / sidecarName, directories.outbox / sidecarName,
                                       directories.root);
    changed();
    const std::string audioName = base + std::string(Layout::kAudioExtension);
    if (pathIsPresent(directories.legacy / audioName)) {
        boundary_.moveFileWithoutReplacing(directories.legacy / audioName, directories.outbox / audioName,
                                           directories.root);
        changed();
    }
}

void LegacyOutboxMerge::reconcile(const Directories& directories, const ReadyResultOutboxSidecar& legacy,
                                  const std::vector<std::uint8_t>& legacyBytes) const {
    const ReadyResultOutboxFiles legacyFiles = ReadyResultOutboxFiles::of(directories.legacy, legacy.entry.id);
    const ReadyResultOutboxFiles stagedFiles = ReadyResultOutboxFiles::of(directories.outbox, legacy.entry.id);
    // Inspected before anything moves. An absent result means no legacy audio.
    const auto legacyAudio = checks_.inspectAudio(legacyFiles.audio, directories.legacy, std::nullopt);
    const auto stagedBytes =
        checks_.readOptionalFile(stagedFiles.metadata, directories.outbox, Layout::kSidecarLimitBytes);

    // A sidecar already in the outbox means a merge got this far before, and the outbox copy must
    // be checked rather than replaced.
    if (stagedBytes) {
        reconcileWithStagedSidecar(directories, legacy, legacyAudio, *stagedBytes);
        return;
    }
    // When the legacy sidecar disagrees with its own audio, both are moved unchanged and the
    // outbox's inventory judges them there.
    if (!legacy.matchesAudio(legacyAudio)) {
        boundary_.moveFileWithoutReplacing(legacyFiles.metadata, stagedFiles.metadata, directories.root);
        changed();
        if (legacyAudio) {
            boundary_.moveFileWithoutReplacing(legacyFiles.audio, stagedFiles.audio, directories.root);
            changed();
        }
        return;
    }
    // Copied rather than moved, and the legacy sidecar is removed last. If the run stops before
    // the audio moves, both sidecars exist and the next run finishes through
    // reconcileWithStagedSidecar.
    boundary_.writeFileAtomically(legacyBytes, stagedFiles.metadata, directories.root);
    changed();
    if (legacy.entry.keepsAudio()) {
        boundary_.moveFileWithoutReplacing(legacyFiles.audio, stagedFiles.audio, directories.root);
        changed();
    }
    boundary_.removeFile(legacyFiles.metadata, directories.root);
    changed();
}

// The record is on both sides, as after a merge that stopped halfway: the outbox's copy wins when both agree, and
// the legacy copy only supplies audio the outbox is still missing.
void LegacyOutboxMerge::reconcileWithStagedSidecar(const Directories& directories,
                                                   const ReadyResultOutboxSidecar& legacy,
                                                   const std::optional<ReadyResultOutboxAudioState>& legacyAudio,
                                                   const std::vector<std::uint8_t>& stagedBytes) const {
    const ReadyResultOutboxFiles legacyFiles = ReadyResultOutboxFiles::of(directories.legacy, legacy.entry.id);
    const ReadyResultOutboxFiles stagedFiles = ReadyResultOutboxFiles::of(directories.outbox, legacy.entry.id);
    const auto staged = ReadyResultOutboxSidecar::decode(asText(stagedBytes));
    // An undecodable outbox copy, or one whose content differs, is a collision. The legacy copy
    // never overwrites it.
    if (!staged || !DictationHistoryEntry::hasSameContent(staged->entry, legacy.entry)) {
        throw ReadyResultOutboxError(Code::requestIDCollision, "legacy and current records differ");
    }
    // The outbox audio, if present, must match both records' hashes and the entry's size before
    // the legacy audio is dropped. If it is absent, the legacy audio must be intact and carry the
    // same hash to be moved in.
    if (staged->entry.keepsAudio()) {
        const auto stagedAudio = checks_.inspectAudio(stagedFiles.audio, directories.outbox, std::nullopt);
        if (stagedAudio) {
            if (stagedAudio->sha256 != staged->audioSHA256 || stagedAudio->sha256 != legacy.audioSHA256 ||
                static_cast<std::int64_t>(stagedAudio->byteCount) != staged->entry.audioFileSizeBytes) {
                throw ReadyResultOutboxError(Code::requestIDCollision, "legacy and current audio differ");
            }
            boundary_.removeFile(legacyFiles.audio, directories.root);
            changed();
        } else {
            if (!legacy.matchesAudio(legacyAudio) || legacy.audioSHA256 != staged->audioSHA256) {
                throw ReadyResultOutboxError(Code::corruptRecord, "legacy audio cannot complete the current record");
            }
            boundary_.moveFileWithoutReplacing(legacyFiles.audio, stagedFiles.audio, directories.root);
            changed();
        }
    } else {
        // A text-only outbox record must be version 2 with the empty-input hash. Then any legacy
        // audio is surplus and removed.
        if (staged->version != 2 || staged->audioSHA256 != ReadyResultOutboxSidecar::kEmptyInputSHA256) {
            throw ReadyResultOutboxError(Code::corruptRecord, "current text-only record is inconsistent");
        }
        boundary_.removeFile(legacyFiles.audio, directories.root);
        changed();
    }
    // The legacy sidecar goes last, after its audio has been settled.
    boundary_.removeFile(legacyFiles.metadata, directories.root);
    changed();
}

void LegacyOutboxMerge::removeOrphanedAudio(const Directories& directories) const {
    for (const std::string& name : checks_.listNames(directories.legacy, directories.legacy)) {
        if (fs::path(name).extension().string() != Layout::kAudioExtension) {
            continue;
        }
        // Each remaining audio file must be named as a request's audio; one that is not stops the
        // merge as corrupt.
        const auto record = ReadyResultOutboxRecordName::parse(name);
        if (!record || record->isSidecar) {
            throw ReadyResultOutboxError(Code::corruptRecord, "legacy audio not named by a request ID");
        }
        // An audio file with no legacy sidecar left is removed.
        boundary_.removeFile(directories.legacy / name, directories.root);
        changed();
    }
}

} // namespace orvane
