/*
 * Folds text for history search by lowercasing it and replacing every "ё" with "е", and builds the
 * folded transcript and the folded original of an entry.
 */
#include "orvane/history/HistorySearchText.h"

#include "orvane/records/DictationHistoryEntry.h"
#include "orvane/records/UnicodeText.h"

namespace orvane {

std::string HistorySearchText::folded(std::string_view text) {
    std::string lowered = unicode::lowercased(text);
    static constexpr std::string_view kYo = "ё";
    static constexpr std::string_view kYe = "е";
    // Both letters take two UTF-8 bytes, so resuming after the inserted "е" keeps offsets aligned.
    // Only the lowercase form needs replacing, because the text is lowercased first.
    for (std::size_t at = lowered.find(kYo); at != std::string::npos; at = lowered.find(kYo, at + kYe.size())) {
        lowered.replace(at, kYo.size(), kYe);
    }
    return lowered;
}

HistorySearchText HistorySearchText::of(const DictationHistoryEntry& entry) {
    // An entry without an original gets no folded original.
    HistorySearchText text{folded(entry.transcript), std::nullopt};
    if (const auto original = entry.originalText()) {
        text.original = folded(*original);
    }
    return text;
}

} // namespace orvane
