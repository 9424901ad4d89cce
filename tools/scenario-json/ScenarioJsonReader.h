#pragma once

#include "concurrency/Error.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::tools {

enum class ScenarioErrorCode {
    unreadable,    // the file cannot be read
    notJson,       // the text is not one JSON document
    unknownMember, // a key the format does not have
    wrongType,     // a value of another JSON type than the member's
    missingMember, // a required member is absent
    badValue,      // the right type, but outside what the member allows
};

std::string_view scenarioErrorCodeName(ScenarioErrorCode code);

// A scenario that cannot be played, with the JSON path of the value at fault ("$.relay.faults[0].status").
class ScenarioError : public CodedError<ScenarioErrorCode> {
public:
    ScenarioError(ScenarioErrorCode code, std::string path, std::string detail);

    const std::string& path() const noexcept { return path_; }

private:
    std::string path_;
};

// Parses a scenario document (read as text from outside: bounded, UTF-8 checked). Throws ScenarioError.
nlohmann::json parseScenarioDocument(std::string_view text);
// Reads and parses a scenario file. Throws ScenarioError.
nlohmann::json loadScenarioDocument(const std::string& path);

// One JSON object of a scenario, read member by member. The constructor refuses keys outside `known`; every accessor
// checks the member's type and throws ScenarioError naming the member's path.
class ScenarioObject {
public:
    ScenarioObject(const nlohmann::json& value, std::string path, std::initializer_list<std::string_view> known);
    ScenarioObject(const nlohmann::json& value, std::string path, std::span<const std::string_view> known);

    const std::string& path() const { return path_; }
    bool has(std::string_view key) const;
    std::string memberPath(std::string_view key) const;

    std::string string(std::string_view key) const;
    std::optional<std::string> optionalString(std::string_view key) const;
    // An integer within [minimum, maximum].
    std::int64_t integer(std::string_view key, std::int64_t minimum, std::int64_t maximum) const;
    std::optional<std::int64_t> optionalInteger(std::string_view key, std::int64_t minimum, std::int64_t maximum) const;
    // A number within [minimum, maximum].
    std::optional<double> optionalNumber(std::string_view key, double minimum, double maximum) const;
    std::optional<bool> optionalBoolean(std::string_view key) const;
    ScenarioObject object(std::string_view key, std::initializer_list<std::string_view> known) const;
    ScenarioObject object(std::string_view key, std::span<const std::string_view> known) const;
    // The member's array (empty when absent and not `required`).
    const nlohmann::json::array_t& array(std::string_view key, bool required) const;
    // The member's raw value, or null when absent.
    const nlohmann::json* raw(std::string_view key) const;

    [[noreturn]] void fail(ScenarioErrorCode code, std::string_view key, std::string detail) const;

private:
    const nlohmann::json& member(std::string_view key) const;

    const nlohmann::json& value_;
    std::string path_;
};

// "$.items[2]".
std::string scenarioItemPath(const std::string& arrayPath, std::size_t index);

} // namespace orvane::tools
