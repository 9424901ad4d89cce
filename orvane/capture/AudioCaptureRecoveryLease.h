#pragma once

#include "orvane/capture/AudioCaptureRecoveryRecord.h"
#include "orvane/capture/CaptureRecoveryPrivacyDiscards.h"
#include "platform/Uuid.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

namespace orvane {

// The hold on one finished spool file. Through it the file is decided once: kept past this run for the next launch,
// discarded (cancelled, or its transcript delivered), discarded only if it still belongs to a given request, or erased
// for privacy with failures remembered and retried. A lease dropped undecided deletes its file. While it lives the
// file is registered as leased, so listings skip it and guarded removals refuse it.
//
// Discards never report errors: a file that cannot go stays for the next launch's sweep. Callbacks run on the discard
// queue; callers hop to their own executor.
class AudioCaptureRecoveryLease : public std::enable_shared_from_this<AudioCaptureRecoveryLease> {
public:
    using PrivacyDiscardState = CaptureRecoveryPrivacyDiscards;

    static std::shared_ptr<AudioCaptureRecoveryLease> make(AudioCaptureRecoveryRecord record,
                                                           std::filesystem::path privateRoot,
                                                           std::shared_ptr<PrivacyDiscardState> state);
    ~AudioCaptureRecoveryLease();
    AudioCaptureRecoveryLease(const AudioCaptureRecoveryLease&) = delete;
    AudioCaptureRecoveryLease& operator=(const AudioCaptureRecoveryLease&) = delete;

    const AudioCaptureRecoveryRecord& record() const { return record_; }

    // Leaves the file for the next launch when it still is the record (identity, rate and frame count) and no discard
    // was scheduled. True when no part of the process holds the file any more.
    bool preserveForNextLaunch();
    // The file stays should the lease be dropped undecided (its result is still on its way); a discard still removes
    // it, and the file stays in the live registry.
    void keepFileWhenDropped();
    // Rewrites the phase in the file's header (the audio went out for transcription: `submissionStarted`), so a
    // recovery after a crash knows the backend may hold the dictation. Blocking file work: call it off the main
    // thread. Throws when the header no longer describes this record or cannot be written.
    void markPhase(CaptureRecoveryContext::Phase phase);
    // Cancel, undo, or a result history will not keep: marks the file cancelled and removes it. Once per lease; a
    // pending privacy erasure does not prevent it.
    void discardExplicitly();
    // The transcript was delivered or suppressed: removes the file only once its phase reads cancelled, so a file
    // whose header cannot be written stays for the sweep. Ignored after any other discard.
    void discardConsumed();
    // Removes the file now when the lease's identity is this namespace and request (both absent also match). True
    // when the file was removed.
    bool discardIfIdentityMatches(std::string_view namespaceDirectoryName, const platform::Uuid& requestID);
    // Erases the file durably (truncated, then removed) because recordings must not stay on the machine. A failure
    // calls `onFailure` once and is retried later; `onRecovered` runs when a retry succeeds.
    void discardForPrivacy(std::function<void()> onFailure, std::function<void()> onRecovered);

private:
    friend class CaptureRecoveryPrivacyDiscards;

    AudioCaptureRecoveryLease(AudioCaptureRecoveryRecord record, std::filesystem::path privateRoot,
                              std::shared_ptr<PrivacyDiscardState> state);

    // Discard queue. True when the file is durably gone.
    bool attemptErasure();
    void releaseLeasedURL();
    const AudioCaptureRecoverySpoolFiles& files() const { return files_; }

    AudioCaptureRecoveryRecord record_;
    std::filesystem::path privateRoot_;
    const AudioCaptureRecoverySpoolFiles& files_;
    // Weak: the state keeps failed leases for their retries, and must not be kept alive by them in turn. Work asked of
    // a lease whose state is gone (the process is shutting down) is not done.
    std::weak_ptr<PrivacyDiscardState> state_;

    std::mutex preservationLock_;
    bool preservedForNextLaunch_ = false;
    bool explicitDiscardScheduled_ = false;
    bool privacyDiscardScheduled_ = false;
    std::function<void()> privacyDiscardRecovered_;
};

} // namespace orvane
