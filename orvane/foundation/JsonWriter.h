#pragma once

#include "concurrency/Error.h"

#include <nlohmann/json.hpp>

#include <expected>
#include <string>
#include <string_view>

namespace orvane {

// Emits the exact bytes a file or wire format needs from a JSON value. Values are built as nlohmann::ordered_json
// (which keeps insertion order and keeps integers, unsigned integers, doubles and booleans apart); the writer decides
// key order, slash escaping, layout and number text, which the library's own dump cannot be told.
enum class JsonKeyOrder {
    insertion, // keys in the order they were added
    sorted,    // keys by their UTF-8 bytes, at every level
};

struct JsonWriterOptions {
    JsonKeyOrder keyOrder = JsonKeyOrder::insertion;
    // The platform's default encoder writes "/" as "\/"; formats that say "slashes not escaped" turn this off.
    bool escapeSlashes = true;
    // Two-space indentation and " : " between key and value, one member per line.
    bool prettyPrinted = false;

    static JsonWriterOptions defaultEncoder() { return {}; }
    static JsonWriterOptions sortedUnescaped() { return {JsonKeyOrder::sorted, false, false}; }
};

enum class JsonWriteErrorCode {
    nonFiniteNumber, // NaN or an infinity has no JSON form
    invalidUtf8,     // a key or string value is not well-formed UTF-8
    unsupportedValue // binary or discarded values
};

class JsonWriteError : public CodedError<JsonWriteErrorCode> {
public:
    using CodedError::CodedError;
};

class JsonWriter {
public:
    explicit JsonWriter(JsonWriterOptions options = {}) : options_(options) {}

    // The whole document, or the first reason it cannot be written. Never writes a partial document.
    [[nodiscard]] std::expected<std::string, JsonWriteError> write(const nlohmann::ordered_json& value) const;

    // Shortest text that reads back to the same double: plain decimal for magnitudes from 1e-4 up to 2^53, exponent
    // form ("1e-05", "1.5e+20") outside, no trailing ".0" for whole numbers. Precondition: `value` is finite.
    static std::string formatDouble(double value);

    // `text` as a JSON string literal, quotes included, or invalidUtf8.
    [[nodiscard]] std::expected<std::string, JsonWriteError> quote(std::string_view text) const;

    // The same texts appended to `out`, for compact documents written in pieces (a large array without a tree of its
    // own; a piece carries no indentation). On failure `out` is left as it was.
    [[nodiscard]] std::expected<void, JsonWriteError> append(std::string& out,
                                                             const nlohmann::ordered_json& value) const;
    [[nodiscard]] std::expected<void, JsonWriteError> appendQuoted(std::string& out, std::string_view text) const;

    const JsonWriterOptions& options() const noexcept { return options_; }

private:
    JsonWriterOptions options_;
};

} // namespace orvane
