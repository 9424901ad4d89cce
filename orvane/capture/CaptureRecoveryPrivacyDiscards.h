#pragma once

#include "concurrency/Clocks.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace orvane {
class AudioCaptureRecoveryLease;
class AudioCaptureRecoverySpoolFiles;
namespace concurrency {
class Runtime;
class SerialQueue;
} // namespace concurrency

// The process's one record of privacy erasures of spooled audio, and the serial queue every lease's discard work runs
// on (so removals never overlap). Erasures that failed are kept and retried, at most once every 5 s on memory
// pressure and before every settle check; quitting waits until none is pending or failed. Made once by the
// composition root and shared by every lease.
class CaptureRecoveryPrivacyDiscards : public std::enable_shared_from_this<CaptureRecoveryPrivacyDiscards> {
public:
    static constexpr std::string_view kDiscardQueueLabel = "com.varnel.dictation.capture-recovery-explicit-discard";
    static constexpr concurrency::Duration kMemoryRetryInterval = std::chrono::seconds(5);

    static std::shared_ptr<CaptureRecoveryPrivacyDiscards> make(const AudioCaptureRecoverySpoolFiles& files,
                                                                concurrency::Runtime& runtime);

    // Queues a retry of the failed erasures unless one is queued, none failed, or the last one began less than 5 s
    // of uptime ago.
    void retryFailedPrivacyDiscardsAfterMemoryPressure();
    // Retries the failed erasures, then answers on the discard queue whether nothing is pending and nothing failed.
    void whenPrivacyDiscardsSettled(std::function<void(bool settled)> completion);
    // The quit check's immediate answer: nothing pending and nothing failed right now.
    bool isSettledNow() const;

    const AudioCaptureRecoverySpoolFiles& files() const { return files_; }
    concurrency::SerialQueue& discardQueue() const { return *discardQueue_; }

private:
    friend class AudioCaptureRecoveryLease;

    CaptureRecoveryPrivacyDiscards(const AudioCaptureRecoverySpoolFiles& files,
                                   std::shared_ptr<concurrency::SerialQueue> discardQueue, concurrency::Clocks& clocks);

    // Discard queue. Each failed lease in turn; those that succeed leave the list and hear their recovery callback.
    void retryFailed();

    const AudioCaptureRecoverySpoolFiles& files_;
    std::shared_ptr<concurrency::SerialQueue> discardQueue_;
    concurrency::Clocks& clocks_;

    mutable std::mutex lock_;
    std::int64_t pending_ = 0;
    bool retryQueued_ = false;
    std::optional<concurrency::UptimeInstant> lastMemoryRetryUptime_;
    std::vector<std::shared_ptr<AudioCaptureRecoveryLease>> failedLeases_;
};

} // namespace orvane
