#pragma once

#include "orvane/history/ReadyResultOutboxPayload.h"
#include "platform/Uuid.h"

#include <string>

namespace orvane {

// A finished dictation the store holds in memory until it is durably staged in its account's outbox.
struct OwnedReadyResult {
    platform::Uuid token;
    std::string namespaceDirectoryName;
    ReadyResultOutboxPayload payload;
    bool isSaving = false;
};

} // namespace orvane
