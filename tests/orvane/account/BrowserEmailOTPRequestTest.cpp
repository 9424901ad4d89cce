/*
 * Tests BrowserEmailOTPRequest::parse, which takes a raw HTTP request for one step of the sign-in
 * page and returns the step's Action or nullopt. Its inputs are the request text, the loopback
 * port, the expected 64-character state and an optional hosted origin. Without a hosted origin it
 * accepts only JSON from the loopback origin; with one it accepts only a form post from that
 * origin. StepRequestParts holds a request valid for the local page, stepRequest assembles it, and
 * each case changes one part to break one rule. Accepted values come back cleaned: addresses
 * trimmed and lower-cased, codes without spaces.
 */
#include "orvane/account/BrowserEmailOTPRequest.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using Action = BrowserEmailOTPRequest::Action;

constexpr std::uint16_t kStepPort = 50123;
const std::string kStepSecret(64, 'a');
const std::string kStepHostedOrigin = "https://orvane.test";

struct StepRequestParts {
    std::string requestLine = "POST /email HTTP/1.1";
    std::string host = "127.0.0.1:50123";
    std::optional<std::string> origin = "http://127.0.0.1:50123";
    std::string contentType = "application/json";
    std::string body = R"({"state":")" + kStepSecret + R"(","value":"User@Example.com"})";
    std::optional<std::string> contentLength; // none: the body's length
    std::string extraHeaders;
};

std::string stepRequest(const StepRequestParts& parts) {
    std::string request = parts.requestLine + "\r\nHost: " + parts.host + "\r\n";
    if (parts.origin) {
        request += "Origin: " + *parts.origin + "\r\n";
    }
    // extraHeaders goes in before Content-Length, so cases can add a repeated header or a
    // malformed line among the real ones.
    request += "Content-Type: " + parts.contentType + "\r\n" + parts.extraHeaders;
    // An explicit contentLength lets a case send a length that differs from the body or is not a
    // plain number.
    request += "Content-Length: " + parts.contentLength.value_or(std::to_string(parts.body.size())) + "\r\n\r\n";
    return request + parts.body;
}

std::string stepJson(std::string_view value) {
    return R"({"state":")" + kStepSecret + R"(","value":")" + std::string(value) + R"("})";
}

