/*
 * Implements the strict accessors, dictionary lookup and diagnostic text of PropertyValue. Each
 * scalar accessor answers only when its type is the variant's held alternative, and
 * debugDescription recurses into arrays and dictionaries, so nested values print in full.
 */
#include "platform/PropertyValue.h"

#include "platform/VariantAccess.h"

#include <sstream>

namespace orvane::platform {

std::optional<bool> PropertyValue::asBool() const {
    return optionalGet<bool>(value_);
}

std::optional<std::int64_t> PropertyValue::asInteger() const {
    return optionalGet<std::int64_t>(value_);
}

std::optional<double> PropertyValue::asReal() const {
    return optionalGet<double>(value_);
}

std::optional<PropertyValue::Date> PropertyValue::asDate() const {
    return optionalGet<Date>(value_);
}

// Integers and reals both come back as double; a boolean gives none, so true is never read as 1.
std::optional<double> PropertyValue::asNumber() const {
    return optionalNumber(value_);
}

// std::less<> lets the lookup take the string_view without building a std::string. The returned
// pointer points into this value and holds only while the value is unchanged.
const PropertyValue* PropertyValue::find(std::string_view key) const {
    auto* dictionary = asDictionary();
    if (!dictionary)
        return nullptr;
    auto it = dictionary->find(key);
    return it == dictionary->end() ? nullptr : &it->second;
}

// "unknown" is reached only by a Type value outside the enumerators.
std::string_view PropertyValue::typeName(Type type) {
    switch (type) {
    case Type::boolean:
        return "boolean";
    case Type::integer:
        return "integer";
    case Type::real:
        return "real";
    case Type::string:
        return "string";
    case Type::data:
        return "data";
    case Type::date:
        return "date";
    case Type::array:
        return "array";
    case Type::dictionary:
        return "dictionary";
    }
    return "unknown";
}

// Each case dereferences its accessor unchecked because type() has just picked the matching
// alternative. Reals carry "(real)" because a real 2.0 streams as "2", the same as the integer 2.
// Strings are quoted, so "5" and 5 also print differently.
std::string PropertyValue::debugDescription() const {
    std::ostringstream out;
    switch (type()) {
    case Type::boolean:
        out << (*asBool() ? "true" : "false");
        break;
    case Type::integer:
        out << *asInteger();
        break;
    case Type::real:
        out << *asReal() << "(real)";
        break;
    case Type::string:
        out << '"' << *asString() << '"';
        break;
    case Type::data:
        out << "<data " << asData()->size() << " bytes>";
        break;
    case Type::date:
        // Dates print as whole milliseconds since the system clock's epoch.
        out << "<date " << std::chrono::duration_cast<std::chrono::milliseconds>(asDate()->time_since_epoch()).count()
            << " ms>";
        break;
    case Type::array: {
        out << '[';
        bool first = true;
        for (const auto& item : *asArray()) {
            out << (first ? "" : ", ") << item.debugDescription();
            first = false;
        }
        out << ']';
        break;
    }
    case Type::dictionary: {
        out << '{';
        bool first = true;
        for (const auto& [key, item] : *asDictionary()) {
            out << (first ? "" : ", ") << key << ": " << item.debugDescription();
            first = false;
        }
        out << '}';
        break;
    }
    }
    return out.str();
}

} // namespace orvane::platform
