// The relay stand-in's insertion formatting, read from snapshots as the application writes them and checked as the
// application checks the relay's answer.
#include "tools/relay-standin/RelayInsertionFormatting.h"
#include "orvane/records/InsertionFormatting.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using relaystandin::formatForInsertion;
using relaystandin::RelayInsertionFormatting;

// One row of the table: the snapshot goes in as its JSON text with the transcript, and expected
// holds the leading separator, the body and the trailing separator that must come back.
struct FormattingCase {
    const char* name;
    InsertionFormattingSnapshot snapshot;
    const char* transcript;
    RelayInsertionFormatting expected;
};

// A non-empty field, cursor away from its start, text read from the current value, no selection.
// In the rows, `left` decides the leading space, `right` the trailing one, and `semantic` whether
// the first letter is raised. For example, whitespace on the left and sentenceTerminator as
// semantic give "" and "Новая фраза.".
InsertionFormattingSnapshot around(std::string left, std::string right, std::string semantic,
                                   std::string host = "nativeText") {
    InsertionFormattingSnapshot snapshot;
    snapshot.host = std::move(host);
    snapshot.field = "nonEmpty";
    snapshot.cursor = "nonZero";
    snapshot.left = std::move(left);
    snapshot.right = std::move(right);
    snapshot.semantic = std::move(semantic);
    snapshot.source = "currentValue";
    snapshot.selection = "none";
    return snapshot;
}

// Cursor at the start of an empty field: nothing on the left, end of text on the right, and
// lineStart, so "привет" comes back as "Привет".
InsertionFormattingSnapshot emptyField() {
    auto snapshot = around("none", "eof", "lineStart");
    snapshot.field = "empty";
    snapshot.cursor = "start";
    return snapshot;
}

// In the rows, verbatim drops the space a word on the left would otherwise bring, and
// always_lowercase keeps an empty field's first letter small.
InsertionFormattingSnapshot flagged(InsertionFormattingSnapshot snapshot, bool verbatim, bool alwaysLowercase) {
    snapshot.verbatim = verbatim;
    snapshot.always_lowercase = alwaysLowercase;
    return snapshot;
}

// With a partial selection, not even a place between two words gets separators.
InsertionFormattingSnapshot selecting(InsertionFormattingSnapshot snapshot, std::string selection) {
    snapshot.selection = std::move(selection);
    return snapshot;
}

// Across the rows, a word or a closing bracket on the left brings a leading space, while
// whitespace, a newline, an opening bracket or an empty field bring none. A word or opening
// punctuation on the right brings a trailing space. Capitals already spoken ("Москва", "API")
// stay. A terminal host, a slash command and a default snapshot all get the transcript without
// separators.
const FormattingCase kFormattingCases[] = {
    // "Начало| конец": right after a word, inside a sentence.
    {"after a word", around("continuationChar", "whitespace", "continuationChar"), "вставка", {" ", "вставка", ""}},
    {"between two words",
     around("continuationChar", "continuationChar", "continuationChar"),
     "вставка",
     {" ", "вставка", " "}},
    {"after a space", around("whitespace", "eof", "continuationChar"), "вставка", {"", "вставка", ""}},
    {"a name inside a sentence", around("continuationChar", "eof", "continuationChar"), "Москва", {" ", "Москва", ""}},
    {"after a sentence's end",
     around("sentenceTerminator", "eof", "sentenceTerminator"),
     "новая фраза.",
     {" ", "Новая фраза.", ""}},
    {"after a sentence's end and a space",
     around("whitespace", "eof", "sentenceTerminator"),
     "новая фраза.",
     {"", "Новая фраза.", ""}},
    {"at a line's start", around("newline", "eof", "lineStart"), "строка", {"", "Строка", ""}},
    {"in an empty field", emptyField(), "привет", {"", "Привет", ""}},
    {"after an opening bracket",
     around("leftBindingPunctOpen", "leftBindingPunctClose", "rightBindingPunctOpen"),
     "пояснение",
     {"", "пояснение", ""}},
    {"after a closing bracket",
     around("rightBindingPunctClose", "eof", "continuationChar"),
     "дальше",
     {" ", "дальше", ""}},
    {"before opening punctuation",
     around("whitespace", "rightBindingPunctOpen", "continuationChar"),
     "слово",
     {"", "слово", " "}},
    {"an abbreviation inside a sentence",
     around("continuationChar", "eof", "continuationChar"),
     "API готов",
     {" ", "API готов", ""}},
    {"lower case asked for", flagged(emptyField(), false, true), "привет", {"", "привет", ""}},
    {"a verbatim target",
     flagged(around("continuationChar", "eof", "continuationChar"), true, false),
     "Слово",
     {"", "Слово", ""}},
    {"a terminal",
     around("continuationChar", "eof", "continuationChar", "terminal"),
     "git status",
     {"", "git status", ""}},
    {"a selection",
     selecting(around("continuationChar", "continuationChar", "continuationChar"), "partial"),
     "Слово",
     {"", "Слово", ""}},
    {"a slash command", emptyField(), "/start", {"", "/start", ""}},
    {"nothing known", InsertionFormattingSnapshot{}, "Как есть", {"", "Как есть", ""}},
};