TEST(BrowserEmailOTPRequest, LocalPageStepsGiveTheirActionWithTheValueCleaned) {
    struct Case {
        const char* name;
        std::string requestLine;
        std::string value;
        Action expected;
    };
    const Case cases[] = {
        {"e-mail", "POST /email HTTP/1.1", " User@Example.COM ", Action::email("user@example.com")},
        {"existing e-mail", "POST /existing-email HTTP/1.1", "Owner@Example.com",
         Action::existingEmail("owner@example.com")},
        {"code", "POST /code HTTP/1.1", "123 456", Action::code("123456")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StepRequestParts parts;
        parts.requestLine = c.requestLine;
        parts.body = stepJson(c.value);
        EXPECT_EQ(BrowserEmailOTPRequest::parse(stepRequest(parts), kStepPort, kStepSecret, std::nullopt), c.expected);
    }
}

TEST(BrowserEmailOTPRequest, AHostedPageFormStepIsDecoded) {
    StepRequestParts parts;
    parts.origin = kStepHostedOrigin;
    // A mixed-case media type is still accepted, so the media type is compared without regard to
    // case.
    parts.contentType = "Application/X-WWW-Form-Urlencoded";
    // Field order does not matter: value comes before state here.
    parts.body = "value=User%40Example.com&state=" + kStepSecret;
    EXPECT_EQ(BrowserEmailOTPRequest::parse(stepRequest(parts), kStepPort, kStepSecret, kStepHostedOrigin),
              Action::email("user@example.com"));
    parts.requestLine = "POST /code HTTP/1.1";
    parts.body = "state=" + kStepSecret + "&value=123+456"; // "+" is a space in a form
    EXPECT_EQ(BrowserEmailOTPRequest::parse(stepRequest(parts), kStepPort, kStepSecret, kStepHostedOrigin),
              Action::code("123456"));
}

TEST(BrowserEmailOTPRequest, AnyBrokenRuleRefusesTheStep) {
    const auto with = [](auto change) {
        StepRequestParts parts;
        change(parts);
        return parts;
    };
    struct Case {
        const char* name;
        StepRequestParts parts;
        bool hosted = false;
    };
    // Each case breaks one rule of a request that is otherwise valid. The path must match a route
    // exactly with no query, and the version must be HTTP/1.1. Origin must equal the expected one
    // exactly, with no trailing slash. Headers may not repeat, even in another case, and every
    // header line needs a colon and a name. Content-Length must be plain digits equal to the body
    // size, and the content type may carry no parameter.
    const Case cases[] = {
        {"query in the path", with([](auto& p) { p.requestLine = "POST /email?x=1 HTTP/1.1"; })},
        {"other route", with([](auto& p) { p.requestLine = "POST /emails HTTP/1.1"; })},
        {"other version", with([](auto& p) { p.requestLine = "POST /email HTTP/1.0"; })},
        {"host by name", with([](auto& p) { p.host = "localhost:50123"; })},
        {"host on another port", with([](auto& p) { p.host = "127.0.0.1:50124"; })},
        {"no origin", with([](auto& p) { p.origin.reset(); })},
        {"foreign origin", with([](auto& p) { p.origin = "https://evil.example"; })},
        {"origin with a path", with([](auto& p) { p.origin = "http://127.0.0.1:50123/"; })},
        {"repeated header", with([](auto& p) { p.extraHeaders = "Host: 127.0.0.1:50123\r\n"; })},
        {"repeated header in another case",
         with([](auto& p) { p.extraHeaders = "ORIGIN: http://127.0.0.1:50123\r\n"; })},
        {"line without a colon", with([](auto& p) { p.extraHeaders = "junk\r\n"; })},
        {"empty header name", with([](auto& p) { p.extraHeaders = ": value\r\n"; })},
        {"transfer encoding", with([](auto& p) { p.extraHeaders = "Transfer-Encoding: chunked\r\n"; })},
        {"length with a plus sign", with([](auto& p) { p.contentLength = "+" + std::to_string(p.body.size()); })},
        {"length that is too short", with([](auto& p) { p.contentLength = std::to_string(p.body.size() - 1); })},
        {"length that does not fit", with([](auto& p) { p.contentLength = "184467440737095516160"; })},
        {"content type with a parameter", with([](auto& p) { p.contentType = "application/json; charset=utf-8"; })},
        {"form body to the local page", with([](auto& p) {
             // Without a hosted origin a form body is refused, even with the right state.
             p.contentType = "application/x-www-form-urlencoded";
             p.body = "state=" + kStepSecret + "&value=a%40b.c";
         })},
        {"value that is a number", with([](auto& p) { p.body = R"({"state":")" + kStepSecret + R"(","value":5})"; })},
        {"third key",
         with([](auto& p) { p.body = R"({"state":")" + kStepSecret + R"(","value":"a@b.c","more":"x"})"; })},
        {"no value", with([](auto& p) { p.body = R"({"state":")" + kStepSecret + R"("})"; })},
        {"wrong state",
         with([](auto& p) { p.body = R"({"state":")" + std::string(64, 'b') + R"(","value":"a@b.c"})"; })},
        {"empty state", with([](auto& p) { p.body = R"({"state":"","value":"a@b.c"})"; })},
        {"not json", with([](auto& p) { p.body = "state=x"; })},
        {"malformed address", with([](auto& p) { p.body = stepJson("not-an-address"); })},
        {"malformed code", with([](auto& p) {
             // The code route rejects a value containing letters.
             p.requestLine = "POST /code HTTP/1.1";
             p.body = stepJson("12ab");
         })},
        {"json body to the hosted page", with([](auto& p) { p.origin = kStepHostedOrigin; }), true},
        {"form with a third field", with([](auto& p) {
             // A hosted form must hold exactly the two fields, each once, each with '=', and with
             // complete percent escapes.
             p.origin = kStepHostedOrigin;
             p.contentType = "application/x-www-form-urlencoded";
             p.body = "state=" + kStepSecret + "&value=a%40b.c&x=1";
         }),
         true},
        {"form with a repeated field", with([](auto& p) {
             p.origin = kStepHostedOrigin;
             p.contentType = "application/x-www-form-urlencoded";
             p.body = "state=" + kStepSecret + "&state=" + kStepSecret;
         }),
         true},
        {"form field without =", with([](auto& p) {
             p.origin = kStepHostedOrigin;
             p.contentType = "application/x-www-form-urlencoded";
             p.body = "state=" + kStepSecret + "&value";
         }),
         true},
        {"form with a broken escape", with([](auto& p) {
             p.origin = kStepHostedOrigin;
             p.contentType = "application/x-www-form-urlencoded";
             p.body = "state=" + kStepSecret + "&value=a%4";
         }),
         true},
        {"local origin to the hosted page", with([](auto& p) {
             // A form from the loopback origin is refused when a hosted origin is expected.
             p.contentType = "application/x-www-form-urlencoded";
             p.body = "state=" + kStepSecret + "&value=a%40b.c";
         }),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BrowserEmailOTPRequest::parse(stepRequest(c.parts), kStepPort, kStepSecret,
                                                c.hosted ? std::optional(kStepHostedOrigin) : std::nullopt),
                  std::nullopt);
    }
    // An empty expected secret refuses a request that is otherwise valid for the local page.
    EXPECT_EQ(BrowserEmailOTPRequest::parse(stepRequest({}), kStepPort, "", std::nullopt), std::nullopt);
}

} // namespace
} // namespace orvane
