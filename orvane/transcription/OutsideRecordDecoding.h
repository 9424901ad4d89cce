#pragma once

#include "orvane/foundation/OutsideJson.h"
#include "orvane/records/RecordJson.h"

#include <expected>
#include <string>
#include <string_view>

namespace orvane {

// Decodes a record from a body the relay or a server sent: the body must be a JSON document within the outside-text
// limits, then `decode` judges it. Every refusal is the record's decoding error; nothing is thrown.
template <class T, class Decode>
[[nodiscard]] std::expected<T, RecordDecodeError> decodeOutsideRecord(std::string_view body, std::string_view record,
                                                                      Decode decode) {
    auto document = parseOutsideJson(body);
    if (!document) {
        return std::unexpected(RecordDecodeError(std::string(record), "not JSON: " + document.error().message()));
    }
    return decode(*document);
}

} // namespace orvane
