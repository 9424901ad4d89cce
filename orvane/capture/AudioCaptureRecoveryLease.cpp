/*
 * A lease registers its standardized path as leased when built, and removes that entry once it
 * preserves the file, runs a discard or is destroyed. preservationLock_ guards the decision flags.
 * Explicit, consumed and privacy discards do their file work on the shared discard queue, while
 * preserve and the identity-matched discard work in the calling thread. Privacy discards count
 * pending work in the shared state and hand failed leases to it.
 */
#include "orvane/capture/AudioCaptureRecoveryLease.h"

#include "concurrency/SerialQueue.h"
#include "orvane/capture/AudioCaptureRecoverySpoolFiles.h"
#include "orvane/foundation/PrivateFileBoundary.h"

namespace orvane {

std::shared_ptr<AudioCaptureRecoveryLease> AudioCaptureRecoveryLease::make(AudioCaptureRecoveryRecord record,
                                                                           std::filesystem::path privateRoot,
                                                                           std::shared_ptr<PrivacyDiscardState> state) {
    // The constructor is private, so make uses new. Shared ownership is required because the
    // discards capture shared_from_this.
    return std::shared_ptr<AudioCaptureRecoveryLease>(
        new AudioCaptureRecoveryLease(std::move(record), std::move(privateRoot), std::move(state)));
}

AudioCaptureRecoveryLease::AudioCaptureRecoveryLease(AudioCaptureRecoveryRecord record,
                                                     std::filesystem::path privateRoot,
                                                     std::shared_ptr<PrivacyDiscardState> state)
    : record_(std::move(record)), privateRoot_(std::move(privateRoot)), files_(state->files()), state_(state) {
    // The path is standardized before it is registered, so registry entries match the standardized
    // paths the spool registers.
    record_.fileURL = PrivateFileBoundary::standardized(record_.fileURL);
    const std::lock_guard lock(files().registry().registryLock);
    files().registry().leasedRecordURLs.insert(record_.fileURL);
}

AudioCaptureRecoveryLease::~AudioCaptureRecoveryLease() {
    bool preserved;
    {
        const std::lock_guard lock(preservationLock_);
        preserved = preservedForNextLaunch_;
    }
    // Preserve, keepFileWhenDropped and every discard set this flag, so only a lease nobody
    // decided on deletes its file here.
    if (!preserved) {
        try {
            files().privateFiles().removeFile(record_.fileURL, privateRoot_);
        } catch (const Error&) {
            // Left for the next launch's sweep.
        }
    }
    // This runs in every case; the entry may already be gone after a preserve or a completed
    // discard.
    releaseLeasedURL();
}

void AudioCaptureRecoveryLease::releaseLeasedURL() {
    const std::lock_guard lock(files().registry().registryLock);
    files().registry().leasedRecordURLs.erase(record_.fileURL);
}

bool AudioCaptureRecoveryLease::preserveForNextLaunch() {
    {
        const std::lock_guard lock(preservationLock_);
        // A scheduled discard wins over preservation.
        if (explicitDiscardScheduled_ || privacyDiscardScheduled_)
            return false;
    }
    try {
        // The file is read again and compared by record equality, which covers path, rate, frame
        // count and identity but ignores phase. A file that changed, or that cannot be read, is
        // not kept.
        if (files().readRecord(record_.fileURL, privateRoot_) != record_)
            return false;
    } catch (const Error&) {
        return false;
    }
    {
        const std::lock_guard lock(preservationLock_);
        preservedForNextLaunch_ = true;
    }
    // The lease's own entry is dropped first, so holdsLocked, called with registryLock held,
    // reports only other holders of the path.
    releaseLeasedURL();
    const std::lock_guard lock(files().registry().registryLock);
    return !files().registry().holdsLocked(record_.fileURL);
}

void AudioCaptureRecoveryLease::keepFileWhenDropped() {
    const std::lock_guard lock(preservationLock_);
    // Unlike preserveForNextLaunch, this neither checks the file nor releases the leased entry.
    preservedForNextLaunch_ = true;
}

void AudioCaptureRecoveryLease::markPhase(CaptureRecoveryContext::Phase phase) {
    files().setRecordPhase(record_, phase, privateRoot_);
}

void AudioCaptureRecoveryLease::discardExplicitly() {
    {
        const std::lock_guard lock(preservationLock_);
        if (explicitDiscardScheduled_)
            return;
        explicitDiscardScheduled_ = true;
        // This is set so the destructor does not also try to remove the file.
        preservedForNextLaunch_ = true;
    }
    const auto state = state_.lock();
    // With the state gone nothing is queued. The flags stay set, so the file waits for the next
    // launch's sweep.
    if (!state)
        return;
    // The strong self capture keeps the lease alive until the task runs, even if its owner drops
    // it first.
    state->discardQueue().async([self = shared_from_this()] {
        try {
            self->files().setRecordPhase(self->record_, CaptureRecoveryContext::Phase::cancelled, self->privateRoot_);
        } catch (const Error&) {
            // The removal below matters; the phase only warns a reader racing it.
        }
        try {
            self->files().privateFiles().removeFile(self->record_.fileURL, self->privateRoot_);
        } catch (const Error&) {
            // Left for the next launch's sweep.
        }
        // The entry is released whether or not the removal succeeded.
        self->releaseLeasedURL();
    });
}

void AudioCaptureRecoveryLease::discardConsumed() {
    {
        const std::lock_guard lock(preservationLock_);
        if (explicitDiscardScheduled_ || privacyDiscardScheduled_)
            return;
        explicitDiscardScheduled_ = true;
        preservedForNextLaunch_ = true;
    }
    const auto state = state_.lock();
    if (!state)
        return;
    state->discardQueue().async([self = shared_from_this()] {
        try {
            self->files().setRecordPhase(self->record_, CaptureRecoveryContext::Phase::cancelled, self->privateRoot_);
            // Both steps share one try block, so a failed phase write skips the removal.
            self->files().privateFiles().removeFile(self->record_.fileURL, self->privateRoot_);
        } catch (const Error&) {
            // A file whose phase cannot be written stays for the next launch's sweep.
        }
        self->releaseLeasedURL();
    });
}

bool AudioCaptureRecoveryLease::discardIfIdentityMatches(std::string_view namespaceDirectoryName,
                                                         const platform::Uuid& requestID) {
    std::optional<AudioCaptureRecoveryIdentity> identity;
    if (isSpoolNamespaceName(namespaceDirectoryName))
        identity = AudioCaptureRecoveryIdentity{std::string(namespaceDirectoryName), requestID, std::nullopt};
    // An invalid namespace name leaves identity empty, and an empty identity equals only a record
    // that has no identity.
    if (identity != record_.identity)
        return false;

    // The lock is held across the removal, so a concurrent preserve or destructor waits for the
    // outcome.
    const std::lock_guard lock(preservationLock_);
    bool removed = false;
    try {
        files().privateFiles().removeFile(record_.fileURL, privateRoot_);
        removed = true;
    } catch (const Error&) {
        // Left for the next launch's sweep.
    }
    if (removed)
        releaseLeasedURL();
    // This is set even when the removal failed, so the destructor does not try again; the file
    // waits for the sweep.
    preservedForNextLaunch_ = true;
    return removed;
}

void AudioCaptureRecoveryLease::discardForPrivacy(std::function<void()> onFailure, std::function<void()> onRecovered) {
    // The state is checked before any flag is set, so during shutdown the lease is left undecided.
    const auto state = state_.lock();
    if (!state)
        return;
    {
        const std::lock_guard lock(preservationLock_);
        if (privacyDiscardScheduled_)
            return;
        privacyDiscardScheduled_ = true;
        preservedForNextLaunch_ = true;
        // Kept for CaptureRecoveryPrivacyDiscards, a friend class, to run after a retry succeeds.
        privacyDiscardRecovered_ = std::move(onRecovered);
    }
    {
        const std::lock_guard lock(state->lock_);
        // The counter rises before the task is queued and falls inside it, so the state can see
        // outstanding erasures.
        ++state->pending_;
    }
    state->discardQueue().async([self = shared_from_this(), state, onFailure = std::move(onFailure)] {
        const bool erased = self->attemptErasure();
        {
            const std::lock_guard lock(state->lock_);
            --state->pending_;
            if (!erased)
                state->failedLeases_.push_back(self);
        }
        // onFailure runs after the state lock is released.
        if (!erased && onFailure)
            onFailure();
    });
}

bool AudioCaptureRecoveryLease::attemptErasure() {
    bool durablyGone;
    try {
        durablyGone = files().privateFiles().truncateAndRemoveFile(record_.fileURL, privateRoot_);
    } catch (const Error&) {
        // On a throw the leased entry stays, and the lease is reported as not erased.
        return false;
    }
    // The contents are gone at this point, so the entry is released before any follow-up removal.
    releaseLeasedURL();
    if (!durablyGone) {
        try {
            files().privateFiles().removeFile(record_.fileURL, privateRoot_);
        } catch (const Error&) {
            // The contents are gone already; only the name may linger until the sweep.
        }
    }
    // True even when the follow-up removal fails, because the contents were already truncated.
    return true;
}

} // namespace orvane
