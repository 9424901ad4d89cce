#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvane {

struct DictationHistoryEntry;

// The texts of an entry that a history search looks at, folded the way the search text is: the final text and, when
// the entry keeps one, its original. The archive index keeps them beside each row so that a search walks the index
// instead of reading every entry file.
struct HistorySearchText {
    std::string transcript;
    std::optional<std::string> original;

    static HistorySearchText of(const DictationHistoryEntry& entry);
    // Lower-cased by the default mapping (no locale's rules), every "ё" read as "е".
    static std::string folded(std::string_view text);

    // `foldedQuery` must be folded already.
    bool transcriptMatches(std::string_view foldedQuery) const { return transcript.contains(foldedQuery); }
    bool matches(std::string_view foldedQuery) const {
        return transcriptMatches(foldedQuery) || (original && original->contains(foldedQuery));
    }

    friend bool operator==(const HistorySearchText&, const HistorySearchText&) = default;
};

} // namespace orvane