TEST(RelayInsertionFormatting, FormatsForTheFieldTheSnapshotDescribesAndTheApplicationAcceptsIt) {
    // One fixed request id, because isValid checks the payload's id against the id it is given.
    const auto requestID = *platform::Uuid::parse("6F1C2B4E-8A0D-4C1B-9E2F-3A4B5C6D7E8F");
    for (const auto& [name, snapshot, transcript, expected] : kFormattingCases) {
        SCOPED_TRACE(name);
        // true says the client takes formatting; the snapshot arrives as the JSON text the
        // application writes.
        const auto formatted = formatForInsertion(transcript, true, snapshot.jsonString());
        ASSERT_TRUE(formatted);
        EXPECT_EQ(formatted->leadingSeparator, expected.leadingSeparator);
        EXPECT_EQ(formatted->body, expected.body);
        EXPECT_EQ(formatted->trailingSeparator, expected.trailingSeparator);
        // The answer's text is what the payload joins to, so the application trusts the payload.
        const InsertionFormattingPayload payload{.request_id = requestID,
                                                 .body = formatted->body,
                                                 .leading_separator = formatted->leadingSeparator,
                                                 .trailing_separator = formatted->trailingSeparator};
        // A payload whose parts do not add up to the answer's text, or whose id differs, would be
        // refused here.
        EXPECT_TRUE(payload.isValid(requestID, formatted->text())) << formatted->text();
    }
}

// Formatting is either absent or degrades to the plain transcript, so the client can always insert
// the relay's text.
TEST(RelayInsertionFormatting, AClientThatDoesNotTakeFormattingGetsNoneAndAnUnreadableSnapshotGetsTheTextAsItIs) {
    // A client that does not take formatting gets no answer at all, even with a readable snapshot.
    EXPECT_FALSE(formatForInsertion("Текст", false, emptyField().jsonString()));
    // No snapshot, text that is no JSON, and JSON that is an array rather than an object each give
    // the transcript untouched.
    for (const auto& snapshot :
         {std::optional<std::string>(), std::optional<std::string>("not json"), std::optional<std::string>("[1, 2]")}) {
        const auto formatted = formatForInsertion("Текст", true, snapshot);
        ASSERT_TRUE(formatted);
        EXPECT_EQ(*formatted, (RelayInsertionFormatting{"", "Текст", ""}));
    }
    // An empty transcript between two words gets no separators, so nothing at all is inserted.
    const auto empty =
        formatForInsertion("", true, around("continuationChar", "continuationChar", "lineStart").jsonString());
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, (RelayInsertionFormatting{"", "", ""}));
}

} // namespace
} // namespace orvane
