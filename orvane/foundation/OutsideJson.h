#pragma once

#include "concurrency/Error.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace orvane {

enum class OutsideJsonErrorCode {
    tooLarge,         // longer than the limit, or the document did not fit in memory
    invalidUtf8,      // the bytes are not well-formed UTF-8
    tooDeep,          // arrays and objects nested deeper than the limit
    malformed,        // not one complete JSON value: a syntax error, trailing bytes, a bad escape
    numberOutOfRange, // a number beyond the range of a double, such as 1e400
};

std::string_view outsideJsonErrorCodeName(OutsideJsonErrorCode code);

// Why a text from outside the process could not become a JSON document. The message says where and what, for logs.
class OutsideJsonError : public CodedError<OutsideJsonErrorCode> {
public:
    using Code = OutsideJsonErrorCode;

    OutsideJsonError(Code code, std::string detail);

    const std::string& detail() const noexcept { return detail_; }

    friend bool operator==(const OutsideJsonError& a, const OutsideJsonError& b) { return a.code() == b.code(); }

private:
    std::string detail_;
};

// Bounds on what a caller is willing to hold in memory. The defaults suit configuration values, preference strings
// and server bodies; a caller reading a larger file passes its own.
struct OutsideJsonLimits {
    std::size_t maxBytes = 8 * 1024 * 1024;
    std::size_t maxDepth = 64; // "[]" is depth 1, a lone scalar depth 0
};

// The one way text from outside the process (configuration values, preferences, server bodies, files) becomes a JSON
// document. Never throws a library exception: every refusal is an OutsideJsonError. The whole text must be one JSON
// value (white space around it allowed). Callers include <nlohmann/json.hpp> to use the result.
[[nodiscard]] std::expected<nlohmann::json, OutsideJsonError> parseOutsideJson(std::string_view text,
                                                                               OutsideJsonLimits limits = {});

} // namespace orvane
