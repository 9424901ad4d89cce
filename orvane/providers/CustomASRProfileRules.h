#pragma once

#include "orvane/providers/CustomASRConfiguration.h"

#include <nlohmann/json_fwd.hpp>

#include <initializer_list>
#include <string>
#include <string_view>

namespace orvane {

// The checks shared by the profile parser and the older-form conversion. Each throws CustomASRConfigurationError.
class CustomASRProfileRules {
public:
    static constexpr std::size_t kMaximumFields = 32;
    static constexpr std::size_t kMaximumNameLength = 64;
    static constexpr std::size_t kMaximumValueBytes = 8192;
    static constexpr std::size_t kMaximumObjectBytes = 16384;

    // A JSON object of at most 32 members with field-name names and value texts; `section` names it in the refusal.
    static CustomASRFieldMap fieldObject(const nlohmann::json& value, std::string_view section);
    // A string unchanged, null "null", booleans, numbers in decimal, arrays and objects as compact sorted JSON.
    static std::string valueText(const nlohmann::json& value);
    // Only the four templates, with balanced braces.
    static void checkTemplates(std::string_view value);
    // Refuses the member names of `object` outside `allowed`, listed sorted.
    static void rejectUnknownKeys(const nlohmann::json& object, std::initializer_list<std::string_view> allowed,
                                  std::string_view section);
    // 1 to 64 of a-z, A-Z, 0-9, "_", ".", "-".
    static bool isFieldName(std::string_view name);
    static bool hasLineBreak(std::string_view text);
};

} // namespace orvane
