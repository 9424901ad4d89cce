#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// Collects the recognised pieces of one dictation and joins them into its transcript. The coordinator owns one for
// the whole run and empties it (keeping its capacity) at every session begin, cancellation, refusal and result.
class TranscriptBuilder {
public:
    // Adds the text without its leading and trailing line breaks; a text of only blanks and line breaks adds nothing.
    void append(std::string_view text);
    // Segments in order, empty ones skipped, with one space between two that do not already meet at white space.
    std::string joined() const;
    // Forgets the segments, keeping their storage.
    void clear() { segments_.clear(); }

    const std::vector<std::string>& segments() const { return segments_; }

private:
    std::vector<std::string> segments_;
};

} // namespace orvane
