/*
 * Tests cover CustomASRAnswerReader, which turns a provider's response body into a transcript in
 * one of three forms: JSON lines fed in pieces, one JSON document, or plain text. A helper drives
 * the reader the way a network transfer would: it feeds pieces until feed reports a done event,
 * then calls finish, and records either the transcript or the error it threw. The tables show how
 * lines are split, which events add text, the precedence of the ignore, error and done maps, how
 * the text is joined, and the body size limit counted across pieces.
 */
#include "orvane/providers/CustomASRAnswerReader.h"

#include "orvane/providers/CustomASRProviderError.h"
#include "orvane/records/TranscriptionIssue.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// The transcript is set only when finish returns. The failure is empty on success, and
// stoppedEarly records that feed reported a done event before the pieces ran out.
struct ReadOutcome {
    std::optional<std::string> transcript;
    std::string failure;
    bool stoppedEarly = false;
};

ReadOutcome readLines(const CustomASRResponseConfiguration& settings, std::vector<std::string_view> pieces) {
    CustomASRAnswerReader reader(settings);
    ReadOutcome outcome;
    try {
        for (auto piece : pieces) {
            // A true return means a done event was read, so no later piece is fed. The test for
            // stopping relies on this.
            if (reader.feed(piece)) {
                outcome.stoppedEarly = true;
                break;
            }
        }
        outcome.transcript = reader.finish();
    } catch (const TranscriptionClientError& error) {
        // Invalid responses are reduced to one label so the table can compare them. Any other
        // client error keeps its own message.
        outcome.failure =
            error.errorCase() == TranscriptionClientError::Case::invalidResponse ? "invalidResponse" : error.what();
    } catch (const CustomASRProviderError& error) {
        // The "provider: " prefix keeps provider messages apart from client failures in the same
        // string field.
        outcome.failure = "provider: " + error.providerMessage();
    }
    return outcome;
}

// Only the format is set, so the join, text path and maps keep their defaults. The cases show that
// the default join puts nothing between texts ("a" and "b" give "ab").
CustomASRResponseConfiguration ndjsonSettings() {
    CustomASRResponseConfiguration settings;
    settings.format = CustomASRResponseFormat::ndjson;
    return settings;
}

} // namespace

