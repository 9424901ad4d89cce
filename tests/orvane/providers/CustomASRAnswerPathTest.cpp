/*
 * Tests cover CustomASRAnswerPath, which walks dot-separated paths through a parsed JSON answer,
 * renders scalars as text, checks condition maps and assembles error messages. The cases fix the
 * lookup order (object members before array indexes), which index spellings are accepted, how
 * numbers, booleans and null become text, and that objects and arrays never yield text.
 */
#include "orvane/providers/CustomASRAnswerPath.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace orvane;

// A piece is first tried as an object member, then as an array index. A leading "+" and "-0" parse
// as indexes, while negative, exponent, non-numeric and overflowing indexes find nothing.
TEST(CustomASRAnswerPath, FindsMembersFirstThenArrayIndexes) {
    // The "whole" member stored as 2.0 renders as "2", and null renders as the text "null".
    auto answer = nlohmann::json::parse(R"({"results": [{"text": "hi"}, {"text": "there"}], "count": 3,
        "ratio": 1.5, "whole": 2.0, "flag": false, "none": null, "0": "member zero", "list": ["a", "b"],
        "nested": {"a": {"b": "deep"}}})");
    struct Case {
        const char* path;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {"results.0.text", "hi"},
        {"results.+1.text", "there"},
        {"results.-0.text", "hi"},
        {"results.-1.text", std::nullopt},
        {"results.2.text", std::nullopt},
        {"results.x.text", std::nullopt},
        {"results.1e0.text", std::nullopt},
        {"results.99999999999999999999.text", std::nullopt}, // beyond 64 bits
        {"count", "3"},
        {"ratio", "1.5"},
        {"whole", "2"},
        {"flag", "false"},
        {"none", "null"},
        {"0", "member zero"}, // objects first, also for numeric pieces
        {"list.1", "b"},
        {"nested..a...b", "deep"}, // empty pieces are dropped
        {"nested", std::nullopt},  // an object has no text
        {"list", std::nullopt},
        {"missing", std::nullopt},
        {"", std::nullopt}, // the whole document, an object
    };
    for (const auto& c : cases)
        EXPECT_EQ(CustomASRAnswerPath::textAt(answer, c.path), c.text) << c.path;
    // A path made only of dots has no pieces, so find returns the root document itself.
    EXPECT_EQ(CustomASRAnswerPath::find(answer, "..."), &answer);
    auto array = nlohmann::json::parse(R"(["first"])");
    // An array root accepts an index as the first piece.
    EXPECT_EQ(CustomASRAnswerPath::textAt(array, "0"), "first");
}

TEST(CustomASRAnswerPath, MatchesEveryConditionByExactText) {
    auto event = nlohmann::json::parse(R"({"type": "final", "seq": 2, "meta": {"ok": true}})");
    // Every condition must match. Values are compared as rendered text, so the number 2 matches
    // "2" and true matches "true".
    EXPECT_TRUE(CustomASRAnswerPath::matches(event, {{"type", "final"}, {"seq", "2"}, {"meta.ok", "true"}}));
    EXPECT_FALSE(CustomASRAnswerPath::matches(event, {{"type", "final"}, {"seq", "3"}}));
    // The comparison is case-sensitive.
    EXPECT_FALSE(CustomASRAnswerPath::matches(event, {{"type", "Final"}}));
    EXPECT_FALSE(CustomASRAnswerPath::matches(event, {{"meta", "{\"ok\":true}"}})) << "objects have no text";
    // A missing member is not treated as null, even though a present null would render as "null".
    EXPECT_FALSE(CustomASRAnswerPath::matches(event, {{"absent", "null"}}));
}

TEST(CustomASRAnswerPath, ErrorMessagesJoinTheNonEmptyTextsFound) {
    auto event = nlohmann::json::parse(R"({"reason": "rate_limited", "message": "Too many requests", "empty": ""})");
    // Texts are taken in the order of the paths and joined with ": ". Missing paths and empty
    // texts are skipped.
    EXPECT_EQ(CustomASRAnswerPath::errorMessage(event, {"reason", "empty", "missing", "message"}),
              "rate_limited: Too many requests");
    // When no path yields non-empty text, a fixed generic message is returned instead.
    EXPECT_EQ(CustomASRAnswerPath::errorMessage(event, {"missing", "empty"}), "Custom ASR returned an error event.");
}
