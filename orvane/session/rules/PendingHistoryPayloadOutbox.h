#pragma once

#include "orvane/history/ReadyResultOutboxPayload.h"

namespace orvane {
struct PendingHistoryPayload;

// The entry and audio a finished dictation becomes in the ready-result outbox. Stage texts that do not belong to the
// request are left out rather than refused, so the text itself still reaches history. No side effects.
ReadyResultOutboxPayload makeReadyResultOutboxPayload(const PendingHistoryPayload& payload);

} // namespace orvane
