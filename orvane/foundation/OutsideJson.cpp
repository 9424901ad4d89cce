#include "orvane/foundation/OutsideJson.h"

#include "orvane/foundation/TextChecks.h"

#include <nlohmann/json.hpp>

#include <new>

namespace orvane {
namespace {

// The deepest nesting of arrays and objects, brackets inside strings not counted. Stops counting once past `limit`,
// so the answer is exact up to limit + 1. The library's own parser is not recursive, but destruction, comparison and
// writing of a document are, so depth is bounded before a document exists.
std::size_t nestingDepth(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            if (++depth > deepest) {
                deepest = depth;
                if (deepest > limit) {
                    return deepest;
                }
            }
            break;
        case ']':
        case '}':
            if (depth > 0) {
                --depth;
            }
            break;
        default:
            break;
        }
    }
    return deepest;
}

std::string byteCount(std::size_t bytes) {
    return std::to_string(bytes) + " bytes";
}

} // namespace

std::string_view outsideJsonErrorCodeName(OutsideJsonErrorCode code) {
    switch (code) {
    case OutsideJsonErrorCode::tooLarge:
        return "tooLarge";
    case OutsideJsonErrorCode::invalidUtf8:
        return "invalidUtf8";
    case OutsideJsonErrorCode::tooDeep:
        return "tooDeep";
    case OutsideJsonErrorCode::malformed:
        return "malformed";
    case OutsideJsonErrorCode::numberOutOfRange:
        return "numberOutOfRange";
    }
    return "unknown";
}

OutsideJsonError::OutsideJsonError(Code code, std::string detail)
    : CodedError(code, std::string(outsideJsonErrorCodeName(code)) + ": " + detail), detail_(std::move(detail)) {}

std::expected<nlohmann::json, OutsideJsonError> parseOutsideJson(std::string_view text, OutsideJsonLimits limits) {
    using Code = OutsideJsonErrorCode;
    if (text.size() > limits.maxBytes) {
        return std::unexpected(OutsideJsonError(Code::tooLarge, "the text has " + byteCount(text.size()) +
                                                                    ", at most " + byteCount(limits.maxBytes)));
    }
    if (!isValidUtf8(text)) {
        return std::unexpected(OutsideJsonError(Code::invalidUtf8, "the text is not valid UTF-8"));
    }
    // The library reads a NUL byte as the end of its input, which would accept whatever follows it; JSON text never
    // holds one (inside a string it must be escaped).
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
        return std::unexpected(
            OutsideJsonError(Code::malformed, "the text holds a NUL byte at offset " + std::to_string(nul)));
    }
    if (nestingDepth(text, limits.maxDepth) > limits.maxDepth) {
        return std::unexpected(OutsideJsonError(Code::tooDeep, "arrays and objects nest deeper than " +
                                                                   std::to_string(limits.maxDepth) + " levels"));
    }
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::out_of_range& error) {
        return std::unexpected(OutsideJsonError(Code::numberOutOfRange, error.what()));
    } catch (const nlohmann::json::exception& error) {
        return std::unexpected(OutsideJsonError(Code::malformed, error.what()));
    } catch (const std::bad_alloc&) {
        return std::unexpected(OutsideJsonError(Code::tooLarge, "the document does not fit in memory"));
    }
}

} // namespace orvane
