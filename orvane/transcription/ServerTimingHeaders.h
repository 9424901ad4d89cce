#pragma once

#include "platform/network/HttpResponse.h"

#include <cstdint>
#include <optional>

namespace orvane {

// Server timing headers of a transcription reply, in milliseconds. A value is a whole decimal number with at most
// one leading sign and nothing else; anything else, or an absent or empty header, gives none.

// "X-Handler-Total-Ms", clamped into 0...120000.
std::optional<std::int64_t> parseHandlerTotalMsHeader(const platform::HttpResponse& response);
// "X-Server-Total-Ms"; a value outside 0...120000 gives none.
std::optional<std::int64_t> parseServerTotalMsHeader(const platform::HttpResponse& response);

} // namespace orvane
