#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// A text in UTF-16 cut into user-perceived characters (extended grapheme clusters). Accessibility ranges count UTF-16
// units, while the injection rules compare whole characters: a surrogate pair, a letter with its combining marks, an
// emoji with its modifiers or a CR LF pair is one character.
class GraphemeText {
public:
    // Half-open range of UTF-16 units.
    struct Span {
        std::size_t start = 0;
        std::size_t end = 0;
        std::size_t length() const { return end - start; }
        friend bool operator==(const Span&, const Span&) = default;
    };

    explicit GraphemeText(std::u16string text);
    static GraphemeText fromUtf8(std::string_view text);

    const std::u16string& units() const { return text_; }
    std::size_t unitCount() const { return text_.size(); }
    std::size_t characterCount() const { return boundaries_.size() - 1; }
    bool empty() const { return text_.empty(); }

    Span span(std::size_t characterIndex) const {
        return {boundaries_[characterIndex], boundaries_[characterIndex + 1]};
    }
    std::u16string_view character(std::size_t characterIndex) const;
    // The index of the character that contains UTF-16 unit `unit`; none at or past the end.
    std::optional<std::size_t> characterContaining(std::size_t unit) const;

    std::string utf8() const;

private:
    std::u16string text_;
    std::vector<std::size_t> boundaries_; // the start of every character, then the end of the text
};

std::u16string utf16FromUtf8(std::string_view text);
std::string utf8FromUtf16(std::u16string_view text);

} // namespace orvane
