#pragma once

#include <memory>
#include <string_view>

namespace orvane {

// A regular expression in ICU syntax (\s, \S, \w and \d are Unicode-aware), compiled once, without options or locale.
// Searching is safe from any thread.
class TextPattern {
public:
    // An invalid pattern is a programming error and stops the process.
    explicit TextPattern(std::string_view utf8Pattern);
    ~TextPattern();
    TextPattern(TextPattern&&) noexcept;
    TextPattern& operator=(TextPattern&&) noexcept;

    // Whether a search over the whole text finds a match (anchors in the pattern decide where).
    bool isFoundIn(std::u16string_view text) const;

private:
    struct Compiled;
    std::unique_ptr<Compiled> compiled_;
};

} // namespace orvane
