/*
 * Implements JsonObjectReader and the default record writer. The reader's typed getters throw
 * RecordDecodeError tagged with the record name. Every getter goes through required, which uses
 * member, so an absent key and a JSON null are treated alike. Optional getters test member first
 * and then call the required getter, so a present value of the wrong type still throws. Decoders
 * wrap reads in recordjson::guarded to turn the throw into an error result.
 */
#include "orvane/records/RecordJson.h"

#include "orvane/foundation/JsonWriter.h"

namespace orvane {

// A non-object throws here, before any getter runs. value_ is held by reference, so the Json must
// outlive the reader.
JsonObjectReader::JsonObjectReader(const Json& value, std::string record) : value_(value), record_(std::move(record)) {
    if (!value_.is_object()) {
        fail("expected a JSON object");
    }
}

void JsonObjectReader::fail(std::string detail) const {
    throw RecordDecodeError(record_, std::move(detail));
}

const Json* JsonObjectReader::member(std::string_view key) const {
    const auto it = value_.find(key);
    // Null is folded into absence, so optional getters return none for both and required reports
    // both as missing.
    if (it == value_.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

const Json& JsonObjectReader::required(std::string_view key) const {
    const Json* found = member(key);
    if (!found) {
        fail("missing \"" + std::string(key) + "\"");
    }
    return *found;
}

namespace {

bool isInteger(const Json& v) {
    return v.is_number_integer() || v.is_number_unsigned();
}

} // namespace

std::int64_t JsonObjectReader::integer(std::string_view key) const {
    const Json& v = required(key);
    // This is checked before isInteger because an unsigned value above INT64_MAX would not fit
    // int64_t. For example, 2^63 fails as out of range instead of converting.
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
        fail("\"" + std::string(key) + "\" out of range");
    }
    if (!isInteger(v)) {
        fail("\"" + std::string(key) + "\" is not an integer");
    }
    return v.get<std::int64_t>();
}

std::optional<std::int64_t> JsonObjectReader::optionalInteger(std::string_view key) const {
    // member decides presence, then integer repeats the lookup and applies the range and type
    // checks.
    return member(key) ? std::optional(integer(key)) : std::nullopt;
}

bool JsonObjectReader::boolean(std::string_view key) const {
    const Json& v = required(key);
    if (!v.is_boolean()) {
        fail("\"" + std::string(key) + "\" is not a Boolean");
    }
    return v.get<bool>();
}

std::optional<bool> JsonObjectReader::optionalBoolean(std::string_view key) const {
    return member(key) ? std::optional(boolean(key)) : std::nullopt;
}

double JsonObjectReader::real(std::string_view key) const {
    const Json& v = required(key);
    // Integer JSON values pass too and are converted to double.
    if (!v.is_number()) {
        fail("\"" + std::string(key) + "\" is not a number");
    }
    return v.get<double>();
}

std::optional<double> JsonObjectReader::optionalReal(std::string_view key) const {
    return member(key) ? std::optional(real(key)) : std::nullopt;
}

std::string JsonObjectReader::string(std::string_view key) const {
    const Json& v = required(key);
    if (!v.is_string()) {
        fail("\"" + std::string(key) + "\" is not a string");
    }
    return v.get<std::string>();
}

std::optional<std::string> JsonObjectReader::optionalString(std::string_view key) const {
    return member(key) ? std::optional(string(key)) : std::nullopt;
}

platform::Uuid JsonObjectReader::uuid(std::string_view key) const {
    // string throws first when the value is not text, so a number reports "is not a string" rather
    // than "is not a UUID".
    const auto parsed = platform::Uuid::parse(string(key));
    if (!parsed) {
        fail("\"" + std::string(key) + "\" is not a UUID");
    }
    return *parsed;
}

std::optional<platform::Uuid> JsonObjectReader::optionalUuid(std::string_view key) const {
    return member(key) ? std::optional(uuid(key)) : std::nullopt;
}

const Json& JsonObjectReader::object(std::string_view key) const {
    const Json& v = required(key);
    if (!v.is_object()) {
        fail("\"" + std::string(key) + "\" is not an object");
    }
    return v;
}

namespace recordjson {

// The writer's error is reduced to its message inside RecordEncodeError, so callers see only the
// text.
std::expected<std::string, RecordEncodeError> writeDefault(const OrderedJson& value) {
    auto written = JsonWriter(JsonWriterOptions::defaultEncoder()).write(value);
    if (!written) {
        return std::unexpected(RecordEncodeError(written.error().message()));
    }
    return std::move(*written);
}

} // namespace recordjson
} // namespace orvane
