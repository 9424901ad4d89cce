#include "orvane/providers/RealtimeVivoraWire.h"

#include "orvane/foundation/Base64.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

using namespace orvane;
namespace wire = orvane::realtime_vivora_wire;

namespace {

constexpr std::string_view kWireRequestID = "6F9619FF-8B86-D011-B42D-00C04FC964FF";

nlohmann::json parsedWireMessage(const std::expected<std::string, RealtimeVivoraError>& text) {
    EXPECT_TRUE(text);
    return text ? nlohmann::json::parse(*text) : nlohmann::json();
}

} // namespace

TEST(RealtimeVivoraWire, SamplesBecomeSymmetric16BitValuesRoundedAwayFromZero) {
    struct Case {
        float sample;
        std::int16_t expected;
    };
    const Case cases[] = {
        {1.0f, 32767},
        {1.5f, 32767},
        {-1.0f, -32767},
        {-2.0f, -32767},
        {0.5f, 16384},
        {-0.5f, -16384},
        {0.0f, 0},
        {std::numeric_limits<float>::infinity(), 32767},
        {-std::numeric_limits<float>::infinity(), -32767},
        {std::nanf(""), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wire::pcm16Sample(c.sample), c.expected) << c.sample;
}

TEST(RealtimeVivoraWire, PCMIsLittleEndian) {
    std::string pcm;
    const float samples[] = {1.0f, -1.0f};
    wire::appendPCM16(pcm, samples);
    EXPECT_EQ(pcm, std::string("\xff\x7f\x01\x80", 4));
}

TEST(RealtimeVivoraWire, OnlyTheSixRelayRatesAreAcceptedAfterRounding) {
    struct Case {
        double rate;
        std::optional<int> expected;
    };
    const Case cases[] = {{8000, 8000},
                          {16000, 16000},
                          {16000.4, 16000},
                          {15999.6, 16000},
                          {22050, 22050},
                          {24000, 24000},
                          {44100, 44100},
                          {48000, 48000},
                          {32000, std::nullopt},
                          {0, std::nullopt},
                          {-16000, std::nullopt},
                          {std::nan(""), std::nullopt},
                          {std::numeric_limits<double>::infinity(), std::nullopt},
                          {1e300, std::nullopt}};
    for (const auto& c : cases) {
        auto rate = wire::roundedSupportedRate(c.rate);
        if (c.expected) {
            ASSERT_TRUE(rate) << c.rate;
            EXPECT_EQ(*rate, *c.expected);
            EXPECT_EQ(wire::pcmFormat(*rate), "pcm_" + std::to_string(*c.expected));
        } else {
            ASSERT_FALSE(rate) << c.rate;
            EXPECT_EQ(rate.error().code(), RealtimeVivoraErrorCode::unsupportedSampleRate);
        }
    }
}

TEST(RealtimeVivoraWire, PiecesAreOneTenthOfASecondOfSixteenBitFrames) {
    EXPECT_EQ(wire::pieceBytes(16000), 3200u);
    EXPECT_EQ(wire::pieceBytes(48000), 9600u);
    EXPECT_EQ(wire::pieceBytes(44100), 8820u);
    EXPECT_EQ(wire::pieceBytes(22050), 4410u);
    EXPECT_EQ(wire::pieceBytes(9), 2u);
}

TEST(RealtimeVivoraWire, SessionConfigNamesFormatRequestLanguageAndMode) {
    auto message =
        parsedWireMessage(wire::sessionConfigMessage({*platform::Uuid::parse(kWireRequestID), "pcm_16000", "ru",
                                                      TextProcessingMode::repairOnly, "com.example.Notes"}));
    EXPECT_EQ(message, nlohmann::json::parse(R"({"message_type": "session_config",
        "request_id": "6f9619ff-8b86-d011-b42d-00c04fc964ff", "audio_format": "pcm_16000", "language_code": "ru",
        "text_processing_mode": "repair_only", "client_app_bundle_id": "com.example.Notes"})"));
}

TEST(RealtimeVivoraWire, SessionConfigLeavesOutAnEmptyOrMissingBundleIdentifier) {
    for (const auto& bundle : {std::optional<std::string>(""), std::optional<std::string>()}) {
        auto message = parsedWireMessage(wire::sessionConfigMessage(
            {*platform::Uuid::parse(kWireRequestID), "pcm_8000", "ru", TextProcessingMode::recognitionOnly, bundle}));
        EXPECT_FALSE(message.contains("client_app_bundle_id"));
        EXPECT_EQ(message["text_processing_mode"], "no_llm");
    }
}

TEST(RealtimeVivoraWire, AudioChunkCarriesPaddedBase64AndTheCommitFlag) {
    auto message = parsedWireMessage(wire::audioChunkMessage(std::string("\x01\x02\x03\x04", 4), true));
    EXPECT_EQ(message, nlohmann::json::parse(
                           R"({"message_type": "input_audio_chunk", "audio_base_64": "AQIDBA==", "commit": true})"));
    EXPECT_EQ(parsedWireMessage(wire::audioChunkMessage("", false))["commit"], false);
}

TEST(RealtimeVivoraWire, ServerMessagesAreReadByTheirType) {
    using Kind = wire::ServerEvent::Kind;
    struct Case {
        const char* frame;
        Kind kind;
        std::optional<RealtimeVivoraResult> committed;
    };
    const Case cases[] = {
        {R"({"message_type": "committed_transcript", "text": "  Привет  \n"})", Kind::committed,
         RealtimeVivoraResult{"Привет", std::nullopt, false}},
        {R"({"message_type": "committed_transcript_with_timestamps", "text": "да", "raw_text": " да ",
             "trailing_was_incomplete_signal": true, "words": []})",
         Kind::committed, RealtimeVivoraResult{"да", " да ", true}},
        {R"({"message_type": "committed_transcript", "text": "x", "raw_text": 5,
             "trailing_was_incomplete_signal": "yes"})",
         Kind::committed, RealtimeVivoraResult{"x", std::nullopt, false}},
        {R"({"message_type": "committed_transcript", "text": " \n "})", Kind::ignored, std::nullopt},
        {R"({"message_type": "committed_transcript"})", Kind::ignored, std::nullopt},
        {R"({"message_type": "committed_transcript", "text": 7})", Kind::ignored, std::nullopt},
        {R"({"message_type": "partial_transcript", "text": "При"})", Kind::ignored, std::nullopt},
        {R"({"message_type": 3})", Kind::ignored, std::nullopt},
        {R"(["committed_transcript"])", Kind::ignored, std::nullopt},
        {"not json", Kind::ignored, std::nullopt},
        {R"({"message_type": "quota_exceeded", "message": "no"})", Kind::rejected, std::nullopt},
    };
    for (const auto& c : cases) {
        auto event = wire::readServerMessage(c.frame);
        EXPECT_EQ(event.kind, c.kind) << c.frame;
        EXPECT_EQ(event.committed, c.committed) << c.frame;
    }
}

