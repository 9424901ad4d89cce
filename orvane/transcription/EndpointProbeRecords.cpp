/*
 * Turns a probe result into the history entry kept per label, and moves that entry to and from
 * JSON text. fromResult truncates the floating latency to whole milliseconds. jsonText writes the
 * optional fields only when they are set. fromJson reads every field back through the shared
 * record reader and rejects an HTTP status that does not fit in an int.
 */
#include "orvane/transcription/EndpointProbeRecords.h"

#include "orvane/records/RecordJson.h"

#include <cmath>
#include <limits>

namespace orvane {
namespace {

constexpr std::string_view kHistoryEntryRecord = "EndpointProbeHistoryEntry";

// Non-finite latency becomes the int64 maximum for positive infinity and 0 for negative infinity
// or NaN, since NaN > 0 is false. Finite values are clamped to ±9.2e18, just inside the int64
// range, before truncating, so the cast cannot overflow; e.g. 12.9 gives 12 and -3.7 gives -3.
std::int64_t truncatedLatency(double latencyMs) {
    if (!std::isfinite(latencyMs)) {
        return latencyMs > 0 ? std::numeric_limits<std::int64_t>::max() : 0;
    }
    constexpr double kLargest = 9.2e18;
    return static_cast<std::int64_t>(std::trunc(std::clamp(latencyMs, -kLargest, kLargest)));
}

} // namespace

EndpointProbeHistoryEntry EndpointProbeHistoryEntry::fromResult(const EndpointProbeResult& result,
                                                                platform::Uuid requestID, ReferenceDate timestamp) {
    return {timestamp, requestID, result.success, truncatedLatency(result.latencyMs), result.httpStatus, result.error};
}

std::expected<std::string, RecordEncodeError> EndpointProbeHistoryEntry::jsonText() const {
    OrderedJson object = OrderedJson::object();
    object["timestamp"] = timestamp.secondsSinceReferenceDate;
    object["requestID"] = requestID.upperString();
    object["success"] = success;
    object["latencyMs"] = latencyMs;
    if (httpStatus) {
        object["httpStatus"] = *httpStatus;
    }
    if (error) {
        object["error"] = *error;
    }
    return recordjson::writeDefault(object);
}

std::expected<EndpointProbeHistoryEntry, RecordDecodeError> EndpointProbeHistoryEntry::fromJson(std::string_view text) {
    return recordjson::decodeBytes<EndpointProbeHistoryEntry>(text, kHistoryEntryRecord, [](const Json& document) {
        return recordjson::guarded<EndpointProbeHistoryEntry>([&] {
            const JsonObjectReader reader(document, std::string(kHistoryEntryRecord));
            EndpointProbeHistoryEntry entry;
            entry.timestamp = {reader.real("timestamp")};
            entry.requestID = reader.uuid("requestID");
            entry.success = reader.boolean("success");
            entry.latencyMs = reader.integer("latencyMs");
            if (const auto status = reader.optionalInteger("httpStatus")) {
                // The status is decoded as a 64-bit integer, so it must fit in int before
                // narrowing; outside that range the reader fails the whole decode.
                if (*status < std::numeric_limits<int>::min() || *status > std::numeric_limits<int>::max()) {
                    reader.fail("httpStatus out of range");
                }
                entry.httpStatus = static_cast<int>(*status);
            }
            entry.error = reader.optionalString("error");
            return entry;
        });
    });
}

} // namespace orvane
