#pragma once

#include "orvane/history/ReadyResultOutboxRecords.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvane {
class PrivateFileBoundary;
class ReadyResultOutboxFileChecks;
struct ReadyResultOutboxSidecar;

// Carries the records of an outbox left under its older directory name into the current one, one file at a time and
// never overwriting anything, so that a merge cut short by a crash simply resumes at the next open. Records that
// exist on both sides must agree; a record only on the old side arrives unchanged, sidecar bytes included.
//
// Reads and audio inspections fail with ReadyResultOutboxError; listing, moving, writing and removing fail with the
// private file boundary's own errors; the merge's own refusals are requestIDCollision and corruptRecord. Any failure
// stops the merge at once.
class LegacyOutboxMerge {
public:
    using Path = std::filesystem::path;

    LegacyOutboxMerge(const PrivateFileBoundary& boundary, const ReadyResultOutboxFileChecks& checks,
                      ReadyResultOutboxStepHook stepHook = {});

    void mergeLegacyOutbox(const Path& legacyDirectory, const Path& outboxDirectory, const Path& accountDataRoot) const;

private:
    struct Directories;

    void moveUnchanged(const Directories& directories, const std::string& sidecarName) const;
    void reconcile(const Directories& directories, const ReadyResultOutboxSidecar& legacy,
                   const std::vector<std::uint8_t>& legacyBytes) const;
    void reconcileWithStagedSidecar(const Directories& directories, const ReadyResultOutboxSidecar& legacy,
                                    const std::optional<ReadyResultOutboxAudioState>& legacyAudio,
                                    const std::vector<std::uint8_t>& stagedBytes) const;
    void removeOrphanedAudio(const Directories& directories) const;
    void changed() const;

    const PrivateFileBoundary& boundary_;
    const ReadyResultOutboxFileChecks& checks_;
    ReadyResultOutboxStepHook stepHook_;
};

} // namespace orvane
