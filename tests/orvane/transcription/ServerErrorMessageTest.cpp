/*
 * Checks the two readers of a server error body. extractServerErrorMessage pulls an optional code
 * and message out of a "detail" member, or out of an "error" object when there is no "detail".
 * serverErrorMessage gives text to show, falling back to the trimmed raw body, and to none when
 * that is blank or not valid text. OpenAIErrorEnvelope::decode is also checked on its own, as is a
 * very deeply nested body.
 */
#include "orvane/transcription/ServerErrorMessage.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

struct Case {
    std::string body;
    std::optional<ExtractedServerError> extracted;
    std::optional<std::string> message;
};

TEST(ServerErrorMessage, ServerErrorBodiesYieldTheirMessage) {
    // A code without a message: extraction keeps the code, and serverErrorMessage falls back to
    // the whole body.
    const std::string synthesised = R"({"detail":{"code":"delivery_failed","revision":3}})";
    const std::vector<Case> cases = {
        {R"({"detail":"Not Found"})", ExtractedServerError{std::nullopt, "Not Found"}, "Not Found"},
        {R"({"detail":{"code":"quota","message":"Лимит исчерпан"}})", ExtractedServerError{"quota", "Лимит исчерпан"},
         "Лимит исчерпан"},
        // Neither member is a usable string: the raw body is all that is left.
        {R"({"detail":{"code":7}})", ExtractedServerError{}, R"({"detail":{"code":7}})"},
        // A present "detail" blocks "error" in the extraction, but the envelope still finds the message.
        {R"({"detail":null,"error":{"message":"bad audio"}})", std::nullopt, "bad audio"},
        {R"({"error":{"message":"bad audio","code":"audio"}})", ExtractedServerError{std::nullopt, "bad audio"},
         "bad audio"},
        {R"({"error":"plain"})", std::nullopt, R"({"error":"plain"})"},
        {R"({"detail":[1,2]})", std::nullopt, R"({"detail":[1,2]})"},
        {synthesised, ExtractedServerError{"delivery_failed", std::nullopt}, synthesised},
        {"  upstream timeout \n", std::nullopt, "upstream timeout"},
        {"\u00a0 \n\t", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"\xff\xfe not text", std::nullopt, std::nullopt},
        {R"(["detail"])", std::nullopt, R"(["detail"])"},
    };
    // Each body is checked against both functions, so every row pins down where the structured
    // extraction and the displayed message differ.
    for (const auto& c : cases) {
        EXPECT_EQ(extractServerErrorMessage(c.body), c.extracted) << c.body;
        EXPECT_EQ(serverErrorMessage(c.body), c.message) << c.body;
    }
}

TEST(ServerErrorMessage, TheEnvelopeNeedsAStringMessageInsideAnErrorObject) {
    EXPECT_EQ(OpenAIErrorEnvelope::decode(R"({"error":{"message":"m","type":"x"},"id":1})")->error.message, "m");
    // An empty error object, a null message, a string error and a non-object body each fail to
    // decode.
    for (const std::string body : {R"({"error":{}})", R"({"error":{"message":null}})", R"({"error":"m"})", "[]"}) {
        EXPECT_FALSE(OpenAIErrorEnvelope::decode(body)) << body;
    }
}

TEST(ServerErrorMessage, DeeplyNestedBodiesAreReadWithoutFailing) {
    // 100,000 nested arrays: extraction finds nothing and serverErrorMessage returns the body
    // unchanged, with no failure from the depth.
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    EXPECT_EQ(extractServerErrorMessage(deep), std::nullopt);
    EXPECT_EQ(serverErrorMessage(deep), deep);
}

} // namespace
