#pragma once

#include "orvane/history/LegacyOutboxMerge.h"
#include "orvane/history/PendingCloudDeliveryJournal.h"
#include "orvane/history/ReadyResultOutboxFileChecks.h"
#include "orvane/history/ReadyResultOutboxIO.h"
#include "orvane/history/ReadyResultOutboxLock.h"
#include "orvane/history/ReadyResultOutboxMaintenance.h"

namespace orvane {
namespace concurrency {
class Runtime;
} // namespace concurrency

// The outbox and the cloud-delivery journal of the process: one lock, one journal queue, shared by every account
// and every caller. Built once by the composition root.
class ReadyResultOutboxServices {
public:
    // `stepHook` sees the points between file changes; only tests pass one.
    ReadyResultOutboxServices(const PrivateFileBoundary& boundary, platform::Crypto& crypto,
                              concurrency::Runtime& runtime, ReadyResultOutboxStepHook stepHook = {});
    ReadyResultOutboxServices(const ReadyResultOutboxServices&) = delete;
    ReadyResultOutboxServices& operator=(const ReadyResultOutboxServices&) = delete;

    ReadyResultOutboxIO& outbox() { return outbox_; }
    ReadyResultOutboxMaintenance& maintenance() { return maintenance_; }
    PendingCloudDeliveryJournal& journal() { return journal_; }

private:
    ReadyResultOutboxFileChecks checks_;
    LegacyOutboxMerge merge_;
    ReadyResultOutboxLock lock_;
    ReadyResultOutboxIO outbox_;
    ReadyResultOutboxMaintenance maintenance_;
    PendingCloudDeliveryJournal journal_;
};

} // namespace orvane
