/*
 * Builds the process's outbox services. Members initialise in declaration order: file checks,
 * merge, lock, outbox, maintenance, journal. Each one therefore receives references only to
 * members already built, and reordering the fields would hand out unbuilt objects.
 */
#include "orvane/history/ReadyResultOutboxServices.h"

#include "concurrency/Runtime.h"

namespace orvane {

ReadyResultOutboxServices::ReadyResultOutboxServices(const PrivateFileBoundary& boundary, platform::Crypto& crypto,
                                                     concurrency::Runtime& runtime, ReadyResultOutboxStepHook stepHook)
    : checks_(boundary, crypto, stepHook), merge_(boundary, checks_, stepHook),
      lock_(boundary, checks_, merge_, runtime.clocks(), stepHook), outbox_(boundary, checks_, lock_, stepHook),
      maintenance_(boundary, checks_, lock_, stepHook),
      journal_(boundary, runtime.clocks(),
               runtime.makeSerialQueue(std::string(PendingCloudDeliveryJournal::kQueueLabel))) {}

} // namespace orvane
