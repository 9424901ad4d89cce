/*
 * Implements the profile checks that are shared between parsers. They cover field-name syntax,
 * turning any JSON value into the text a field holds, size limits on field objects, template names
 * and unexpected keys. fieldObject walks an object's members: it checks each name with
 * isFieldName, turns each value into text with valueText and adds name and value bytes to a
 * running total. Each refusal is a CustomASRConfigurationError thrown at the first fault found, so
 * no partial map is ever returned.
 */
#include "orvane/providers/CustomASRProfileRules.h"

#include "orvane/foundation/JsonWriter.h"
#include "orvane/providers/CustomASRConfigurationError.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

namespace orvane {
namespace {

// Letters and digits here are ASCII only, so any byte of a multibyte UTF-8 character makes a name
// fail.
bool isFieldNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '-';
}

// Counts matches that do not overlap, because after a hit the search resumes past the whole
// needle. For example, "{{{{" holds two "{{" and "{{{" holds one.
std::size_t countOccurrences(std::string_view text, std::string_view needle) {
    std::size_t count = 0;
    for (auto at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}

// The names inside every "{{name}}" whose name holds no brace, as a left-to-right regular-expression search finds them.
std::vector<std::string_view> templateNames(std::string_view value) {
    std::vector<std::string_view> names;
    std::size_t index = 0;
    while ((index = value.find("{{", index)) != std::string_view::npos) {
        // The name ends at the first brace of either kind after the opening pair.
        std::size_t nameEnd = value.find_first_of("{}", index + 2);
        // An empty name, as in "{{}}", does not count, and neither does a name cut short by
        // another "{". In that case the search resumes one character later, so "{{{x}}" yields "x"
        // from the second "{{".
        bool closed = nameEnd != std::string_view::npos && nameEnd > index + 2 && value.substr(nameEnd, 2) == "}}";
        if (closed) {
            names.push_back(value.substr(index + 2, nameEnd - index - 2));
            // Resumes after the closing pair so that the same braces cannot start the next match.
            index = nameEnd + 2;
        } else {
            ++index;
        }
    }
    return names;
}

} // namespace

// Empty names and names over 64 characters are refused before any character is looked at.
bool CustomASRProfileRules::isFieldName(std::string_view name) {
    return !name.empty() && name.size() <= kMaximumNameLength &&
           std::all_of(name.begin(), name.end(), isFieldNameCharacter);
}

bool CustomASRProfileRules::hasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

std::string CustomASRProfileRules::valueText(const nlohmann::json& value) {
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_null())
        return "null";
    if (value.is_boolean())
        return value.get<bool>() ? "true" : "false";
    // is_number_integer is also true for unsigned values, so those are excluded here and printed
    // by the next branch, which avoids a signed conversion of values above the int64 range.
    if (value.is_number_integer() && !value.is_number_unsigned())
        return std::to_string(value.get<std::int64_t>());
    if (value.is_number_unsigned())
        return std::to_string(value.get<std::uint64_t>());
    if (value.is_number_float()) {
        double number = value.get<double>();
        // NaN and infinity have no JSON spelling, so they are refused as invalid JSON instead of
        // being printed.
        if (!std::isfinite(number))
            throw CustomASRConfigurationError::invalidJSON();
        return JsonWriter::formatDouble(number);
    }
    // Arrays and objects reach this point and are written as JSON with sorted keys. A failed write
    // counts as invalid JSON.
    auto written = JsonWriter({JsonKeyOrder::sorted, true, false}).write(nlohmann::ordered_json(value));
    if (!written)
        throw CustomASRConfigurationError::invalidJSON();
    return *written;
}

CustomASRFieldMap CustomASRProfileRules::fieldObject(const nlohmann::json& value, std::string_view section) {
    if (!value.is_object())
        throw CustomASRConfigurationError::invalidProfile(std::string(section) + " должен быть JSON-объектом.");
    // The member count is checked before any member is read, so 33 members are refused even when
    // each one is valid.
    if (value.size() > kMaximumFields)
        throw CustomASRConfigurationError::tooManyFields();
    CustomASRFieldMap fields;
    std::size_t totalBytes = 0;
    // nlohmann::json keeps object members sorted by key, so when there are several faults, the
    // first name in that order decides which error is thrown.
    for (const auto& [name, member] : value.items()) {
        if (!isFieldName(name))
            throw CustomASRConfigurationError::invalidFieldName(name);
        std::string text = valueText(member);
        if (text.size() > kMaximumValueBytes)
            throw CustomASRConfigurationError::fieldValueTooLong(name);
        // Counts the bytes of both the name and the value text. For example, fields with 4-byte
        // names and 1,700-byte values add 1,704 each: nine give 15,336, and the tenth reaches
        // 17,040 and exceeds 16,384.
        totalBytes += name.size() + text.size();
        if (totalBytes > kMaximumObjectBytes)
            throw CustomASRConfigurationError::fieldsTooLarge();
        fields.emplace(name, std::move(text));
    }
    return fields;
}

void CustomASRProfileRules::checkTemplates(std::string_view value) {
    constexpr std::string_view kKnown[] = {"api_key", "language", "prompt", "request_id"};
    // Every name must be one of the four known ones, and names are checked before balance.
    for (auto name : templateNames(value)) {
        if (std::find(std::begin(kKnown), std::end(kKnown), name) == std::end(kKnown))
            throw CustomASRConfigurationError::invalidProfile(
                "Неизвестный шаблон в значении. Доступны {{api_key}}, {{language}}, {{prompt}} и {{request_id}}.");
    }
    // Counts every "{{" and "}}", including braces outside a complete template. For example,
    // "{{prompt}} }}" passes the name check but fails here with one opening pair against two
    // closing pairs.
    if (countOccurrences(value, "{{") != countOccurrences(value, "}}"))
        throw CustomASRConfigurationError::invalidProfile("Незакрытый шаблон {{...}} в конфигурации.");
}

void CustomASRProfileRules::rejectUnknownKeys(const nlohmann::json& object,
                                              std::initializer_list<std::string_view> allowed,
                                              std::string_view section) {
    // All unknown names are gathered first, so a single refusal reports every extra key.
    std::vector<std::string> unknown;
    for (const auto& [name, member] : object.items()) {
        if (std::find(allowed.begin(), allowed.end(), name) == allowed.end())
            unknown.push_back(name);
    }
    if (unknown.empty())
        return;
    // Sorting gives a fixed order, so members "z" and "b" are listed as "b, z".
    std::sort(unknown.begin(), unknown.end());
    std::string message = "Неизвестные поля в " + std::string(section) + ": ";
    for (std::size_t i = 0; i < unknown.size(); ++i)
        message += (i ? ", " : "") + unknown[i];
    throw CustomASRConfigurationError::invalidProfile(message + ".");
}

} // namespace orvane
