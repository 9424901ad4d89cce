/*
 * Checks the one-line JSON form of DictationSessionTraceEvent. encodeTraceLine writes members in
 * declaration order, leaves absent optionals out and escapes the solidus, and decodeTraceLine must
 * give back an equal event. A table of accepted and refused lines splits refusals into notJson,
 * for text that does not parse, and invalidRecord, for parsed JSON that is not a valid event.
 * decodeTraceLines reads a whole file and keeps only the lines that decode.
 */
#include "orvane/diagnostics/trace/DictationSessionTraceEvent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane {
namespace {

// Dereferences the parse result without checking it, so callers must pass well-formed UUID text.
platform::Uuid uuid(std::string_view text) {
    return *platform::Uuid::parse(text);
}

// Sets every member. The id is given in lower case and the expected line writes it in capitals,
// while sessionID and launchID are plain strings written exactly as given.
DictationSessionTraceEvent fullEvent() {
    DictationSessionTraceEvent event;
    event.id = uuid("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    event.sequence = 42;
    event.wallClockDisplay = "11:03:27.045";
    event.uptimeMillis = 98'765;
    event.deltaFromPreviousMillis = 12;
    event.deltaFromPressMillis = 0;
    event.sessionID = "9B2F0C1E-7D4A-4E5B-8C6D-1A2B3C4D5E6F";
    event.state = "recording";
    event.event = "hotkey_pressed";
    event.details = "hold_ms=12";
    // Inserted with target_app_bundle_id first, yet encoded with injection_method first, because
    // std::map orders its keys.
    event.metadata = std::map<std::string, std::string>{{"target_app_bundle_id", "com.apple.TextEdit"},
                                                        {"injection_method", "clipboardPaste"}};
    event.bundle = "com.varnel.dictation";
    event.occurredAt = "2026-03-05T11:03:27Z";
    event.launchID = "0f8e2d3c-4b5a-4697-8877-665544332211";
    return event;
}

// Sets only the members the encoder always writes. The empty details is still written as "" in the
// expected line.
DictationSessionTraceEvent minimalEvent() {
    DictationSessionTraceEvent event;
    event.id = uuid("00000000-0000-4000-8000-000000000001");
    event.sequence = 1;
    event.wallClockDisplay = "00:00:00.000";
    event.uptimeMillis = 5;
    event.state = "idle";
    event.event = "coordinator_initialized";
    return event;
}

TEST(DictationSessionTraceEvent, EncodesOneCompactLineWithKeysInDeclarationOrder) {
    struct Case {
        const char* name;
        DictationSessionTraceEvent event;
        std::string line;
    };
    // details holds a solidus, quotes and a backslash. metadata is present but empty, so it must
    // be written as {} and not dropped.
    auto slashes = minimalEvent();
    slashes.details = "a/b \"q\" \\";
    slashes.metadata = std::map<std::string, std::string>{};
    const std::vector<Case> cases = {
        {"every member", fullEvent(),
         R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","sequence":42,"wallClockDisplay":"11:03:27.045",)"
         R"("uptimeMillis":98765,"deltaFromPreviousMillis":12,"deltaFromPressMillis":0,)"
         R"("sessionID":"9B2F0C1E-7D4A-4E5B-8C6D-1A2B3C4D5E6F","state":"recording","event":"hotkey_pressed",)"
         R"("details":"hold_ms=12","metadata":{"injection_method":"clipboardPaste",)"
         R"("target_app_bundle_id":"com.apple.TextEdit"},"bundle":"com.varnel.dictation",)"
         R"("occurredAt":"2026-03-05T11:03:27Z","launchID":"0f8e2d3c-4b5a-4697-8877-665544332211"})"},
        {"absent members left out, never null", minimalEvent(),
         R"({"id":"00000000-0000-4000-8000-000000000001","sequence":1,"wallClockDisplay":"00:00:00.000",)"
         R"("uptimeMillis":5,"state":"idle","event":"coordinator_initialized","details":""})"},
        {"solidus escaped, empty metadata kept", slashes,
         R"({"id":"00000000-0000-4000-8000-000000000001","sequence":1,"wallClockDisplay":"00:00:00.000",)"
         R"("uptimeMillis":5,"state":"idle","event":"coordinator_initialized","details":"a\/b \"q\" \\",)"
         R"("metadata":{}})"},
    };
    // Each case is checked both ways: first the exact line, then a round trip through
    // decodeTraceLine that must equal the original event.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto line = encodeTraceLine(c.event);
        ASSERT_TRUE(line.has_value());
        EXPECT_EQ(*line, c.line);
        const auto decoded = decodeTraceLine(*line);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, c.event);
    }
}

