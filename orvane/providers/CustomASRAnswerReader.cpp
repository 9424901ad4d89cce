/*
 * Reads a successful answer body in one of three shapes: a whole JSON document, plain UTF-8 text,
 * or JSON lines fed in pieces. For JSON lines, feed cuts pieces into lines and counts their bytes
 * against the limit. handleLine checks each event against the ignore, error and done maps and
 * collects its text, and finish handles any last line and joins the texts. feed is called until it
 * returns true or the body ends, then finish once.
 */
#include "orvane/providers/CustomASRAnswerReader.h"

#include "orvane/foundation/OutsideJson.h"
#include "orvane/foundation/TextChecks.h"
#include "orvane/providers/CustomASRAnswerPath.h"
#include "orvane/providers/CustomASRProviderError.h"
#include "orvane/records/TranscriptionIssue.h"

#include <nlohmann/json.hpp>

namespace orvane {
namespace {

nlohmann::json answerValue(std::string_view text) {
    // Only an object or array is accepted; a bare string or number, or text that does not parse
    // within the limits, is an invalid response.
    auto parsed = parseOutsideJson(text, {CustomASRAnswerReader::kMaximumBodyBytes, 64});
    if (!parsed || !(parsed->is_object() || parsed->is_array()))
        throw TranscriptionClientError::invalidResponse();
    return std::move(*parsed);
}

} // namespace

CustomASRAnswerReader::CustomASRAnswerReader(CustomASRResponseConfiguration settings, std::size_t bodyLimit)
    : settings_(std::move(settings)), bodyLimit_(bodyLimit) {}

std::string CustomASRAnswerReader::transcriptOfDocument(std::string_view body) const {
    auto document = answerValue(body);
    // The error map is checked before the text path, so an error document that also carries text
    // still throws.
    if (settings_.error && CustomASRAnswerPath::matches(document, *settings_.error))
        throw CustomASRProviderError(CustomASRAnswerPath::errorMessage(document, settings_.errorMessagePaths));
    auto transcript = CustomASRAnswerPath::textAt(document, settings_.textPath);
    if (!transcript)
        throw TranscriptionClientError::invalidResponse();
    return *transcript;
}

std::string CustomASRAnswerReader::transcriptOfText(std::string_view body) {
    if (!isValidUtf8(body))
        throw TranscriptionClientError::invalidResponse();
    return std::string(body);
}

bool CustomASRAnswerReader::feed(std::string_view piece) {
    // Line by line rather than byte by byte; a segment ends at a line feed, so the limit trips at the same byte.
    while (!piece.empty()) {
        auto newline = piece.find('\n');
        std::size_t take = newline == std::string_view::npos ? piece.size() : newline + 1;
        // Compared against the remaining room so the sum cannot overflow, since bytesRead_ never
        // passes bodyLimit_; e.g. with limit 10 and 8 bytes read, a 3-byte line throws.
        if (take > bodyLimit_ - bytesRead_)
            throw TranscriptionClientError::invalidResponse();
        bytesRead_ += take;
        // A piece without a line feed only extends the pending line; its bytes are already
        // counted.
        if (newline == std::string_view::npos) {
            line_.append(piece);
            return false;
        }
        line_.append(piece.substr(0, newline));
        piece.remove_prefix(take);
        handleLine(line_);
        line_.clear();
        // Once done, the rest of this piece is left unread and uncounted.
        if (done_)
            return true;
    }
    return false;
}

std::string CustomASRAnswerReader::finish() {
    if (!line_.empty()) {
        handleLine(line_);
        line_.clear();
    }
    // With a done map set, a body that ends without a done event is invalid; without one, the end
    // of the body ends the answer.
    if (settings_.done && !done_)
        throw TranscriptionClientError::invalidResponse();
    return joinedTexts();
}

void CustomASRAnswerReader::handleLine(std::string_view line) {
    // A CRLF line loses its carriage return; blank lines are skipped.
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    if (line.empty())
        return;
    auto event = answerValue(line);
    // Ignore is checked before error, and a done event's text is still collected before done_ is
    // set.
    if (settings_.ignore && CustomASRAnswerPath::matches(event, *settings_.ignore))
        return;
    if (settings_.error && CustomASRAnswerPath::matches(event, *settings_.error))
        throw CustomASRProviderError(CustomASRAnswerPath::errorMessage(event, settings_.errorMessagePaths));
    if (auto text = CustomASRAnswerPath::textAt(event, settings_.textPath))
        texts_.push_back(std::move(*text));
    if (settings_.done && CustomASRAnswerPath::matches(event, *settings_.done))
        done_ = true;
}

std::string CustomASRAnswerReader::joinedTexts() const {
    // exact, and any other join value, puts nothing between texts.
    std::string_view separator = settings_.join == CustomASRTextJoin::space     ? " "
                                 : settings_.join == CustomASRTextJoin::newline ? "\n"
                                                                                : "";
    std::string joined;
    for (std::size_t i = 0; i < texts_.size(); ++i) {
        if (i > 0)
            joined += separator;
        joined += texts_[i];
    }
    return joined;
}

} // namespace orvane
