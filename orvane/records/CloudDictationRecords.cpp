/*
 * Converts the cloud dictation journal types to and from JSON and builds a fresh pending record. A
 * reference is nested inside a receipt, and both are nested inside the pending record. Each
 * decoder runs its body in recordjson::guarded, and nested decoders are unwrapped inside that
 * body, so a bad nested object fails the outer decode. Encoding a pending record can fail on a
 * non-finite date or duration, and jsonText passes that failure through unchanged.
 */
#include "orvane/records/CloudDictationRecords.h"

#include <cmath>

namespace orvane {

using recordjson::unwrap;

OrderedJson CloudDictationReference::toJson() const {
    OrderedJson json = OrderedJson::object();
    // UUIDs are written in upper case.
    json["epoch"] = epoch.upperString();
    json["operation_id"] = operationID.upperString();
    return json;
}

std::expected<CloudDictationReference, RecordDecodeError> CloudDictationReference::fromJson(const Json& json) {
    return recordjson::guarded<CloudDictationReference>([&] {
        const JsonObjectReader reader(json, "CloudDictationReference");
        return CloudDictationReference{reader.uuid("epoch"), reader.uuid("operation_id")};
    });
}

OrderedJson CloudDictationReceipt::toJson() const {
    OrderedJson json = OrderedJson::object();
    json["reference"] = reference.toJson();
    json["version"] = version.upperString();
    return json;
}

std::expected<CloudDictationReceipt, RecordDecodeError> CloudDictationReceipt::fromJson(const Json& json) {
    return recordjson::guarded<CloudDictationReceipt>([&] {
        const JsonObjectReader reader(json, "CloudDictationReceipt");
        // The reference must be present, and an invalid one fails the receipt decode.
        return CloudDictationReceipt{unwrap(CloudDictationReference::fromJson(reader.object("reference"))),
                                     reader.uuid("version")};
    });
}

CloudDictationPendingRecord
CloudDictationPendingRecord::prepared(platform::Uuid requestID, CloudDictationReference reference,
                                      ReferenceDate createdAt, double deadlineRemainingSeconds,
                                      bool expectsInsertionFormatting, std::optional<double> historyDurationSeconds) {
    // Fields not set here stay at their defaults: no durable version, receipt or discard flag.
    CloudDictationPendingRecord record;
    record.requestID = requestID;
    record.reference = reference;
    // The grace is added on top of the remaining deadline. For example, 42.5 s remaining gives an
    // expiry 342.5 s after createdAt, and budgetEndsAt gives back createdAt plus 42.5 s.
    record.expiresAt = createdAt.advanced(deadlineRemainingSeconds + kExpiryGraceSeconds);
    record.expectsInsertionFormatting = expectsInsertionFormatting;
    // Every prepared record is stamped with the current protocol version, 2.
    record.wireVersion = kCurrentWireVersion;
    // The history date is the same instant the expiry is measured from.
    record.historyCreatedAt = createdAt;
    record.historyDurationSeconds = historyDurationSeconds;
    return record;
}

std::expected<OrderedJson, RecordEncodeError> CloudDictationPendingRecord::toJson() const {
    const auto finite = [](double d) { return std::isfinite(d); };
    // JSON has no form for NaN or infinity, so the whole record is refused before anything is
    // written.
    if (!finite(expiresAt.secondsSinceReferenceDate) ||
        (historyCreatedAt && !finite(historyCreatedAt->secondsSinceReferenceDate)) ||
        (historyDurationSeconds && !finite(*historyDurationSeconds))) {
        return std::unexpected(RecordEncodeError("CloudDictationPendingRecord: a date or duration is not finite"));
    }
    OrderedJson json = OrderedJson::object();
    json["requestID"] = requestID.upperString();
    // Optional fields are written only when present, so decoding the text restores absent fields
    // as absent.
    if (reference) {
        json["reference"] = reference->toJson();
    }
    // Dates are written as raw seconds since the reference date.
    json["expiresAt"] = expiresAt.secondsSinceReferenceDate;
    json["expectsInsertionFormatting"] = expectsInsertionFormatting;
    if (durableVersion) {
        json["durableVersion"] = durableVersion->upperString();
    }
    if (wireVersion) {
        json["wireVersion"] = *wireVersion;
    }
    if (selectedReceipt) {
        json["selectedReceipt"] = selectedReceipt->toJson();
    }
    if (discardRequested) {
        json["discardRequested"] = *discardRequested;
    }
    if (historyCreatedAt) {
        json["historyCreatedAt"] = historyCreatedAt->secondsSinceReferenceDate;
    }
    if (historyDurationSeconds) {
        json["historyDurationSeconds"] = *historyDurationSeconds;
    }
    return json;
}

std::expected<std::string, RecordEncodeError> CloudDictationPendingRecord::jsonText() const {
    auto json = toJson();
    if (!json) {
        return std::unexpected(json.error());
    }
    // Reached only after toJson succeeded; an encode failure returns above without writing text.
    return recordjson::writeDefault(*json);
}

std::expected<CloudDictationPendingRecord, RecordDecodeError> CloudDictationPendingRecord::fromJson(const Json& json) {
    return recordjson::guarded<CloudDictationPendingRecord>([&] {
        const JsonObjectReader reader(json, "CloudDictationPendingRecord");
        CloudDictationPendingRecord record;
        record.requestID = reader.uuid("requestID");
        // The reference is optional, but when present it must decode.
        if (const Json* reference = reader.member("reference")) {
            record.reference = unwrap(CloudDictationReference::fromJson(*reference));
        }
        // expiresAt and expectsInsertionFormatting are read as required; the remaining fields may
        // be missing.
        record.expiresAt = ReferenceDate{reader.real("expiresAt")};
        record.expectsInsertionFormatting = reader.boolean("expectsInsertionFormatting");
        record.durableVersion = reader.optionalUuid("durableVersion");
        record.wireVersion = reader.optionalInteger("wireVersion");
        if (const Json* receipt = reader.member("selectedReceipt")) {
            record.selectedReceipt = unwrap(CloudDictationReceipt::fromJson(*receipt));
        }
        record.discardRequested = reader.optionalBoolean("discardRequested");
        // Wrapped in ReferenceDate only when the key is present, so absence round-trips.
        if (const auto created = reader.optionalReal("historyCreatedAt")) {
            record.historyCreatedAt = ReferenceDate{*created};
        }
        record.historyDurationSeconds = reader.optionalReal("historyDurationSeconds");
        return record;
    });
}

} // namespace orvane