TEST(RealtimeVivoraWire, EveryRelayErrorTypeRejects) {
    for (const char* type :
         {"error", "auth_error", "quota_exceeded", "rate_limited", "transcriber_error", "input_error",
          "commit_throttled", "unaccepted_terms", "queue_overflow", "resource_exhausted", "session_time_limit_exceeded",
          "chunk_size_exceeded", "insufficient_audio_activity", "throttled"}) {
        auto frame = std::string(R"({"message_type": ")") + type + "\"}";
        EXPECT_EQ(wire::readServerMessage(frame).kind, wire::ServerEvent::Kind::rejected) << type;
    }
}

TEST(RealtimeVivoraWire, RelayURLBecomesAWebSocketURLWithoutQueryOrFragment) {
    struct Case {
        const char* relay;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"https://api.example.com/v1/vivora/realtime?x=1#top", "wss://api.example.com/v1/vivora/realtime"},
        {"HTTP://127.0.0.1:8080/v1/vivora/realtime", "ws://127.0.0.1:8080/v1/vivora/realtime"},
        {"wss://relay.example/v1/vivora/realtime", "wss://relay.example/v1/vivora/realtime"},
        {"ws://relay.example/r", "ws://relay.example/r"},
        {"ftp://relay.example/r", std::nullopt},
        {"not a url", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto url = wire::webSocketURL(c.relay);
        if (c.expected) {
            ASSERT_TRUE(url) << c.relay;
            EXPECT_EQ(*url, *c.expected);
        } else {
            ASSERT_FALSE(url) << c.relay;
            EXPECT_EQ(url.error().code(), RealtimeVivoraErrorCode::relayUnavailable);
        }
    }
}
