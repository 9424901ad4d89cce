/*
 * Turns an nlohmann::ordered_json value into exact JSON text. A per-call Emitter walks the value
 * recursively and appends straight into the caller's string, keeping only the first error it
 * meets. The public JsonWriter calls wrap it and cut the string back to its starting length on
 * failure, so no partial text remains. Strings are checked as UTF-8 and escaped by hand. Doubles
 * go through formatDouble, which rebuilds plain decimals from the shortest scientific digits.
 */
#include "orvane/foundation/JsonWriter.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace orvane {
namespace {

// Together with kPlainLowerBound it sets the range formatDouble prints as plain decimal;
// magnitudes below 1e-4, or at or above 2^53, keep exponent form.
constexpr double kPlainUpperBound = 9007199254740992.0; // 2^53: above it whole numbers lose digits
constexpr double kPlainLowerBound = 1e-4;

// Length of the well-formed UTF-8 sequence starting at `i`, or 0 when it is malformed (overlong, surrogate, beyond
// U+10FFFF, truncated).
std::size_t utf8SequenceLength(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    // Every byte below 0x80 is a one-byte sequence, including the quotes, backslashes, slashes and
    // control characters that the caller then escapes.
    if (b0 < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    // The bounds apply to the second byte only and narrow it where needed: they rule out overlong
    // forms (E0, F0), UTF-16 surrogates (ED) and code points above U+10FFFF (F4).
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    // Lead bytes C0 and C1 are left out because they could only start overlong two-byte forms;
    // stray continuation bytes 80–BF and F5–FF fall to the final else.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        // For example, E0 80 80 would encode U+0000 in three bytes; its second byte 0x80 is below
        // 0xA0, so the sequence is rejected.
        if (b0 == 0xE0) {
            lo = 0xA0;
        } else if (b0 == 0xED) {
            hi = 0x9F;
        }
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        if (b0 == 0xF0) {
            lo = 0x90;
        } else if (b0 == 0xF4) {
            hi = 0x8F;
        }
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is malformed.
    if (i + length > s.size()) {
        return 0;
    }
    const unsigned char b1 = byte(i + 1);
    if (b1 < lo || b1 > hi) {
        return 0;
    }
    // The remaining bytes need only be continuation bytes of the form 10xxxxxx.
    for (std::size_t k = 2; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return 0;
        }
    }
    return length;
}

class Emitter {
public:
    Emitter(const JsonWriterOptions& options, std::string& out) : options_(options), out_(out) {}

    // `depth` is the nesting level and serves only for pretty-print indentation; each container
    // passes depth + 1 to its members.
    bool value(const nlohmann::ordered_json& v, int depth) {
        using Type = nlohmann::ordered_json::value_t;
        switch (v.type()) {
        case Type::null:
            out_ += "null";
            return true;
        case Type::boolean:
            out_ += v.get<bool>() ? "true" : "false";
            return true;
        // Integers are formatted from their stored type, so signed and unsigned 64-bit values
        // print exactly and never go through double.
        case Type::number_integer:
            appendInteger(v.get<std::int64_t>());
            return true;
        case Type::number_unsigned:
            appendInteger(v.get<std::uint64_t>());
            return true;
        case Type::number_float:
            return number(v.get<double>());
        case Type::string:
            return string(v.get_ref<const std::string&>());
        case Type::array:
            return array(v, depth);
        case Type::object:
            return object(v, depth);
        case Type::binary:
        case Type::discarded:
            break;
        }
        fail(JsonWriteErrorCode::unsupportedValue, "binary or discarded value has no JSON text");
        return false;
    }

    bool string(std::string_view text) {
        out_ += '"';
        std::size_t i = 0;
        while (i < text.size()) {
            // A run of ASCII that needs no escape goes in one append: most of a document's text is such runs.
            std::size_t run = i;
            while (run < text.size() && isPlainAscii(text[run])) {
                ++run;
            }
            if (run > i) {
                out_.append(text.substr(i, run - i));
                i = run;
                continue;
            }
            // Reached at a byte that is a control character, quote, backslash, slash or non-ASCII
            // lead byte; once validated, a multi-byte sequence is copied without escaping.
            const std::size_t length = utf8SequenceLength(text, i);
            if (length == 0) {
                fail(JsonWriteErrorCode::invalidUtf8, "string is not well-formed UTF-8");
                return false;
            }
            if (length == 1) {
                escapeAscii(text[i]);
            } else {
                out_.append(text.substr(i, length));
            }
            i += length;
        }
        out_ += '"';
        return true;
    }

