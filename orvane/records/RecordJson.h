#pragma once

#include "concurrency/Error.h"
#include "orvane/foundation/OutsideJson.h"
#include "platform/Uuid.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// Records are parsed with nlohmann::json and written through JsonWriter from nlohmann::ordered_json, whose insertion
// order is the key order each record's format fixes.
using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// A record that could not be decoded: not JSON, not an object, a required key missing, a value of the wrong type or
// outside the values its type allows. A record is decoded whole or not at all.
class RecordDecodeError : public Error {
public:
    RecordDecodeError(std::string record, std::string detail)
        : Error(record + ": " + detail), record_(std::move(record)), detail_(std::move(detail)) {}
    const std::string& record() const noexcept { return record_; }
    const std::string& detail() const noexcept { return detail_; }

private:
    std::string record_;
    std::string detail_;
};

// A record that could not be encoded (a non-finite number, text that is not UTF-8).
class RecordEncodeError : public Error {
public:
    using Error::Error;
};

// Typed member access for decoders. Absent and null optional members read as none; a present member of the wrong type
// throws RecordDecodeError, which the public decode functions turn into their error result.
class JsonObjectReader {
public:
    JsonObjectReader(const Json& value, std::string record);

    const Json* member(std::string_view key) const; // nullptr when absent or null

    std::int64_t integer(std::string_view key) const;
    std::optional<std::int64_t> optionalInteger(std::string_view key) const;
    bool boolean(std::string_view key) const;
    std::optional<bool> optionalBoolean(std::string_view key) const;
    double real(std::string_view key) const; // any JSON number
    std::optional<double> optionalReal(std::string_view key) const;
    std::string string(std::string_view key) const;
    std::optional<std::string> optionalString(std::string_view key) const;
    platform::Uuid uuid(std::string_view key) const; // canonical text in either case
    std::optional<platform::Uuid> optionalUuid(std::string_view key) const;
    const Json& object(std::string_view key) const;

    [[noreturn]] void fail(std::string detail) const;
    const std::string& record() const noexcept { return record_; }

private:
    const Json& required(std::string_view key) const;

    const Json& value_;
    std::string record_;
};

namespace recordjson {

// Parses `bytes` (text from outside the process, within the default outside-JSON limits) and runs `decode` on the
// document; any parse or decode failure becomes the error.
template <class T, class Decode>
[[nodiscard]] std::expected<T, RecordDecodeError> decodeBytes(std::string_view bytes, std::string_view record,
                                                              Decode decode) {
    const auto document = parseOutsideJson(bytes);
    if (!document) {
        return std::unexpected(RecordDecodeError(std::string(record), "not JSON: " + document.error().message()));
    }
    return decode(*document);
}

// Runs a throwing decoder and turns its failure into the error result.
template <class T, class Decode>
[[nodiscard]] std::expected<T, RecordDecodeError> guarded(Decode decode) {
    try {
        return decode();
    } catch (const RecordDecodeError& e) {
        return std::unexpected(e);
    }
}

// Inside a decoder: the nested record's value, or its failure thrown on to the enclosing decoder.
template <class T>
T unwrap(std::expected<T, RecordDecodeError> result) {
    if (!result) {
        throw result.error();
    }
    return std::move(*result);
}

// Writes `value` with the platform's default encoder settings: keys as inserted, "/" escaped.
[[nodiscard]] std::expected<std::string, RecordEncodeError> writeDefault(const OrderedJson& value);

} // namespace recordjson
} // namespace orvane
