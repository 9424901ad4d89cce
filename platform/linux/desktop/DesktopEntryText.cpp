/*
 * Reads and writes desktop-entry text. It escapes strings in both directions, checks for printable
 * UTF-8, quotes one Exec argument, recovers the program from an Exec value, and parses the main
 * group into a key map. execArgument builds on isPrintableUtf8 and escapeString, and mainGroup
 * builds on trimmed and unescapeString, so text the first pair writes reads back through the
 * second. None of the functions keeps state.
 */
#include "platform/linux/desktop/DesktopEntryText.h"

#include <cstdint>

namespace orvane::platform::linux_host::DesktopEntryText {
namespace {

constexpr std::string_view kMainGroup = "[Desktop Entry]";
// Characters that make an Exec argument need quotes.
constexpr std::string_view kExecReserved = " \t\n\"'\\><~|&;$*?#`()";
// What separates the arguments of an Exec value.
constexpr std::string_view kExecSeparators = " \t\n";
// Characters that must be escaped inside a quoted Exec argument.
constexpr std::string_view kExecQuotedEscapes = "\"`$\\";

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    // A trailing '\r' is dropped too, so CRLF lines read alike. A line of only "\r" finds first at
    // 0 and last at npos, and npos + 1 wraps the length to 0, giving an empty view.
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

} // namespace

std::string escapeString(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case ' ':
            // Only a leading space needs "\s", because mainGroup trims a value before unescaping
            // it and would otherwise drop that space.
            out += i == 0 ? "\\s" : " ";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string unescapeString(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        switch (value[++i]) {
        case 's':
            out += ' ';
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case '\\':
            out += '\\';
            break;
        // An unknown escape keeps both characters, so "\;" stays "\;". A lone trailing backslash
        // is kept too.
        default:
            out += '\\';
            out += value[i];
        }
    }
    return out;
}

bool isPrintableUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        // C0 controls, tab and newline among them, and DEL are refused.
        if (lead < 0x20 || lead == 0x7f)
            return false;
        std::size_t length = 1;
        std::uint32_t point = lead;
        if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            point = lead & 0x07;
        } else if (lead >= 0xe0) {
            length = 3;
            point = lead & 0x0f;
        } else if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
            point = lead & 0x1f;
        } else if (lead >= 0x80) {
            return false;
        }
        if (i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<std::uint8_t>(text[i + k]);
            if ((next & 0xc0) != 0x80)
                return false;
            point = (point << 6) | (next & 0x3f);
        }
        // Example: C2 85 decodes to 0x85, a C1 control, and is refused. C3 A9 decodes to 0xE9 and
        // passes. Surrogates and values above 0x10FFFF are refused as well.
        const bool overlong = (length == 3 && point < 0x800) || (length == 4 && point < 0x10000);
        if (overlong || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff) || (point >= 0x80 && point < 0xa0))
            return false;
        i += length;
    }
    return true;
}

std::expected<std::string, std::string> execArgument(std::string_view argument) {
    if (!isPrintableUtf8(argument))
        return std::unexpected("the text is not UTF-8 or holds control characters");
    // An empty argument needs quotes to stay an argument at all.
    const bool quote = argument.empty() || argument.find_first_of(kExecReserved) != std::string_view::npos;
    std::string exec = quote ? "\"" : "";
    for (const char c : argument) {
        if (quote && kExecQuotedEscapes.find(c) != std::string_view::npos)
            exec += '\\';
        exec += c;
        // '%' is doubled inside or outside quotes so that it is not read as a field code.
        if (c == '%')
            exec += '%';
    }
    if (quote)
        exec += '"';
    // The string-level escape runs last and doubles every backslash added above. Controls were
    // already refused and a space only occurs inside quotes, so backslashes are all it changes.
    // Example: /x$y is quoted as "/x\$y", then that backslash is doubled.
    return escapeString(exec);
}

// Expects the value after string unescaping, as mainGroup returns it. "%%" is left as written.
std::optional<std::string> execProgram(std::string_view exec) {
    const auto start = exec.find_first_not_of(kExecSeparators);
    if (start == std::string_view::npos)
        return std::nullopt;
    std::string program;
    char quote = 0;
    for (std::size_t i = start; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quote == '\'') {
            if (c == '\'')
                quote = 0;
            else
                program += c;
        } else if (quote == '"') {
            if (c == '"') {
                quote = 0;
            } else if (c == '\\' && i + 1 < exec.size() &&
                       kExecQuotedEscapes.find(exec[i + 1]) != std::string_view::npos) {
                // Inside double quotes, only the four escapable characters drop their backslash.
                // Any other backslash stays literal.
                program += exec[++i];
            } else {
                program += c;
            }
        } else if (kExecSeparators.find(c) != std::string_view::npos) {
            break;
        } else if (c == '"' || c == '\'') {
            // Quotes open and close mid-word, so a"b c"d yields "ab cd".
            quote = c;
        } else if (c == '\\') {
            // A trailing unquoted backslash means no program, as an unclosed quote does below.
            if (++i == exec.size())
                return std::nullopt;
            program += exec[i];
        } else {
            program += c;
        }
    }
    if (quote != 0)
        return std::nullopt;
    return program;
}

std::optional<std::map<std::string, std::string>> mainGroup(std::string_view text) {
    std::optional<std::map<std::string, std::string>> keys;
    bool inMain = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            // Only the first [Desktop Entry] group is read. A repeated header finds keys already
            // set and leaves inMain false, and any other group turns reading off. Keys before any
            // header are ignored.
            inMain = line == kMainGroup && !keys;
            if (inMain)
                keys.emplace();
            continue;
        }
        const auto equals = line.find('=');
        if (!inMain || equals == std::string_view::npos)
            continue;
        const std::string_view key = trimmed(line.substr(0, equals));
        // A key containing '[' is a localized variant and is skipped.
        if (key.empty() || key.find('[') != std::string_view::npos)
            continue;
        // A key given twice takes its last value, as GLib reads it.
        keys->insert_or_assign(std::string(key), unescapeString(trimmed(line.substr(equals + 1))));
    }
    // None when no main-group header appears; an empty map when that group holds no keys.
    return keys;
}

std::optional<bool> booleanValue(std::string_view value) {
    // Only exact lowercase "true" and "false" count. Anything else, such as "True" or "1", gives
    // none, which callers' comparisons treat as neither.
    if (value == "true")
        return true;
    if (value == "false")
        return false;
    return std::nullopt;
}

} // namespace orvane::platform::linux_host::DesktopEntryText
