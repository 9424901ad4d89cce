#pragma once

#include "concurrency/Clocks.h"
#include "orvane/injection/routes/DeliveryContext.h"
#include "orvane/records/InsertionFormatting.h"

#include <optional>
#include <string>

namespace orvane {

class TextInjectionService;

// The insertion snapshot and how far its read got.
struct InsertionSnapshotRead {
    std::optional<InsertionFormattingSnapshot> snapshot;
    InsertionSnapshotCaptureReason reason = InsertionSnapshotCaptureReason::unknownBoundary;
};

// Describes the field that has the keyboard focus now for the backend's formatting, under a 0.25 s budget from
// `start` and a 10 ms messaging time-out per element: the field state, caret, boundary (merged with the injection
// shadow), selection and the kind of host; the messenger's composer, also in its web client at `telegramWebHost`, gets
// its own labels. Never changes the field; every element it touched is back at 1.0 s afterwards. No snapshot at all for
// a secure field. Main thread.
InsertionSnapshotRead readInsertionSnapshot(const DeliveryContext& context, TextInjectionService& service,
                                            bool alwaysLowercase, concurrency::UptimeInstant start,
                                            const std::optional<std::string>& telegramWebHost);

// An "https" address whose host (lower-cased) is `host`, with neither a user nor a password.
bool isSecureAddressOfHost(std::string_view address, std::string_view host);

} // namespace orvane