TEST(CustomASRAnswerReader, ReadsJsonLinesAsTheProfileSays) {
    // The first line of this profile is split across two pieces in the middle of a word, so the
    // reader must buffer a partial line until its newline arrives.
    auto withDone = ndjsonSettings();
    withDone.done = CustomASRFieldMap{{"type", "final"}};
    withDone.join = CustomASRTextJoin::space;
    // Both the ignore map and the error map test fields that a done map could also match, so these
    // rows show which map wins.
    auto withMaps = ndjsonSettings();
    withMaps.ignore = CustomASRFieldMap{{"type", "heartbeat"}};
    withMaps.error = CustomASRFieldMap{{"status", "error"}};
    withMaps.done = CustomASRFieldMap{{"status", "done"}};
    withMaps.errorMessagePaths = {"reason", "message"};
    auto newline = ndjsonSettings();
    newline.join = CustomASRTextJoin::newline;
    struct Case {
        const char* label;
        CustomASRResponseConfiguration settings;
        std::vector<std::string_view> pieces;
        std::optional<std::string> transcript;
        std::string failure;
    };
    // Empty lines and CRLF ends are skipped, but a line of spaces or a scalar line is invalid. An
    // array line, a missing text, an empty text and an object text add nothing, while a number
    // adds its rendering. With a done map set, reaching the end without a done event is invalid.
    // With no lines at all, the result is an empty transcript, not an error.
    const Case cases[] = {
        {"partial then final, joined by a space",
         withDone,
         {"{\"type\":\"partial\",\"text\":\"a\"}\n{\"type\":\"fi", "nal\",\"text\":\"b\"}\n"},
         "a b",
         ""},
        {"a done map whose event never comes",
         withDone,
         {"{\"type\":\"partial\",\"text\":\"a\"}\n"},
         std::nullopt,
         "invalidResponse"},
        {"no done map: everything to the end", newline, {"{\"text\":\"a\"}\n{\"text\":\"b\"}\n"}, "a\nb", ""},
        {"an unterminated last line", newline, {"{\"text\":\"a\"}\n{\"text\":\"b\"}"}, "a\nb", ""},
        {"a done event in an unterminated last line", withDone, {"{\"type\":\"final\",\"text\":\"z\"}"}, "z", ""},
        {"CRLF line ends and an empty line",
         ndjsonSettings(),
         {"{\"text\":\"a\"}\r\n\r\n\n{\"text\":\"b\"}\r\n"},
         "ab",
         ""},
        {"a line of spaces", ndjsonSettings(), {"{\"text\":\"a\"}\n   \n"}, std::nullopt, "invalidResponse"},
        {"a scalar line", ndjsonSettings(), {"42\n"}, std::nullopt, "invalidResponse"},
        {"events without text, numbers and empty texts",
         ndjsonSettings(),
         {"{\"x\":1}\n{\"text\":7}\n{\"text\":\"\"}\n{\"text\":{\"a\":1}}\n[1]\n"},
         "7",
         ""},
        {"ignore wins over error",
         withMaps,
         {"{\"type\":\"heartbeat\",\"status\":\"error\"}\n{\"status\":\"done\",\"text\":\"ok\"}\n"},
         "ok",
         ""},
        {"error wins over done",
         withMaps,
         {"{\"status\":\"error\",\"reason\":\"boom\"}\n"},
         std::nullopt,
         "provider: boom"},
        {"an error event's message paths",
         withMaps,
         {"{\"status\":\"error\",\"reason\":\"rate_limited\",\"message\":\"Too many requests\"}\n"},
         std::nullopt,
         "provider: rate_limited: Too many requests"},
        {"an error event whose paths find nothing",
         withMaps,
         {"{\"status\":\"error\"}\n"},
         std::nullopt,
         "provider: Custom ASR returned an error event."},
        {"no lines at all", ndjsonSettings(), {}, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto outcome = readLines(c.settings, c.pieces);
        EXPECT_EQ(outcome.transcript, c.transcript);
        EXPECT_EQ(outcome.failure, c.failure);
    }
}

TEST(CustomASRAnswerReader, StopsAtTheDoneEventWithoutReadingFurther) {
    auto settings = ndjsonSettings();
    settings.done = CustomASRFieldMap{{"status", "done"}};
    // The invalid line after the done event and the extra piece are never parsed. Reading them
    // would have failed the request.
    auto outcome = readLines(settings, {"{\"text\":\"a\"}\n{\"status\":\"done\"}\nnot json\n", "more"});
    EXPECT_TRUE(outcome.stoppedEarly);
    EXPECT_EQ(outcome.transcript, "a");
}

// The limit counts bytes across all fed pieces. A body of exactly the limit is accepted, even when
// split at byte 14. One byte more fails, whether it is whitespace or a newline that would only end
// a line, as in the last row, where 14 bytes fit and the fifteenth does not.
TEST(CustomASRAnswerReader, JsonLinesStopOneByteAfterTheBodyLimit) {
    const std::string body = "{\"text\":\"a\"}\n\n{\"text\":\"b\"}\n"; // 29 bytes
    struct Case {
        std::size_t limit;
        std::vector<std::string_view> pieces;
        bool accepted;
    };
    const Case cases[] = {
        {body.size(), {body}, true},
        {body.size(), {std::string_view(body).substr(0, 14), std::string_view(body).substr(14)}, true},
        {body.size() - 1, {body}, false},
        {body.size(), {body, " "}, false}, // one byte after the limit, even one that would end nothing
        {14, {std::string_view(body).substr(0, 14), "\n"}, false},
    };
    for (const auto& c : cases) {
        // The second constructor argument is the body limit in bytes.
        CustomASRAnswerReader reader(ndjsonSettings(), c.limit);
        auto readAll = [&] {
            for (auto piece : c.pieces)
                reader.feed(piece);
            return reader.finish();
        };
        if (c.accepted)
            EXPECT_EQ(readAll(), "ab") << c.limit;
        else
            EXPECT_THROW(readAll(), TranscriptionClientError) << c.limit;
    }
}

// The error map is checked before the text path, so a matching error document fails with its
// message even when the text is present. A path that reaches an object or runs past an array, a
// non-object document and unparseable JSON are all invalid responses. A number at the text path is
// rendered as text.
TEST(CustomASRAnswerReader, ReadsOneJsonDocument) {
    CustomASRResponseConfiguration settings;
    settings.textPath = "results.0.text";
    settings.error = CustomASRFieldMap{{"error.type", "quota"}};
    settings.errorMessagePaths = {"error.message"};
    auto transcriptOf = [&](std::string_view body) -> std::string {
        try {
            return CustomASRAnswerReader(settings).transcriptOfDocument(body);
        } catch (const CustomASRProviderError& error) {
            return "provider: " + error.providerMessage();
        } catch (const TranscriptionClientError&) {
            return "invalidResponse";
        }
    };
    EXPECT_EQ(transcriptOf(R"({"results": [{"text": "hi"}]})"), "hi");
    EXPECT_EQ(transcriptOf(R"({"results": [{"text": {"a": 1}}]})"), "invalidResponse");
    EXPECT_EQ(transcriptOf(R"({"results": []})"), "invalidResponse");
    EXPECT_EQ(transcriptOf(R"({"results": [{"text": "hi"}], "error": {"type": "quota", "message": "Out"}})"),
              "provider: Out");
    EXPECT_EQ(transcriptOf("\"just text\""), "invalidResponse");
    EXPECT_EQ(transcriptOf("{broken"), "invalidResponse");
    settings.textPath = "count";
    EXPECT_EQ(transcriptOf(R"({"count": 3})"), "3");
}

TEST(CustomASRAnswerReader, PlainTextMustBeUtf8) {
    // Plain text is returned exactly as received, trailing newline included. Only ill-formed UTF-8
    // is refused.
    EXPECT_EQ(CustomASRAnswerReader::transcriptOfText("привет\n"), "привет\n");
    EXPECT_THROW(CustomASRAnswerReader::transcriptOfText("bad \xff"), TranscriptionClientError);
}
