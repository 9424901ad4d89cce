/*
 * Implements the text readers used by the loopback servers: splitting a header block into lines,
 * reading one header field and a Content-Length, parsing query items with percent-decoding, and
 * comparing secrets in time set by length only. Each reader answers none instead of guessing when
 * its input falls outside the accepted form.
 */
#include "orvane/account/LoopbackHttpText.h"

#include "orvane/foundation/TextChecks.h"

#include <limits>

namespace orvane {
namespace {

std::string_view loopbackTrimmedValue(std::string_view text) {
    // Only spaces and tabs are trimmed; any other whitespace stays in the value.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

int loopbackHexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// A '+' stays '+' and is not turned into a space; "a%20b" gives "a b".
std::optional<std::string> loopbackPercentDecoded(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded.push_back(text[i]);
            continue;
        }
        // An escape needs two characters after '%', so "%4" at the end of the text gives none.
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        const int high = loopbackHexValue(text[i + 1]);
        const int low = loopbackHexValue(text[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        decoded.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    // Validity is judged on the whole decoded text, so a multi-byte character written as several
    // escapes is checked as one character.
    if (!isValidUtf8(decoded)) {
        return std::nullopt;
    }
    return decoded;
}

} // namespace

std::vector<std::string_view> loopbackHeaderLines(std::string_view header) {
    std::vector<std::string_view> lines;
    // Always yields at least one line: "A\r\nB" gives ["A", "B"], text without CR LF gives itself,
    // and a trailing CR LF adds an empty last line.
    while (true) {
        const auto end = header.find("\r\n");
        lines.push_back(header.substr(0, end));
        if (end == std::string_view::npos) {
            return lines;
        }
        header.remove_prefix(end + 2);
    }
}

std::optional<LoopbackHeaderField> loopbackHeaderField(std::string_view line) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    LoopbackHeaderField field{std::string(line.substr(0, colon)),
                              std::string(loopbackTrimmedValue(line.substr(colon + 1)))};
    for (char& c : field.name) {
        // Only ASCII letters are lower-cased, so names compare exactly against lower-case
        // literals.
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return field;
}

std::optional<std::size_t> loopbackContentLength(std::string_view text) {
    bool negative = false;
    // A leading sign is allowed; "-0" reads as 0, and any other negative value is refused below.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::size_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::size_t>(c - '0');
        // Checked before multiplying, so value * 10 + digit never exceeds the maximum and the loop
        // never wraps.
        if (value > (std::numeric_limits<std::size_t>::max() - digit) / 10) {
            return std::nullopt; // does not fit
        }
        value = value * 10 + digit;
    }
    if (negative && value != 0) {
        return std::nullopt;
    }
    return value;
}

std::optional<LoopbackQueryItems> loopbackQueryItems(std::string_view query) {
    LoopbackQueryItems items;
    if (query.empty()) {
        return items;
    }
    while (true) {
        const auto amp = query.find('&');
        const std::string_view item = query.substr(0, amp);
        const auto equals = item.find('=');
        auto name = loopbackPercentDecoded(item.substr(0, equals));
        if (!name) {
            return std::nullopt;
        }
        std::optional<std::string> value;
        if (equals != std::string_view::npos) {
            value = loopbackPercentDecoded(item.substr(equals + 1));
            if (!value) {
                return std::nullopt;
            }
        }
        // "a&b=" gives a with no value and b with an empty value; a trailing "&" adds one more
        // item with an empty name and no value.
        items.emplace_back(std::move(*name), std::move(value));
        if (amp == std::string_view::npos) {
            return items;
        }
        query.remove_prefix(amp + 1);
    }
}

bool loopbackSecretsEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    // Differences are OR-ed over every byte with no early exit, so the time depends only on the
    // length.
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

} // namespace orvane
