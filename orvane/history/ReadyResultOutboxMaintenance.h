#pragma once

#include "orvane/history/ReadyResultOutboxRecords.h"
#include "platform/Uuid.h"

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

namespace orvane {
class PrivateFileBoundary;
class ReadyResultOutboxFileChecks;
class ReadyResultOutboxLock;

// Wholesale changes of an account's outbox: emptied when all history is cleared, stripped of audio when a storage
// policy drops it, pruned of the results and residues a policy change deletes, and measured for its preview.
//
// Every operation opens the outbox without creating it (a missing one leaves nothing to do), stops at its first
// failure and keeps what it already did; each step is idempotent, so repeating the call finishes the work. Read and
// inspection failures are ReadyResultOutboxError; in stripAudio, discardResults, discardAudioOnlyResidue and
// measureBytes the writes, removals and size queries fail with the private file boundary's own errors, while removeAll
// maps every failure.
class ReadyResultOutboxMaintenance {
public:
    using Path = std::filesystem::path;
    using RequestIDs = std::set<platform::Uuid>;

    static constexpr std::size_t kDiscardResultsLimit = 2'016;
    static constexpr std::size_t kDiscardResidueLimit = 8;

    ReadyResultOutboxMaintenance(const PrivateFileBoundary& boundary, const ReadyResultOutboxFileChecks& checks,
                                 ReadyResultOutboxLock& lock, ReadyResultOutboxStepHook stepHook = {});

    // Removes every record file (sidecars first, then audio); the lock file, the marker, temporaries and foreign
    // names stay.
    void removeAll(const Path& accountDataRoot, const std::string& namespaceDirectoryName);

    // Turns each named record into a text-only record of the same entry: the sidecar is rewritten first (members this
    // program does not know survive), then the audio goes.
    void stripAudio(const RequestIDs& requestIDs, const Path& accountDataRoot,
                    const std::string& namespaceDirectoryName);

    // Removes the named records, sidecar before audio. More than 2,016 IDs is resourceLimit before anything is opened.
    void discardResults(const RequestIDs& requestIDs, const Path& accountDataRoot,
                        const std::string& namespaceDirectoryName);

    // Removes the audio of the named IDs that have no sidecar; complete records are left alone. More than 8 IDs is
    // resourceLimit before anything is opened.
    void discardAudioOnlyResidue(const RequestIDs& requestIDs, const Path& accountDataRoot,
                                 const std::string& namespaceDirectoryName);

    // Removes the audio-only residues an earlier run left: an audio file without its sidecar, a regular file of the
    // user last changed before this process started. Nothing can complete such a residue any more (a commit cut short
    // took its result, held only in that run's memory, with it; a removal cut short had already removed the sidecar),
    // while a younger one may still be completed by a repeated commit of this run and stays. Returns how many were
    // removed; without a known process start none is.
    std::size_t removeAudioOnlyLeftovers(const Path& accountDataRoot, const std::string& namespaceDirectoryName);

    // The bytes the named records (sidecar and audio) and residues (audio) occupy; an ID in both sets counts once.
    std::uint64_t measureBytes(const RequestIDs& recordIDs, const RequestIDs& residueIDs, const Path& accountDataRoot,
                               const std::string& namespaceDirectoryName);

private:
    void removeAllInside(const Path& outbox) const;
    void stripAudioInside(const Path& outbox, const platform::Uuid& requestID) const;
    std::uint64_t sizeOrZero(const Path& file, const Path& outbox) const;
    void step(ReadyResultOutboxStep reached) const;

    const PrivateFileBoundary& boundary_;
    const ReadyResultOutboxFileChecks& checks_;
    ReadyResultOutboxLock& lock_;
    ReadyResultOutboxStepHook stepHook_;
};

} // namespace orvane
