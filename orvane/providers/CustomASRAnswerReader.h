#pragma once

#include "orvane/providers/CustomASRConfiguration.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// Turns the body of a successful answer into the transcript, as the profile's response settings say. Failures throw
// TranscriptionClientError::invalidResponse, or CustomASRProviderError when the answer matches the error map.
class CustomASRAnswerReader {
public:
    static constexpr std::size_t kMaximumBodyBytes = 8'388'608;

    // `bodyLimit` bounds the bytes of an answer read as JSON lines.
    explicit CustomASRAnswerReader(CustomASRResponseConfiguration settings, std::size_t bodyLimit = kMaximumBodyBytes);

    CustomASRResponseFormat format() const { return settings_.format; }

    // `json`: one document (object or array) holding the transcript at the text path.
    std::string transcriptOfDocument(std::string_view body) const;
    // `text`: the whole body, which must be UTF-8.
    static std::string transcriptOfText(std::string_view body);

    // `ndjson`: events handled as their lines arrive. Returns true once a done event ended the answer; the rest of
    // the body is not wanted then.
    bool feed(std::string_view piece);
    // At the end of the body: the last unterminated line, then the joined texts.
    std::string finish();

private:
    void handleLine(std::string_view line);
    std::string joinedTexts() const;

    CustomASRResponseConfiguration settings_;
    std::size_t bodyLimit_;
    std::string line_;
    std::size_t bytesRead_ = 0;
    std::vector<std::string> texts_;
    bool done_ = false;
};

} // namespace orvane
