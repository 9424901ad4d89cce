/*
 * Tests `makeCrashDiagnosticEnvelope`, which wraps a raw crash payload in a five-field JSON object
 * with a diagnostic id and the bundle values, or returns nullopt. It also tests
 * `isClientCrashReportingEnabled`, which reads a stored switch and falls back to a default from
 * the process info. The helpers build byte payloads of exact sizes, so the tests can reach
 * `kCrashPayloadByteLimit` and `kCrashEnvelopeByteLimit` to the byte.
 */
#include "orvane/shell/runtime/CrashDiagnosticEnvelope.h"

#include "platform/sim/SimPreferences.h"
#include "platform/sim/SimProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace orvane {
namespace {

// Dereferenced without a check, so the literal must parse.
const platform::Uuid kCrashDiagnosticID = *platform::Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");

std::vector<std::uint8_t> crashPayloadBytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// {"p":"<filler>"} of exactly `size` bytes, with `slashes` of the filler being "/" (the envelope writes each as "\/").
std::vector<std::uint8_t> paddedCrashPayload(std::size_t size, std::size_t slashes = 0) {
    const std::string open = "{\"p\":\"";
    const std::string close = "\"}";
    // The fixed framing is 8 bytes, so size must be at least 8; size 10 gives {"p":"aa"}.
    std::string filler(size - open.size() - close.size(), 'a');
    // Turns the first `slashes` filler bytes into slashes, so slashes must not exceed the filler
    // length.
    std::fill_n(filler.begin(), slashes, '/');
    return crashPayloadBytes(open + filler + close);
}

std::optional<std::string> envelopeOf(std::span<const std::uint8_t> payload,
                                      std::string_view bundle = "com.varnel.dictation") {
    return makeCrashDiagnosticEnvelope(payload, kCrashDiagnosticID, bundle, "1.4", "412");
}

TEST(CrashDiagnosticEnvelope, WrapsThePayloadWithItsIdentifierAndBundleValues) {
    const auto envelope = envelopeOf(crashPayloadBytes(R"({"crashDiagnostics":[{"signal":11}],"timeStamp":"a/b"})"));
    ASSERT_TRUE(envelope);
    const auto parsed = nlohmann::json::parse(*envelope);
    EXPECT_EQ(parsed.size(), 5u);
    // The id is written in uppercase, though it was parsed from lowercase text.
    EXPECT_EQ(parsed["diagnostic_id"], "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(parsed["bundle_id"], "com.varnel.dictation");
    EXPECT_EQ(parsed["app_version"], "1.4");
    EXPECT_EQ(parsed["client_build"], "412");
    EXPECT_EQ(parsed["metric_kit_payload"]["crashDiagnostics"][0]["signal"], 11);
    EXPECT_NE(envelope->find(R"(a\/b)"), std::string::npos); // the platform encoder's slash escaping
}

TEST(CrashDiagnosticEnvelope, DropsPayloadsThatAreNoJsonObject) {
    // Covers an array, a string, a truncated object, empty input, trailing data and an invalid
    // UTF-8 byte; each must yield no envelope.
    for (const char* payload : {"[1,2]", "\"text\"", "{", "", "{\"a\":1} trailing", "{\"bad\":\"\xff\"}"})
        EXPECT_EQ(envelopeOf(crashPayloadBytes(payload)), std::nullopt) << payload;
}

TEST(CrashDiagnosticEnvelope, APayloadAtTheLimitIsKeptAndOneByteMoreDropped) {
    // The payload limit counts the raw payload bytes.
    EXPECT_TRUE(envelopeOf(paddedCrashPayload(kCrashPayloadByteLimit)).has_value());
    EXPECT_EQ(envelopeOf(paddedCrashPayload(kCrashPayloadByteLimit + 1)), std::nullopt);
}

TEST(CrashDiagnosticEnvelope, AnEnvelopeAtTheLimitIsKeptAndOneByteMoreDropped) {
    // Escaped slashes grow the envelope beyond the payload; choose how many to land exactly on the limit.
    const std::size_t payloadSize = 900'000;
    // The base envelope of a 900,000-byte payload without slashes. Each slash adds one envelope
    // byte, because it is written as "\/", so limit minus base slashes lands exactly on the limit.
    // This assumes the base is no larger than the limit.
    const std::size_t base = envelopeOf(paddedCrashPayload(payloadSize))->size();
    const std::size_t slashes = kCrashEnvelopeByteLimit - base;

    const auto atLimit = envelopeOf(paddedCrashPayload(payloadSize, slashes));
    ASSERT_TRUE(atLimit);
    EXPECT_EQ(atLimit->size(), kCrashEnvelopeByteLimit);
    EXPECT_EQ(envelopeOf(paddedCrashPayload(payloadSize, slashes + 1)), std::nullopt);
}

TEST(CrashDiagnosticEnvelope, LongBundleValuesAreCutToWholeCharacters) {
    // Both results are 128 bytes: 128 ASCII b's, and 64 of the 70 two-byte "й" characters, so the
    // cut falls on a character boundary.
    const std::string longBundle(200, 'b');
    std::string longVersion;
    for (int i = 0; i < 70; ++i)
        longVersion += "й";
    const auto envelope =
        makeCrashDiagnosticEnvelope(crashPayloadBytes("{}"), kCrashDiagnosticID, longBundle, longVersion, "412");
    ASSERT_TRUE(envelope);
    const auto parsed = nlohmann::json::parse(*envelope);
    EXPECT_EQ(parsed["bundle_id"], std::string(128, 'b'));
    std::string cut;
    for (int i = 0; i < 64; ++i)
        cut += "й";
    EXPECT_EQ(parsed["app_version"], cut);
}

TEST(CrashDiagnosticEnvelope, TheStoredSwitchWinsAndOnlyABooleanCounts) {
    // A stored boolean overrides the info default. A stored non-boolean is ignored in favour of
    // the default, and a non-boolean default counts as absent, which means off.
    const struct {
        const char* why;
        std::optional<platform::PropertyValue> stored;
        std::optional<platform::PropertyValue> info;
        bool enabled;
    } cases[] = {
        {"nothing anywhere", std::nullopt, std::nullopt, false},
        {"preference off over default on", false, true, false},
        {"preference on over default off", true, false, true},
        {"default alone", std::nullopt, true, true},
        {"a text preference is ignored", "true", false, false},
        {"a text preference defers to the default", "true", true, true},
        {"a text default counts as absent", std::nullopt, "true", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        platform::sim::SimPreferences preferences;
        // Fresh preferences and a fresh process for each case, so no case sees another case's
        // values.
        auto suite = *preferences.openSuite("com.varnel.dictation.crash");
        if (c.stored) {
            ASSERT_TRUE(suite->set("clientCrashReportingEnabled", *c.stored));
        }
        platform::sim::SimProcess process;
        // A nullopt case leaves the process with no default.
        process.setInfoValue("OVClientCrashReportingDefaultEnabled", c.info);
        EXPECT_EQ(isClientCrashReportingEnabled(*suite, process), c.enabled);
    }
}

} // namespace
} // namespace orvane