    // Set only after a call has returned false; the JsonWriter wrappers dereference it only then.
    std::optional<JsonWriteError>& error() { return error_; }

private:
    template <class Int>
    void appendInteger(Int n) {
        // 24 characters hold any 64-bit integer: at most 20 digits plus a sign.
        std::array<char, 24> buffer{};
        const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), n);
        out_.append(buffer.data(), result.ptr);
    }

    bool number(double d) {
        if (!std::isfinite(d)) {
            fail(JsonWriteErrorCode::nonFiniteNumber, "non-finite number has no JSON text");
            return false;
        }
        out_ += JsonWriter::formatDouble(d);
        return true;
    }

    bool isPlainAscii(char c) const {
        const auto byte = static_cast<unsigned char>(c);
        // The slash is kept out of plain runs so that escapeAscii can apply the escapeSlashes
        // option to it.
        return byte >= 0x20 && byte < 0x80 && c != '"' && c != '\\' && c != '/';
    }

    void escapeAscii(char c) {
        switch (c) {
        case '"':
            out_ += "\\\"";
            return;
        case '\\':
            out_ += "\\\\";
            return;
        case '/':
            out_ += options_.escapeSlashes ? "\\/" : "/";
            return;
        case '\b':
            out_ += "\\b";
            return;
        case '\f':
            out_ += "\\f";
            return;
        case '\n':
            out_ += "\\n";
            return;
        case '\r':
            out_ += "\\r";
            return;
        case '\t':
            out_ += "\\t";
            return;
        default:
            break;
        }
        if (static_cast<unsigned char>(c) < 0x20) {
            static constexpr char kHex[] = "0123456789abcdef";
            const auto u = static_cast<unsigned char>(c);
            out_ += "\\u00";
            out_ += kHex[u >> 4];
            out_ += kHex[u & 0xF];
            return;
        }
        out_ += c;
    }

    void newline(int depth) {
        if (!options_.prettyPrinted) {
            return;
        }
        out_ += '\n';
        // Two spaces per nesting level.
        out_.append(static_cast<std::size_t>(depth) * 2, ' ');
    }

    bool array(const nlohmann::ordered_json& v, int depth) {
        // Empty arrays and objects print as "[]" and "{}" with no line break, even when pretty
        // printed.
        if (v.empty()) {
            out_ += "[]";
            return true;
        }
        out_ += '[';
        bool first = true;
        for (const auto& element : v) {
            if (!first) {
                out_ += ',';
            }
            first = false;
            newline(depth + 1);
            if (!value(element, depth + 1)) {
                return false;
            }
        }
        // When pretty printed, the closing bracket goes on its own line at the parent's
        // indentation.
        newline(depth);
        out_ += ']';
        return true;
    }

    bool object(const nlohmann::ordered_json& v, int depth) {
        if (v.empty()) {
            out_ += "{}";
            return true;
        }
        // Gathers pointers to the members so that sorting moves pointers, not JSON values; they
        // stay valid because `v` is const and is not changed during the call.
        std::vector<std::pair<const std::string*, const nlohmann::ordered_json*>> members;
        members.reserve(v.size());
        for (auto it = v.begin(); it != v.end(); ++it) {
            members.emplace_back(&it.key(), &it.value());
        }
        if (options_.keyOrder == JsonKeyOrder::sorted) {
            // Byte order of UTF-8 is code point order, which is what readers of sorted documents expect.
            std::stable_sort(members.begin(), members.end(),
                             [](const auto& a, const auto& b) { return *a.first < *b.first; });
        }
        out_ += '{';
        bool first = true;
        for (const auto& [key, member] : members) {
            if (!first) {
                out_ += ',';
            }
            first = false;
            newline(depth + 1);
            if (!string(*key)) {
                return false;
            }
            // The pretty layout puts spaces around the colon; the compact layout puts none.
            out_ += options_.prettyPrinted ? " : " : ":";
            if (!value(*member, depth + 1)) {
                return false;
            }
        }
        newline(depth);
        out_ += '}';
        return true;
    }

    void fail(JsonWriteErrorCode code, std::string message) {
        // Only the first failure is kept; nested calls return false up the stack without
        // overwriting it.
        if (!error_) {
            error_.emplace(code, std::move(message));
        }
    }

    const JsonWriterOptions& options_;
    std::string& out_;
    std::optional<JsonWriteError> error_;
};

} // namespace

