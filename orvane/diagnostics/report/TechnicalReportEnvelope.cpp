/*
 * Wraps a report's JSON into its upload body. A small report is parsed and embedded as a JSON
 * value, and a larger one is zlib-compressed and carried as base64 text. The envelope is then
 * written with sorted keys.
 */
#include "orvane/diagnostics/report/TechnicalReportEnvelope.h"

#include "orvane/foundation/Base64.h"
#include "orvane/foundation/JsonWriter.h"
#include "orvane/foundation/OutsideJson.h"

#include <nlohmann/json.hpp>
#include <zlib.h>

namespace orvane {
namespace {

std::optional<nlohmann::ordered_json> plainReport(std::string_view reportJson) {
    const auto parsed = parseOutsideJson(reportJson, {.maxBytes = kPlainEnvelopeReportBytes});
    // A scalar such as "42" or a string parses but is refused; only an object or an array may
    // stand as the report.
    if (!parsed || !(parsed->is_object() || parsed->is_array())) {
        return std::nullopt;
    }
    return nlohmann::ordered_json(*parsed);
}

std::optional<nlohmann::ordered_json> compressedReport(std::string_view reportJson) {
    const uLong bound = compressBound(static_cast<uLong>(reportJson.size()));
    // For the largest accepted report, 16,777,216 bytes, zlib's bound is 16,782,349, which is
    // below this cap.
    if (bound > kMaximumEnvelopeCompressionBound) {
        return std::nullopt;
    }
    std::string compressed(bound, '\0');
    // length goes in as the buffer's size and comes back as the number of bytes written, and the
    // string is then cut to that size.
    uLongf length = bound;
    if (compress2(reinterpret_cast<Bytef*>(compressed.data()), &length,
                  reinterpret_cast<const Bytef*>(reportJson.data()), static_cast<uLong>(reportJson.size()),
                  Z_DEFAULT_COMPRESSION) != Z_OK) {
        return std::nullopt;
    }
    compressed.resize(length);
    nlohmann::ordered_json report = nlohmann::ordered_json::object();
    report["data"] = base64Encode(compressed);
    report["encoding"] = kCompressedReportEncoding;
    return report;
}

} // namespace

std::optional<std::string> technicalReportEnvelope(std::string_view reportJson, std::string_view reportID) {
    if (reportJson.size() > kMaximumEnvelopeReportBytes) {
        return std::nullopt;
    }
    // A report of exactly 262,144 bytes still goes plain; one byte more and it is compressed.
    auto report =
        reportJson.size() <= kPlainEnvelopeReportBytes ? plainReport(reportJson) : compressedReport(reportJson);
    if (!report) {
        return std::nullopt;
    }
    nlohmann::ordered_json envelope = nlohmann::ordered_json::object();
    envelope["report"] = std::move(*report);
    envelope["report_id"] = reportID;
    auto written = JsonWriter(JsonWriterOptions::sortedUnescaped()).write(envelope);
    if (!written) {
        return std::nullopt;
    }
    return std::move(*written);
}

} // namespace orvane
