/*
 * Keeps a short queue of recent deliveries that an operator may still label, and builds each
 * entry's transcript snippet. The queue is a plain vector owned by the caller, with the oldest
 * entry at the front. Appending trims the front, lookup copies out the first entry with a matching
 * id, and taking moves that entry out and erases it. Duplicate ids are not merged, so find and
 * take both act on the oldest match.
 */
#include "orvane/session/rules/ElectronLandingLabelEntry.h"

#include "orvane/records/UnicodeText.h"

#include <algorithm>

namespace orvane {

std::string ElectronLandingLabelEntry::snippetOf(std::string_view transcript) {
    std::string joined;
    std::size_t words = 0;
    std::size_t start = 0;
    // Splits on single spaces. `start <= size` lets the piece after the last space be checked, and
    // `end + 1` past the size ends the loop. Example: "a  b c d e" gives the pieces a, "", b, c, d
    // and stops at four words, "a b c d". An empty transcript yields "".
    while (start <= transcript.size() && words < kSnippetWords) {
        const std::size_t end = std::min(transcript.find(' ', start), transcript.size());
        // Pieces between doubled, leading or trailing spaces are empty and are neither joined nor
        // counted.
        if (end > start) {
            if (!joined.empty()) {
                joined += ' ';
            }
            joined.append(transcript.substr(start, end - start));
            ++words;
        }
        start = end + 1;
    }
    // The word cut happens first and the character cut second, so with four long words the
    // 28-character limit decides.
    return unicode::graphemePrefix(joined, kSnippetCharacters);
}

void appendElectronLandingLabel(std::vector<ElectronLandingLabelEntry>& queue, ElectronLandingLabelEntry entry) {
    queue.push_back(std::move(entry));
    if (queue.size() > ElectronLandingLabelEntry::kQueueLimit) {
        // Drops entries from the front so the kQueueLimit newest remain. With four entries, end()
        // - 3 erases just the oldest one.
        queue.erase(queue.begin(), queue.end() - static_cast<std::ptrdiff_t>(ElectronLandingLabelEntry::kQueueLimit));
    }
}

std::optional<ElectronLandingLabelEntry> findElectronLandingLabel(const std::vector<ElectronLandingLabelEntry>& queue,
                                                                  const platform::Uuid& id) {
    const auto found = std::find_if(queue.begin(), queue.end(),
                                    [&](const ElectronLandingLabelEntry& entry) { return entry.id == id; });
    if (found == queue.end()) {
        return std::nullopt;
    }
    // Returns a copy; the queue is left unchanged.
    return *found;
}

std::optional<ElectronLandingLabelEntry> takeElectronLandingLabel(std::vector<ElectronLandingLabelEntry>& queue,
                                                                  const platform::Uuid& id) {
    const auto found = std::find_if(queue.begin(), queue.end(),
                                    [&](const ElectronLandingLabelEntry& entry) { return entry.id == id; });
    if (found == queue.end()) {
        return std::nullopt;
    }
    // Moved out before erase, since erase invalidates `found`. The remaining entries shift down
    // and keep their order.
    ElectronLandingLabelEntry entry = std::move(*found);
    queue.erase(found);
    return entry;
}

} // namespace orvane
