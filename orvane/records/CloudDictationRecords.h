#pragma once

#include "orvane/records/RecordJson.h"
#include "orvane/records/ReferenceDate.h"
#include "platform/Uuid.h"

#include <optional>

namespace orvane {

// The backend operation of one cloud dictation. JSON: "epoch", "operation_id", UUIDs in upper case.
struct CloudDictationReference {
    platform::Uuid epoch;
    platform::Uuid operationID;

    OrderedJson toJson() const;
    [[nodiscard]] static std::expected<CloudDictationReference, RecordDecodeError> fromJson(const Json& json);

    friend bool operator==(const CloudDictationReference&, const CloudDictationReference&) = default;
};

// Which version of an operation's result the client received. JSON: "reference", "version".
struct CloudDictationReceipt {
    CloudDictationReference reference;
    platform::Uuid version;

    OrderedJson toJson() const;
    [[nodiscard]] static std::expected<CloudDictationReceipt, RecordDecodeError> fromJson(const Json& json);

    friend bool operator==(const CloudDictationReceipt&, const CloudDictationReceipt&) = default;
};

// The client's journal entry for a cloud dictation whose result is not yet stored and acknowledged. JSON keys are the
// field names; absent optional fields are left out; dates are seconds since the reference date.
struct CloudDictationPendingRecord {
    platform::Uuid requestID;
    std::optional<CloudDictationReference> reference;
    ReferenceDate expiresAt;
    bool expectsInsertionFormatting = false;
    std::optional<platform::Uuid> durableVersion;
    std::optional<std::int64_t> wireVersion;
    std::optional<CloudDictationReceipt> selectedReceipt;
    std::optional<bool> discardRequested;
    std::optional<ReferenceDate> historyCreatedAt;
    std::optional<double> historyDurationSeconds;

    // The protocol version of the operations this client prepares.
    static constexpr std::int64_t kCurrentWireVersion = 2;
    // How long after the deadline a record stays useful.
    static constexpr double kExpiryGraceSeconds = 300.0;

    // When the dictation's own budget ran out: its expiry less the grace. Past it no upload of the dictation is on its
    // way to the backend any more.
    ReferenceDate budgetEndsAt() const { return expiresAt.advanced(-kExpiryGraceSeconds); }

    // A record for an operation the backend has just prepared: it expires the deadline's remaining seconds plus the
    // grace after `createdAt`.
    static CloudDictationPendingRecord prepared(platform::Uuid requestID, CloudDictationReference reference,
                                                ReferenceDate createdAt, double deadlineRemainingSeconds,
                                                bool expectsInsertionFormatting,
                                                std::optional<double> historyDurationSeconds);

    // Fails when a date or duration is not finite.
    [[nodiscard]] std::expected<OrderedJson, RecordEncodeError> toJson() const;
    [[nodiscard]] std::expected<std::string, RecordEncodeError> jsonText() const;
    [[nodiscard]] static std::expected<CloudDictationPendingRecord, RecordDecodeError> fromJson(const Json& json);

    friend bool operator==(const CloudDictationPendingRecord&, const CloudDictationPendingRecord&) = default;
};

} // namespace orvane
