/*
 * Releases a transfer's file descriptor, and clamps a transaction's recorded phase instants so
 * that none reads earlier than a phase set before it.
 */
#include "platform/linux/network/HttpTransfer.h"

#include <unistd.h>

namespace orvane::platform::linux_host {

void HttpTransfer::closeFile() {
    if (file >= 0)
        ::close(file);
    file = -1;
}

void keepTimelineInOrder(HttpTransactionMetrics& metrics) {
    std::optional<concurrency::ContinuousInstant> latest;
    for (auto* instant :
         {&metrics.fetchStart, &metrics.domainLookupStart, &metrics.domainLookupEnd, &metrics.connectStart,
          &metrics.secureConnectionStart, &metrics.secureConnectionEnd, &metrics.connectEnd, &metrics.requestStart,
          &metrics.requestEnd, &metrics.responseStart, &metrics.responseEnd}) {
        if (!*instant)
            continue;
        // Unset phases are skipped and keep the running floor, so a connectStart read before
        // domainLookupEnd is raised to domainLookupEnd's value.
        if (latest && **instant < *latest)
            *instant = latest;
        latest = *instant;
    }
}

} // namespace orvane::platform::linux_host
