#pragma once

#include "orvane/providers/CustomASRConfiguration.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// Dotted paths into one JSON value of an endpoint's answer ("results.0.text"): pieces between dots, empty pieces
// dropped; an object member is tried first, then an array index (optional sign and digits; "-0" is 0). The empty
// path is the whole value.
class CustomASRAnswerPath {
public:
    // The value the path reaches, or null when it reaches nothing. The pointer refers into `root`.
    static const nlohmann::json* find(const nlohmann::json& root, std::string_view path);
    // A string as it is, null "null", booleans, numbers in decimal; none for objects and arrays.
    static std::optional<std::string> text(const nlohmann::json& value);
    // The text the path finds, if any.
    static std::optional<std::string> textAt(const nlohmann::json& root, std::string_view path);
    // Every entry's path finds a text equal to the entry's value.
    static bool matches(const nlohmann::json& root, const CustomASRFieldMap& conditions);
    // The non-empty texts the paths find, joined by ": ", or a fixed sentence when there are none.
    static std::string errorMessage(const nlohmann::json& root, const std::vector<std::string>& paths);
};

} // namespace orvane