std::expected<std::string, JsonWriteError> JsonWriter::write(const nlohmann::ordered_json& value) const {
    std::string out;
    if (auto appended = append(out, value); !appended) {
        return std::unexpected(std::move(appended.error()));
    }
    return out;
}

std::expected<std::string, JsonWriteError> JsonWriter::quote(std::string_view text) const {
    std::string out;
    if (auto appended = appendQuoted(out, text); !appended) {
        return std::unexpected(std::move(appended.error()));
    }
    return out;
}

std::expected<void, JsonWriteError> JsonWriter::append(std::string& out, const nlohmann::ordered_json& value) const {
    const std::size_t start = out.size();
    Emitter emitter(options_, out);
    if (!emitter.value(value, 0)) {
        // Because the Emitter writes straight into `out`, a failure deep in the tree has already
        // appended text; resizing back to `start` removes it.
        out.resize(start);
        return std::unexpected(std::move(*emitter.error()));
    }
    return {};
}

std::expected<void, JsonWriteError> JsonWriter::appendQuoted(std::string& out, std::string_view text) const {
    const std::size_t start = out.size();
    Emitter emitter(options_, out);
    if (!emitter.string(text)) {
        out.resize(start);
        return std::unexpected(std::move(*emitter.error()));
    }
    return {};
}

std::string JsonWriter::formatDouble(double value) {
    // Zero is handled on its own so that -0.0 keeps its sign and does not take the scientific
    // path, which would give "0e+00".
    if (value == 0.0) {
        return std::signbit(value) ? "-0" : "0";
    }
    // Shortest round-trip digits in exponent form, e.g. "1.2345e+02", then laid out as the range asks.
    std::array<char, 40> buffer{};
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
    const std::string_view scientific(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
    const double magnitude = std::fabs(value);
    // Outside [1e-4, 2^53) the scientific text is returned as it is; 1.5e20, for example, stays
    // "1.5e+20".
    if (magnitude < kPlainLowerBound || magnitude >= kPlainUpperBound) {
        return std::string(scientific);
    }

    // The sign and the decimal point are stripped, leaving only the significant digits; the sign
    // is put back in front of the result.
    const bool negative = scientific.front() == '-';
    const std::size_t ePos = scientific.find('e');
    std::string digits;
    for (char c : scientific.substr(negative ? 1 : 0, ePos - (negative ? 1 : 0))) {
        if (c != '.') {
            digits += c;
        }
    }
    int exponent = 0;
    const std::string_view exponentText = scientific.substr(ePos + 1);
    // The exponent's leading "+" is skipped because from_chars for int does not accept it; a "-"
    // parses as a negative exponent.
    std::from_chars(exponentText.data() + (exponentText.front() == '+' ? 1 : 0),
                    exponentText.data() + exponentText.size(), exponent);

    // The decimal point goes after digit number exponent + 1.
    std::string out = negative ? "-" : "";
    const int pointAfter = exponent + 1;
    // 0.00015 is "1.5e-04": digits "15", pointAfter -3, so the result is "0." then "000" then
    // "15", giving "0.00015".
    if (pointAfter <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-pointAfter), '0');
        out += digits;
    } else if (static_cast<std::size_t>(pointAfter) >= digits.size()) {
        out += digits;
        out.append(static_cast<std::size_t>(pointAfter) - digits.size(), '0');
    } else {
        out += digits.substr(0, static_cast<std::size_t>(pointAfter));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(pointAfter));
    }
    return out;
}

} // namespace orvane
