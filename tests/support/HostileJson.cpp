/*
 * Derives hostile JSON texts from one well-formed document by plain text edits: it finds number
 * literals outside strings, splices replacements over them, appends stray bytes, inserts bad bytes
 * into the first string and wraps text in deep brackets. Each variant goes to visit with a name
 * that identifies it. The huge array is built once in a function-local static and shared by every
 * later call.
 */
#include "tests/support/HostileJson.h"

#include <utility>
#include <vector>

namespace orvane::testsupport {
namespace {

// Used both for the nesting put in a number's place and for wrapping the whole document.
constexpr std::size_t kDeepNesting = 100'000;

// Offsets and lengths of the number literals outside strings.
std::vector<std::pair<std::size_t, std::size_t>> numberSpans(std::string_view text) {
    // Tracks whether it is inside a string, with backslash escapes, so digits in text such as "x3"
    // are not taken for numbers. A number starts at '-' or a digit and runs over the characters
    // 0-9 + - . e E; in {"a":-12.5,"b":"x3"} the only span is offset 5, length 5.
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    bool inString = false;
    bool escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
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
        if (c == '"') {
            inString = true;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            const std::size_t end = text.find_first_not_of("0123456789+-.eE", i);
            const std::size_t stop = end == std::string_view::npos ? text.size() : end;
            spans.emplace_back(i, stop - i);
            // The loop's ++i then resumes at the first character after the number.
            i = stop - 1;
        }
    }
    return spans;
}

std::string replaced(std::string_view text, std::pair<std::size_t, std::size_t> span, std::string_view with) {
    std::string result(text);
    result.replace(span.first, span.second, with);
    return result;
}

std::string deeplyNested(std::string_view inner) {
    return std::string(kDeepNesting, '[') + std::string(inner) + std::string(kDeepNesting, ']');
}

} // namespace

const std::string& hugeJsonArray() {
    static const std::string huge = [] {
        // Fills the odd positions with '0', leaving commas at the even ones, then overwrites both
        // ends with brackets; the static initializer runs once, and the language makes concurrent
        // first calls wait for it.
        std::string text(64 * 1024 * 1024, ',');
        for (std::size_t i = 1; i + 1 < text.size(); i += 2) {
            text[i] = '0';
        }
        text.front() = '[';
        text.back() = ']';
        return text;
    }();
    return huge;
}

void forEachHostileJson(std::string_view wellFormed,
                        const std::function<void(std::string_view name, std::string_view text)>& visit,
                        HugeArray huge) {
    const auto numbers = numberSpans(wellFormed);
    for (std::size_t n = 0; n < numbers.size(); ++n) {
        // Names carry the number's index and original literal, for example number 0 (-12.5) as
        // 1e400.
        const std::string which = "number " + std::to_string(n) + " (" +
                                  std::string(wellFormed.substr(numbers[n].first, numbers[n].second)) + ")";
        visit(which + " as 1e400", replaced(wellFormed, numbers[n], "1e400"));
        visit(which + " as -1E+999", replaced(wellFormed, numbers[n], "-1E+999"));
        visit(which + " nested deeply", replaced(wellFormed, numbers[n], deeplyNested("0")));
    }
    visit("a trailing garbage byte", std::string(wellFormed) + "x");
    // A NUL byte followed by a closing bracket.
    visit("a trailing NUL byte", std::string(wellFormed) + std::string(1, '\0') + "]");
    if (const std::size_t quote = wellFormed.find('"'); quote != std::string_view::npos) {
        std::string invalid(wellFormed);
        // Inserted right after the first quote, so the bytes land inside the first string, which
        // may be an object key.
        invalid.insert(quote + 1, "\xC0\xAF\xFF");
        visit("invalid UTF-8 in the first string", invalid);
    }
    visit("the document nested deeply", deeplyNested(wellFormed));
    if (huge == HugeArray::included) {
        visit("a 64 MiB array", hugeJsonArray());
    }
}

} // namespace orvane::testsupport
