#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvane {
class HistoryCaptureRecoveryProbe;
class PrivateFileBoundary;

// Carries the "history" directory of older builds into "history-v3" at mount without ever overwriting data: a file is
// written or moved only where nothing stands or the same bytes stand, and an older file is removed only after its
// counterpart is confirmed in place (or its entry keeps no audio). Anything that cannot be placed stops the merge with
// an error and leaves both copies; every step is safe to repeat, so an interrupted mount resumes at the next.
//
// Refusals are PrivateFileBoundaryError::resourceLimit, conflicts HistorySaveIOError::duplicateRequestID; file
// failures are the boundary's.
class LegacyHistoryMigration {
public:
    using Path = std::filesystem::path;
    using Bytes = std::vector<std::uint8_t>;

    static constexpr std::string_view kMarkerName = ".metadata_never_index";
    static constexpr std::size_t kEntryReadLimit = 262'144;
    static constexpr std::size_t kAudioReadLimit = 67'108'864;
    static constexpr std::size_t kTranscriptLimit = 131'072;

    // `probe` may be null when no capture spool exists in this build.
    LegacyHistoryMigration(const PrivateFileBoundary& boundary, const HistoryCaptureRecoveryProbe* probe);

    // Ensures the directory and its empty never-index marker (repairing the marker's mode).
    void ensureNeverIndexMarker(const Path& directory, const Path& root) const;
    // The whole mount step: moves "history" to "history-v3" when only it exists, ensures the marker, and merges
    // what remains of "history".
    void migrateNamespace(const Path& namespaceDirectory, const Path& accountRoot,
                          const std::optional<Path>& recoveryRoot, const std::string& namespaceName) const;
    void mergeLegacyHistoryDirectory(const Path& older, const Path& current, const Path& accountRoot,
                                     const std::optional<Path>& recoveryRoot,
                                     const std::optional<std::string>& namespaceName) const;
    // Removes atomic-write leftovers and audio files without their entry file; returns how many went.
    int sweepHistoryDirectoryResidue(const Path& directory) const;
    // Whether the file holds exactly these bytes, compared in chunks of 64 KiB.
    bool fileMatchesData(std::span<const std::uint8_t> data, const Path& file, const Path& root) const;
    // The entry document with "audioRetained" and "audioFileSizeBytes" replaced, sorted keys, slashes unescaped.
    static Bytes rewriteEntryAudioFields(std::span<const std::uint8_t> entryJson, bool audioRetained,
                                         std::int64_t audioFileSize);

private:
    struct Context;

    void carryLegacyEntry(const Path& file, const Context& context) const;
    void carryLegacyAudio(const Path& file, const Context& context) const;
    void carryAudioFile(const Path& olderAudio, const Context& context) const;
    bool isLiveRecording(const std::string& requestStem, const Context& context) const;
    bool exists(const Path& file, const Path& root) const;

    const PrivateFileBoundary& boundary_;
    const HistoryCaptureRecoveryProbe* probe_;
};

} // namespace orvane
