#pragma once

#include "orvane/capture/AudioCaptureRecoveryRecord.h"
#include "orvane/capture/CaptureSpoolRegistry.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace orvane {
class PrivateFileBoundary;
namespace platform {
class Crypto;
}

// The spool files on disk: their header, the reader with its acceptance rules, the in-place rewrite of a dictation's
// phase, the listings history uses, and the guarded queries over the registry of files the process still holds.
//
// A spool file is "capture-v2-<namespace>-<request>.pcm32": a 32-byte little-endian header (magic "TAVRINA1", sample
// rate as binary64, header word, identity check, frame count) followed by mono binary32 samples; the file may be
// longer than its counted frames (space the writer reserved ahead). Header word 1 is the oldest form (no identity,
// check 0); 2 carries an identity without context; anything else must be a packed CaptureRecoveryContext.
//
// Every failure of the spool's own checks throws AudioCaptureError::recoveryUnavailable; errors of the confined file
// operations (PrivateFileBoundaryError) pass through unchanged. Every file operation is confined to the directory
// given as root. The reader takes no lock and may run on any thread.
class AudioCaptureRecoverySpoolFiles {
public:
    using Path = std::filesystem::path;
    using Header = std::array<std::uint8_t, 32>;

    static constexpr std::string_view kMagic = "TAVRINA1";
    static constexpr std::size_t kHeaderSize = 32;
    static constexpr std::uint64_t kFrameCountOffset = 24;
    static constexpr std::uint64_t kHeaderWordOffset = 16;
    static constexpr std::uint32_t kHeaderWordWithoutIdentity = 1;
    static constexpr std::uint32_t kHeaderWordWithoutContext = 2;
    // A listing of a spool folder stops after this many entries; more are an error.
    static constexpr std::size_t kListingLimit = 16;

    AudioCaptureRecoverySpoolFiles(const PrivateFileBoundary& files, platform::Crypto& crypto,
                                   std::shared_ptr<CaptureSpoolRegistry> registry);

    CaptureSpoolRegistry& registry() const { return *registry_; }
    platform::Crypto& crypto() const { return crypto_; }
    const PrivateFileBoundary& privateFiles() const { return files_; }

    // The header a new file starts with: the word and check that fit the identity (packed context, 2 or 1).
    Header makeHeader(double sampleRate, const std::optional<AudioCaptureRecoveryIdentity>& identity,
                      std::uint64_t frameCount) const;

    AudioCaptureRecoveryRecord readRecord(const Path& file, const Path& root) const;
    // Rewrites the phase of a file with a context in place, under an exclusive file lock that another process cannot
    // share (a locked file fails at once). The file is re-read through the locked descriptor and must still match the
    // record's identity and frame count. A file without a context accepts every phase and is left as it is.
    void setRecordPhase(const AudioCaptureRecoveryRecord& record, CaptureRecoveryContext::Phase phase,
                        const Path& root) const;
    // The readable records of the folder in file-name order; a missing folder has none. Unreadable entries are
    // skipped, but a folder of entries none of which reads fails.
    std::vector<AudioCaptureRecoveryRecord> readAllRecords(const Path& directory) const;
    // The namespace's spool files in listing order that this process does not hold; a missing folder has none.
    std::vector<Path> spoolFiles(const Path& directory, std::string_view namespaceDirectoryName) const;
    // Whether a lease of this process holds a spool file of the namespace directly in `directory`.
    bool hasLeasedRecord(std::string_view namespaceDirectoryName, const Path& directory) const;
    // Removes one current-form spool file of the namespace that the process does not hold.
    void removeRecoveryFile(const Path& file, std::string_view namespaceDirectoryName, const Path& root) const;

    // Runs while a phase rewrite holds its file lock, just before the header word is written (tests pause there).
    void setPhaseRewriteHookForTesting(std::function<void()> hook) { phaseRewriteHook_ = std::move(hook); }

private:
    AudioCaptureRecoveryRecord readRecordFrom(int descriptor, const Path& file) const;

    const PrivateFileBoundary& files_;
    platform::Crypto& crypto_;
    std::shared_ptr<CaptureSpoolRegistry> registry_;
    std::function<void()> phaseRewriteHook_;
};

} // namespace orvane
