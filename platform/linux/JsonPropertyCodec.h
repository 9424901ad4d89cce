#pragma once

#include "platform/PropertyValue.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace orvane::platform::linux_host {

// Plain JSON as property-list values (the baked Info file): strings, booleans, integers, reals, arrays and objects.
// None when the document holds null or a number that fits no signed 64-bit integer.
std::optional<PropertyValue> propertyFromPlainJson(const nlohmann::json& json);

// The type-preserving form of the preference files. Booleans, integers, reals, strings and arrays are native JSON
// (a real is always written with a fraction or exponent, so it reads back as a real); data, dates, non-finite reals
// and objects that would look like a tag are written as tagged objects {"$type": …}.
nlohmann::json propertyToTaggedJson(const PropertyValue& value);
// None when the document does not follow that form (unknown tag, bad base64, null …); `error` says where.
std::optional<PropertyValue> propertyFromTaggedJson(const nlohmann::json& json, std::string* error = nullptr);

} // namespace orvane::platform::linux_host
