/*
 * Names preference error codes and builds a suite's typed reads on its single virtual lookup. Each
 * typed read fetches the value once through object() and then asks it for its own type, so an
 * absent key and a key of another type both give none.
 */
#include "platform/Preferences.h"

#include "platform/VariantAccess.h"

namespace orvane::platform {

// The name starts every PreferencesError message; "unknown" covers only a value outside the
// enumerators, such as one cast from an integer.
std::string_view preferencesErrorCodeName(PreferencesErrorCode code) {
    switch (code) {
    case PreferencesErrorCode::suiteRefused:
        return "suite_refused";
    case PreferencesErrorCode::unreadable:
        return "unreadable";
    case PreferencesErrorCode::corrupt:
        return "corrupt";
    case PreferencesErrorCode::untrusted:
        return "untrusted";
    case PreferencesErrorCode::writeFailed:
        return "write_failed";
    }
    return "unknown";
}

// The detail is appended only when present: writeFailed with "disk full" gives "write_failed: disk
// full", and with an empty detail just "write_failed".
PreferencesError::PreferencesError(PreferencesErrorCode code, std::string detail)
    : CodedError(code, std::string(preferencesErrorCodeName(code)) + (detail.empty() ? "" : ": " + detail)) {}

std::optional<bool> PreferencesSuite::boolValue(std::string_view key) const {
    auto value = object(key);
    return value ? value->asBool() : std::nullopt;
}

std::optional<std::int64_t> PreferencesSuite::integer(std::string_view key) const {
    auto value = object(key);
    return value ? value->asInteger() : std::nullopt;
}

std::optional<double> PreferencesSuite::real(std::string_view key) const {
    auto value = object(key);
    return value ? value->asReal() : std::nullopt;
}

std::optional<std::string> PreferencesSuite::string(std::string_view key) const {
    auto value = object(key);
    // asString points into the temporary optional that object() returned, so the text is copied
    // out before that temporary ends; data, arrays and dictionaries below are read the same way.
    return value ? optionalCopy(value->asString()) : std::nullopt;
}

std::optional<PropertyValue::Data> PreferencesSuite::data(std::string_view key) const {
    auto value = object(key);
    return value ? optionalCopy(value->asData()) : std::nullopt;
}

std::optional<PropertyValue::Array> PreferencesSuite::array(std::string_view key) const {
    auto value = object(key);
    return value ? optionalCopy(value->asArray()) : std::nullopt;
}

std::optional<PropertyValue::Dictionary> PreferencesSuite::dictionary(std::string_view key) const {
    auto value = object(key);
    return value ? optionalCopy(value->asDictionary()) : std::nullopt;
}

} // namespace orvane::platform
