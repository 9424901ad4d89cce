#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orvane::platform {

// A property-list value: what Info files and preference suites hold. The type is part of the value, so a reader can
// tell an absent key (no PropertyValue at all) from a present key of the wrong type (the typed accessor answers none).
class PropertyValue {
public:
    using Data = std::vector<std::uint8_t>;
    using Date = std::chrono::system_clock::time_point;
    using Array = std::vector<PropertyValue>;
    using Dictionary = std::map<std::string, PropertyValue, std::less<>>;

    enum class Type { boolean, integer, real, string, data, date, array, dictionary };

    PropertyValue() : value_(false) {}
    PropertyValue(bool value) : value_(value) {}
    PropertyValue(int value) : value_(std::int64_t{value}) {}
    PropertyValue(long value) : value_(std::int64_t{value}) {}
    PropertyValue(long long value) : value_(static_cast<std::int64_t>(value)) {}
    PropertyValue(unsigned value) : value_(std::int64_t{value}) {}
    // Values above the largest signed 64-bit integer wrap; property lists have no unsigned integers.
    PropertyValue(unsigned long value) : value_(static_cast<std::int64_t>(value)) {}
    PropertyValue(unsigned long long value) : value_(static_cast<std::int64_t>(value)) {}
    PropertyValue(double value) : value_(value) {}
    PropertyValue(const char* value) : value_(std::string(value)) {}
    PropertyValue(std::string value) : value_(std::move(value)) {}
    PropertyValue(std::string_view value) : value_(std::string(value)) {}
    PropertyValue(Data value) : value_(std::move(value)) {}
    PropertyValue(Date value) : value_(value) {}
    PropertyValue(Array value) : value_(std::move(value)) {}
    PropertyValue(Dictionary value) : value_(std::move(value)) {}

    Type type() const { return static_cast<Type>(value_.index()); }
    bool is(Type t) const { return type() == t; }

    // Strict accessors: a value of another type answers none (no conversion between numbers and booleans).
    std::optional<bool> asBool() const;
    std::optional<std::int64_t> asInteger() const;
    std::optional<double> asReal() const;
    const std::string* asString() const { return std::get_if<std::string>(&value_); }
    const Data* asData() const { return std::get_if<Data>(&value_); }
    std::optional<Date> asDate() const;
    const Array* asArray() const { return std::get_if<Array>(&value_); }
    const Dictionary* asDictionary() const { return std::get_if<Dictionary>(&value_); }

    // Any number (integer or real, not boolean) as a double, as a numeric cast of the platform does.
    std::optional<double> asNumber() const;

    // Dictionary member lookup; none when this is not a dictionary or the key is absent.
    const PropertyValue* find(std::string_view key) const;

    friend bool operator==(const PropertyValue&, const PropertyValue&) = default;

    // A short, type-revealing text for diagnostics and test failure messages.
    std::string debugDescription() const;

    static std::string_view typeName(Type type);

private:
    std::variant<bool, std::int64_t, double, std::string, Data, Date, Array, Dictionary> value_;
};

} // namespace orvane::platform
