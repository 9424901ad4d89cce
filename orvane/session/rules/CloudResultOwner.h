#pragma once

#include "orvane/records/CloudDictationRecords.h"

namespace orvane {

// Who holds the local copy of a cloud result the client has received. The backend must keep the result until the
// local copy is safe, so only `ram` (nothing local will ever hold more) and `durable` (staged on disk) allow the
// receipt to be acknowledged; `awaitingHistory` waits.
enum class CloudResultOwner { awaitingHistory, ram, durable };

inline bool allowsAcknowledgement(CloudResultOwner owner) {
    return owner == CloudResultOwner::ram || owner == CloudResultOwner::durable;
}

// A received cloud result that is not yet settled: its receipt and the owner of its local copy.
struct CloudDeliveryReceiptEntry {
    CloudDictationReceipt receipt;
    CloudResultOwner owner = CloudResultOwner::awaitingHistory;

    friend bool operator==(const CloudDeliveryReceiptEntry&, const CloudDeliveryReceiptEntry&) = default;
};

} // namespace orvane
