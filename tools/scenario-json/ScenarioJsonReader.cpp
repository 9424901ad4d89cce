/*
 * Reads scenario JSON and checks it strictly, so that each error names the exact value at fault.
 * Text goes through parseOutsideJson with a 1 MiB cap, and a parse failure becomes a ScenarioError
 * at the root path "$". ScenarioObject wraps one parsed object by reference and refuses keys
 * outside its allowed list when built. Its accessors then read one member at a time, check type
 * and range, and throw with the member's dotted path. object() and scenarioItemPath extend that
 * path as readers descend, and the parsed document must outlive every ScenarioObject built on it.
 */
#include "tools/scenario-json/ScenarioJsonReader.h"

#include "orvane/foundation/OutsideJson.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace orvane::tools {

namespace {

// Scenario files are small; anything near this is a mistake.
constexpr std::size_t kLargestScenarioBytes = 1 << 20;

// nlohmann's type_name says "number" for integers and floats alike, so integers are singled out
// here to make messages say "integer".
std::string_view jsonTypeName(const nlohmann::json& value) {
    if (value.is_number_integer()) {
        return "integer";
    }
    return value.type_name();
}

} // namespace

// The switch covers every enumerator; "unknown" is reached only for a value cast from outside the
// enum.
std::string_view scenarioErrorCodeName(ScenarioErrorCode code) {
    switch (code) {
    case ScenarioErrorCode::unreadable:
        return "unreadable";
    case ScenarioErrorCode::notJson:
        return "not_json";
    case ScenarioErrorCode::unknownMember:
        return "unknown_member";
    case ScenarioErrorCode::wrongType:
        return "wrong_type";
    case ScenarioErrorCode::missingMember:
        return "missing_member";
    case ScenarioErrorCode::badValue:
        return "bad_value";
    }
    return "unknown";
}

// The message puts the path in front ("path: detail"), while path_ keeps the bare path for callers
// that want it separately.
ScenarioError::ScenarioError(ScenarioErrorCode code, std::string path, std::string detail)
    : CodedError(code, path + ": " + detail), path_(std::move(path)) {}

nlohmann::json parseScenarioDocument(std::string_view text) {
    auto document = parseOutsideJson(text, {.maxBytes = kLargestScenarioBytes});
    if (!document) {
        // Any parse failure, whatever its cause, is reported against the whole document as
        // notJson.
        throw ScenarioError(ScenarioErrorCode::notJson, "$", "not JSON: " + document.error().message());
    }
    return std::move(*document);
}

nlohmann::json loadScenarioDocument(const std::string& path) {
    // Only a failure to open is reported as unreadable; the whole file is then read into a string
    // before parsing.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw ScenarioError(ScenarioErrorCode::unreadable, "$", "cannot read " + path);
    }
    std::ostringstream text;
    text << file.rdbuf();
    return parseScenarioDocument(text.str());
}

std::string scenarioItemPath(const std::string& arrayPath, std::size_t index) {
    // For example ("$.faults", 2) gives "$.faults[2]".
    return arrayPath + "[" + std::to_string(index) + "]";
}

ScenarioObject::ScenarioObject(const nlohmann::json& value, std::string path,
                               std::initializer_list<std::string_view> known)
    : ScenarioObject(value, std::move(path), std::span(known.begin(), known.size())) {}

ScenarioObject::ScenarioObject(const nlohmann::json& value, std::string path, std::span<const std::string_view> known)
    : value_(value), path_(std::move(path)) {
    // value_ is a reference, so the JSON passed in must stay alive as long as this object.
    if (!value_.is_object()) {
        throw ScenarioError(ScenarioErrorCode::wrongType, path_,
                            "must be an object, not " + std::string(jsonTypeName(value_)));
    }
    // The first stray key found throws; with the default sorted-key json that is the
    // alphabetically first unknown key.
    for (const auto& [key, item] : value_.items()) {
        if (std::find(known.begin(), known.end(), key) == known.end()) {
            throw ScenarioError(ScenarioErrorCode::unknownMember, memberPath(key), "unknown member");
        }
    }
}

bool ScenarioObject::has(std::string_view key) const {
    return value_.contains(key);
}

std::string ScenarioObject::memberPath(std::string_view key) const {
    return path_ + "." + std::string(key);
}

