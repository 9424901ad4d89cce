#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// The upload body of a technical report: {"report": ..., "report_id": ...} with sorted keys and "/" not escaped. A
// report of up to 256 KiB travels as the JSON value itself; a larger one, up to 16 MiB, as
// {"data": base64 of its zlib stream at the default level, "encoding": "zlib+base64"}. None for a larger report, a
// small one that is not a JSON object or array, or a failure to compress or write. Pure; any thread.
inline constexpr std::size_t kPlainEnvelopeReportBytes = 262'144;
inline constexpr std::size_t kMaximumEnvelopeReportBytes = 16'777'216;
inline constexpr std::size_t kMaximumEnvelopeCompressionBound = 17'825'792;
inline constexpr std::string_view kCompressedReportEncoding = "zlib+base64";

std::optional<std::string> technicalReportEnvelope(std::string_view reportJson, std::string_view reportID);

} // namespace orvane
