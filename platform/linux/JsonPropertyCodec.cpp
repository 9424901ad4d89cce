/*
 * Converts between nlohmann JSON and PropertyValue in two forms. The plain reader maps JSON types
 * one to one. The tagged writer and reader add "$type" objects for data, dates, non-finite reals
 * and dictionaries that hold a "$type" key themselves, so these survive a round trip. Tagged
 * decoding recurses through arrays and objects and shares one error pointer, and any item that
 * cannot be decoded makes the whole value none.
 */
#include "platform/linux/JsonPropertyCodec.h"

#include "platform/linux/Base64.h"

#include <cmath>

namespace orvane::platform::linux_host {

namespace {

// An object holding this key is read as a tagged value, not as a dictionary.
constexpr const char* kTag = "$type";

// The message is written only when the caller passed somewhere to put it.
bool fail(std::string* error, std::string message) {
    if (error)
        *error = std::move(message);
    return false;
}

// Every item of a JSON array decoded with `decode`; nothing as soon as one item cannot be.
template <class Decode>
std::optional<PropertyValue> decodeArray(const nlohmann::json& json, Decode decode) {
    PropertyValue::Array array;
    for (const auto& item : json) {
        auto value = decode(item);
        // One bad item discards the whole array, so a partly decoded container is never returned.
        if (!value)
            return std::nullopt;
        array.push_back(std::move(*value));
    }
    return PropertyValue(std::move(array));
}

// Every member of a JSON object decoded with `decode`; nothing as soon as one member cannot be.
template <class Decode>
std::optional<PropertyValue> decodeDictionary(const nlohmann::json& json, Decode decode) {
    PropertyValue::Dictionary dictionary;
    // nlohmann's default object is a std::map, so members are visited in sorted key order.
    for (const auto& [key, item] : json.items()) {
        auto value = decode(item);
        if (!value)
            return std::nullopt;
        dictionary.emplace(key, std::move(*value));
    }
    return PropertyValue(std::move(dictionary));
}

} // namespace

std::optional<PropertyValue> propertyFromPlainJson(const nlohmann::json& json) {
    switch (json.type()) {
    case nlohmann::json::value_t::boolean:
        return PropertyValue(json.get<bool>());
    case nlohmann::json::value_t::number_integer:
        return PropertyValue(json.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned: {
        auto value = json.get<std::uint64_t>();
        // An unsigned value above INT64_MAX, such as 18446744073709551615, has no signed
        // counterpart and is rejected rather than wrapped.
        if (value > static_cast<std::uint64_t>(INT64_MAX))
            return std::nullopt;
        return PropertyValue(static_cast<std::int64_t>(value));
    }
    case nlohmann::json::value_t::number_float:
        return PropertyValue(json.get<double>());
    case nlohmann::json::value_t::string:
        return PropertyValue(json.get<std::string>());
    case nlohmann::json::value_t::array:
        // Passing this function itself decodes every nested item as plain JSON as well.
        return decodeArray(json, propertyFromPlainJson);
    case nlohmann::json::value_t::object:
        return decodeDictionary(json, propertyFromPlainJson);
    default:
        // Null, discarded and binary values land here and give none.
        return std::nullopt;
    }
}

nlohmann::json propertyToTaggedJson(const PropertyValue& value) {
    using Type = PropertyValue::Type;
    switch (value.type()) {
    case Type::boolean:
        return *value.asBool();
    case Type::integer:
        return *value.asInteger();
    case Type::real: {
        double real = *value.asReal();
        if (!std::isfinite(real))
            return {{kTag, "real"}, {"value", std::isnan(real) ? "nan" : (real > 0 ? "inf" : "-inf")}};
        return real;
    }
    case Type::string:
        return *value.asString();
    case Type::data:
        return {{kTag, "data"}, {"base64", base64Encode(*value.asData())}};
    case Type::date: {
        // Dates are stored as signed nanoseconds since the epoch: one second after the epoch is
        // 1000000000.
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(value.asDate()->time_since_epoch()).count();
        return {{kTag, "date"}, {"unixNanoseconds", static_cast<std::int64_t>(ns)}};
    }
    case Type::array: {
        auto array = nlohmann::json::array();
        for (const auto& item : *value.asArray())
            array.push_back(propertyToTaggedJson(item));
        return array;
    }
    case Type::dictionary: {
        auto object = nlohmann::json::object();
        for (const auto& [key, item] : *value.asDictionary())
            object[key] = propertyToTaggedJson(item);
        // A stored dictionary that has a "$type" key of its own is wrapped, so it never reads as a tag.
        if (object.contains(kTag))
            return {{kTag, "dictionary"}, {"value", std::move(object)}};
        return object;
    }
    }
    // Reached only if type() holds a value outside the cases above; JSON null is returned then.
    return nullptr;
}

namespace {

// Decodes an item of a tagged container, reporting the first fault to the same `error`.
auto taggedDecoder(std::string* error) {
    // Each nested item goes through the full tagged reader, so tags may sit at any depth inside
    // arrays and dictionaries.
    return [error](const nlohmann::json& item) { return propertyFromTaggedJson(item, error); };
}

std::optional<PropertyValue> fromTaggedObject(const nlohmann::json& json, std::string* error) {
    // at() finds the key here, because this is reached only after contains(kTag).
    const auto& tag = json.at(kTag);
    if (!tag.is_string()) {
        fail(error, "tag is not a string");
        return std::nullopt;
    }
    auto name = tag.get<std::string>();
    // Each tag needs exactly two members, the tag and its payload; an extra member or a payload of
    // the wrong type falls through to the final failure.
    if (name == "data" && json.size() == 2 && json.contains("base64") && json["base64"].is_string()) {
        auto bytes = base64Decode(json["base64"].get<std::string>());
        if (!bytes) {
            fail(error, "malformed base64");
            return std::nullopt;
        }
        return PropertyValue(std::move(*bytes));
    }
    if (name == "date" && json.size() == 2 && json.contains("unixNanoseconds") &&
        json["unixNanoseconds"].is_number_integer()) {
        auto ns = json["unixNanoseconds"].get<std::int64_t>();
        // The nanoseconds are cast to the Date's own duration, which truncates toward zero if that
        // duration is coarser.
        return PropertyValue(PropertyValue::Date(
            std::chrono::duration_cast<PropertyValue::Date::duration>(std::chrono::nanoseconds(ns))));
    }
    if (name == "real" && json.size() == 2 && json.contains("value") && json["value"].is_string()) {
        auto text = json["value"].get<std::string>();
        if (text == "nan")
            return PropertyValue(std::nan(""));
        if (text == "inf")
            return PropertyValue(HUGE_VAL);
        if (text == "-inf")
            return PropertyValue(-HUGE_VAL);
        fail(error, "unknown real text");
        return std::nullopt;
    }
    if (name == "dictionary" && json.size() == 2 && json.contains("value") && json["value"].is_object()) {
        // The wrapped object is decoded as an ordinary dictionary even though it holds "$type",
        // which undoes the wrap propertyToTaggedJson adds.
        return decodeDictionary(json["value"], taggedDecoder(error));
    }
    // Unknown names and known names with a malformed payload end here alike.
    fail(error, "unknown or malformed tag \"" + name + "\"");
    return std::nullopt;
}

} // namespace

std::optional<PropertyValue> propertyFromTaggedJson(const nlohmann::json& json, std::string* error) {
    if (json.is_object()) {
        if (json.contains(kTag))
            return fromTaggedObject(json, error);
        // An object without the tag is a plain dictionary whose members are themselves decoded
        // tagged.
        return decodeDictionary(json, taggedDecoder(error));
    }
    if (json.is_array())
        return decodeArray(json, taggedDecoder(error));
    // Scalars go through the plain reader, so only null, binary and unsigned numbers above
    // INT64_MAX fail here.
    auto value = propertyFromPlainJson(json);
    if (!value)
        fail(error, "null or out-of-range number");
    return value;
}

} // namespace orvane::platform::linux_host