void ScenarioObject::fail(ScenarioErrorCode code, std::string_view key, std::string detail) const {
    throw ScenarioError(code, memberPath(key), std::move(detail));
}

const nlohmann::json& ScenarioObject::member(std::string_view key) const {
    const auto found = value_.find(key);
    if (found == value_.end()) {
        // fail is [[noreturn]], so the dereference below is never reached for an absent key.
        fail(ScenarioErrorCode::missingMember, key, "missing");
    }
    return *found;
}

const nlohmann::json* ScenarioObject::raw(std::string_view key) const {
    const auto found = value_.find(key);
    return found == value_.end() ? nullptr : &*found;
}

std::string ScenarioObject::string(std::string_view key) const {
    const auto& value = member(key);
    if (!value.is_string()) {
        fail(ScenarioErrorCode::wrongType, key, "must be a string, not " + std::string(jsonTypeName(value)));
    }
    return value.get<std::string>();
}

std::optional<std::string> ScenarioObject::optionalString(std::string_view key) const {
    // Only absence yields nullopt; a present member of the wrong type still throws.
    return has(key) ? std::optional(string(key)) : std::nullopt;
}

std::int64_t ScenarioObject::integer(std::string_view key, std::int64_t minimum, std::int64_t maximum) const {
    const auto& value = member(key);
    if (!value.is_number_integer()) {
        fail(ScenarioErrorCode::wrongType, key, "must be an integer, not " + std::string(jsonTypeName(value)));
    }
    // nlohmann keeps large positive integers as unsigned, and get<int64_t> would wrap them, e.g.
    // 18446744073709551615 becomes -1 and would pass a range of [-1, 10], so they are checked
    // before conversion.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(maximum)) {
        fail(ScenarioErrorCode::badValue, key,
             "must be from " + std::to_string(minimum) + " to " + std::to_string(maximum));
    }
    const auto number = value.get<std::int64_t>();
    if (number < minimum || number > maximum) {
        fail(ScenarioErrorCode::badValue, key,
             "must be from " + std::to_string(minimum) + " to " + std::to_string(maximum));
    }
    return number;
}

std::optional<std::int64_t> ScenarioObject::optionalInteger(std::string_view key, std::int64_t minimum,
                                                            std::int64_t maximum) const {
    return has(key) ? std::optional(integer(key, minimum, maximum)) : std::nullopt;
}

std::optional<double> ScenarioObject::optionalNumber(std::string_view key, double minimum, double maximum) const {
    if (!has(key)) {
        return std::nullopt;
    }
    const auto& value = member(key);
    if (!value.is_number()) {
        fail(ScenarioErrorCode::wrongType, key, "must be a number, not " + std::string(jsonTypeName(value)));
    }
    // Integers pass is_number and are converted; the bounds are inclusive and print through
    // to_string with six decimals, e.g. "0.000000".
    const auto number = value.get<double>();
    if (!(number >= minimum && number <= maximum)) {
        fail(ScenarioErrorCode::badValue, key,
             "must be from " + std::to_string(minimum) + " to " + std::to_string(maximum));
    }
    return number;
}

std::optional<bool> ScenarioObject::optionalBoolean(std::string_view key) const {
    if (!has(key)) {
        return std::nullopt;
    }
    const auto& value = member(key);
    if (!value.is_boolean()) {
        fail(ScenarioErrorCode::wrongType, key, "must be true or false, not " + std::string(jsonTypeName(value)));
    }
    return value.get<bool>();
}

ScenarioObject ScenarioObject::object(std::string_view key, std::initializer_list<std::string_view> known) const {
    return ScenarioObject(member(key), memberPath(key), known);
}

ScenarioObject ScenarioObject::object(std::string_view key, std::span<const std::string_view> known) const {
    return ScenarioObject(member(key), memberPath(key), known);
}

const nlohmann::json::array_t& ScenarioObject::array(std::string_view key, bool required) const {
    // A function-local static lets an absent optional array be returned by reference; with
    // required set, an absent key throws missingMember through member().
    static const nlohmann::json::array_t kNone;
    if (!required && !has(key)) {
        return kNone;
    }
    const auto& value = member(key);
    if (!value.is_array()) {
        fail(ScenarioErrorCode::wrongType, key, "must be an array, not " + std::string(jsonTypeName(value)));
    }
    return value.get_ref<const nlohmann::json::array_t&>();
}

} // namespace orvane::tools