TEST(DictationSessionTraceEvent, TextThatIsNotUtf8CannotBeEncoded) {
    auto event = minimalEvent();
    // A trailing 0xC3 byte starts a UTF-8 sequence that never finishes; encoding reports
    // notEncodable rather than writing it.
    event.details = "bad \xC3";
    const auto line = encodeTraceLine(event);
    ASSERT_FALSE(line.has_value());
    EXPECT_EQ(line.error().code(), TraceEventCodingErrorCode::notEncodable);
}

TEST(DictationSessionTraceEvent, DecodingAcceptsWhatReadersMustAndRefusesTheRest) {
    // The required members. Every accepted case also has sequence 3 and no bundle, which is what
    // the success branch below checks.
    const std::string required = R"("id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","sequence":3,"wallClockDisplay":"x",)"
                                 R"("uptimeMillis":9,"state":"idle","event":"hud_shown")";
    struct Case {
        const char* name;
        std::string line;
        std::optional<TraceEventCodingErrorCode> error;
    };
    // Nulls for optionals, unknown keys and any key order are accepted. Missing or null details,
    // wrong types, a bad id and non-string metadata values are invalidRecord; a cut-off line or
    // bytes that are not UTF-8 are notJson.
    const std::vector<Case> cases = {
        {"null optionals and no bundle, occurredAt or launchID",
         "{" + required + R"(,"details":"","deltaFromPressMillis":null,"metadata":null,"sessionID":null})",
         std::nullopt},
        {"unknown key", "{" + required + R"(,"details":"","extra":[1,2]})", std::nullopt},
        {"keys in another order",
         R"({"details":"","event":"hud_shown","state":"idle","uptimeMillis":9,"wallClockDisplay":"x","sequence":3,)"
         R"("id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"})",
         std::nullopt},
        {"escaped solidus and unicode escapes", "{" + required + R"(,"details":"a\/b\u0041"})", std::nullopt},
        {"details missing", "{" + required + "}", TraceEventCodingErrorCode::invalidRecord},
        {"details null", "{" + required + R"(,"details":null})", TraceEventCodingErrorCode::invalidRecord},
        {"sequence as text",
         R"({"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","sequence":"3","wallClockDisplay":"x",)"
         R"("uptimeMillis":9,"state":"idle","event":"e","details":""})",
         TraceEventCodingErrorCode::invalidRecord},
        {"id not a UUID",
         R"({"id":"nope","sequence":3,"wallClockDisplay":"x",)"
         R"("uptimeMillis":9,"state":"idle","event":"e","details":""})",
         TraceEventCodingErrorCode::invalidRecord},
        {"metadata value not a string", "{" + required + R"(,"details":"","metadata":{"a":1}})",
         TraceEventCodingErrorCode::invalidRecord},
        {"an array", "[1]", TraceEventCodingErrorCode::invalidRecord},
        {"cut off", "{" + required, TraceEventCodingErrorCode::notJson},
        {"not UTF-8", "{" + required + ",\"details\":\"\xFF\"}", TraceEventCodingErrorCode::notJson},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = decodeTraceLine(c.line);
        if (c.error) {
            ASSERT_FALSE(decoded.has_value());
            EXPECT_EQ(decoded.error().code(), *c.error);
        } else {
            // If a line meant to pass is refused, the decode error's message is streamed to show
            // why.
            ASSERT_TRUE(decoded.has_value()) << decoded.error().what();
            EXPECT_EQ(decoded->sequence, 3);
            EXPECT_FALSE(decoded->deltaFromPressMillis.has_value());
            EXPECT_FALSE(decoded->bundle.has_value());
        }
    }
    EXPECT_EQ(decodeTraceLine("{" + required + R"(,"details":"a\/b\u0041"})")->details, "a/bA");
}

TEST(DictationSessionTraceEvent, AFileIsReadLineByLineSkippingWhatDoesNotDecode) {
    auto first = minimalEvent();
    auto second = fullEvent();
    // Splits into six lines. The empty line, the text that is not JSON and the object missing
    // required members are skipped; the repeat of the first event is kept. The last line has no
    // trailing newline and is still read.
    const std::string text = *encodeTraceLine(first) + "\n\n{broken\n" + *encodeTraceLine(second) + "\n" +
                             R"({"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f"})" + "\n" + *encodeTraceLine(first);
    const auto events = decodeTraceLines(text);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], first);
    EXPECT_EQ(events[1], second);
    EXPECT_EQ(events[2], first);
    // Empty text, and text made only of newlines, give no events rather than an error.
    EXPECT_TRUE(decodeTraceLines("").empty());
    EXPECT_TRUE(decodeTraceLines("\n\n").empty());
}

} // namespace
} // namespace orvane
