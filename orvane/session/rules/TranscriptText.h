#pragma once

#include <cstddef>
#include <string_view>

namespace orvane {

// Unicode white space (line breaks included) and line breaks alone, as transcripts are trimmed and counted by.
bool isTranscriptWhitespace(char32_t scalar);
bool isTranscriptNewline(char32_t scalar);

// The number of maximal runs of characters that are neither white space nor line breaks; 0 for an empty or
// all-blank text.
std::size_t transcriptWordCount(std::string_view text);

} // namespace orvane
