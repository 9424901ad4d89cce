/*
 * Resolves dotted paths against a parsed JSON answer and renders the scalar found there as text.
 * find walks the path one piece at a time, trying an object member before an array index. text
 * turns the reached value into a string. textAt, matches and errorMessage build on both, so a
 * missing path and an object or array at the path both read as no text.
 */
#include "orvane/providers/CustomASRAnswerPath.h"

#include "orvane/foundation/JsonWriter.h"

#include <charconv>
#include <nlohmann/json.hpp>

namespace orvane {
namespace {

// An optional sign, then decimal digits only, within the signed 64-bit range.
std::optional<std::int64_t> arrayIndexOf(std::string_view piece) {
    std::string_view digits = piece;
    bool negative = false;
    // The sign is stripped before the digit check so that "+5" and "-5" pass; only "-" is put
    // back, since from_chars takes no leading "+".
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    std::string text = (negative ? "-" : "") + std::string(digits);
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Values beyond the int64 range fail here, so a twenty-digit piece is no index.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

const nlohmann::json* CustomASRAnswerPath::find(const nlohmann::json& root, std::string_view path) {
    const nlohmann::json* current = &root;
    std::size_t start = 0;
    // The loop runs one step past the last piece: start becomes size + 1 once no dot remains,
    // which also lets an empty path end at root itself.
    while (start <= path.size()) {
        auto dot = path.find('.', start);
        auto piece = path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        start = dot == std::string_view::npos ? path.size() + 1 : dot + 1;
        if (piece.empty())
            continue;
        if (current->is_object()) {
            if (auto member = current->find(piece); member != current->end()) {
                current = &*member;
                continue;
            }
        }
        // Only arrays take an index; a scalar, or an object lacking the member, ends the walk with
        // null, and a piece such as "-1" is rejected by the range check.
        auto index = current->is_array() ? arrayIndexOf(piece) : std::nullopt;
        if (!index || *index < 0 || static_cast<std::uint64_t>(*index) >= current->size())
            return nullptr;
        current = &(*current)[static_cast<std::size_t>(*index)];
    }
    return current;
}

std::optional<std::string> CustomASRAnswerPath::text(const nlohmann::json& value) {
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_null())
        return "null";
    if (value.is_boolean())
        return value.get<bool>() ? "true" : "false";
    // Unsigned is tested before integer because the library also reports unsigned numbers as
    // integers; this keeps values above the int64 maximum exact.
    if (value.is_number_unsigned())
        return std::to_string(value.get<std::uint64_t>());
    if (value.is_number_integer())
        return std::to_string(value.get<std::int64_t>());
    if (value.is_number_float())
        return JsonWriter::formatDouble(value.get<double>());
    return std::nullopt;
}

std::optional<std::string> CustomASRAnswerPath::textAt(const nlohmann::json& root, std::string_view path) {
    const auto* found = find(root, path);
    return found ? text(*found) : std::nullopt;
}

bool CustomASRAnswerPath::matches(const nlohmann::json& root, const CustomASRFieldMap& conditions) {
    for (const auto& [path, expected] : conditions) {
        // A path that finds nothing compares unequal, so a missing field fails the condition; an
        // empty map matches any value.
        if (textAt(root, path) != expected)
            return false;
    }
    return true;
}

std::string CustomASRAnswerPath::errorMessage(const nlohmann::json& root, const std::vector<std::string>& paths) {
    std::string message;
    for (const auto& path : paths) {
        auto found = textAt(root, path);
        // Empty texts are skipped too, so no stray ": " appears in the joined message.
        if (!found || found->empty())
            continue;
        message += (message.empty() ? "" : ": ") + *found;
    }
    return message.empty() ? "Custom ASR returned an error event." : message;
}

} // namespace orvane
