/*
 * Checks the recovery receipt's JSON form. Encoding writes compact JSON with sorted keys and no
 * final line feed. Decoding allows any whitespace and key order, but refuses anything other than
 * one object holding exactly the seven expected keys with valid values. An invalid receipt still
 * encodes but its bytes do not decode, a text that is not UTF-8 cannot be encoded, and inputs over
 * 2048 bytes are refused before parsing.
 */
#include "shared/MemorySupervisorRecoveryReceipt.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using orvane::MemorySupervisorRecoveryReceipt;

namespace {

// Canonical lower-case UUID used as the generation of every valid receipt here.
constexpr const char* kReceiptGeneration = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f";

MemorySupervisorRecoveryReceipt validReceipt() {
    // Hard-limit receipt with 12 samples and a threshold of 1 GiB (1,073,741,824 bytes), matching
    // kReceiptBytes field for field.
    return MemorySupervisorRecoveryReceipt::hardLimit(kReceiptGeneration, 12, 1'073'741'824);
}

// Expected encoding of validReceipt: seven keys in byte order from action to version, with no
// spaces or line breaks.
const std::string kReceiptBytes = R"({"action":"graceful_then_bounded_signals","generation":")" +
                                  std::string(kReceiptGeneration) +
                                  R"(","hardThresholdBytes":1073741824,"reason":"hard_limit","sampleCount":12,)"
                                  R"("schema":"tavrin-memory-supervisor-recovery-v1","version":1})";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    // Replaces only the first occurrence of from, so each damaged case below changes exactly one
    // spot.
    text.replace(text.find(from), from.size(), to);
    return text;
}

} // namespace

TEST(MemorySupervisorRecoveryReceipt, EncodesCompactSortedKeysWithoutAFinalLineFeed) {
    const auto bytes = validReceipt().encode();
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, kReceiptBytes);
    EXPECT_TRUE(bytes->starts_with(R"({"action")"));
    EXPECT_TRUE(bytes->ends_with(R"("version":1})"));
}

TEST(MemorySupervisorRecoveryReceipt, WhatIsEncodedDecodesToTheSameReceipt) {
    const auto receipt = validReceipt();
    // Round trip: decoding what was encoded must give an equal receipt.
    EXPECT_EQ(MemorySupervisorRecoveryReceipt::decode(*receipt.encode()), receipt);
    // Whitespace and key order are free on reading; other valid reasons are accepted.
    const std::string spaced = "{ \"version\" : 1,\n \"schema\":\"tavrin-memory-supervisor-recovery-v1\", "
                               "\"sampleCount\":3, \"reason\":\"sampler_failed\", \"hardThresholdBytes\":9, "
                               "\"generation\":\"" +
                               std::string(kReceiptGeneration) + "\", \"action\":\"graceful_then_bounded_signals\" }\n";
    const auto decoded = MemorySupervisorRecoveryReceipt::decode(spaced);
    ASSERT_TRUE(decoded);
    // sampler_failed is accepted as a reason alongside hard_limit, and the sample count decodes as
    // written.
    EXPECT_EQ(decoded->reason, "sampler_failed");
    EXPECT_EQ(decoded->sampleCount, 3u);
}

TEST(MemorySupervisorRecoveryReceipt, InvalidValuesFailValidation) {
    // Each entry damages one field of a valid receipt. The loop checks that the receipt fails
    // isValid, still encodes, and that its bytes decode to none, so decode validates values after
    // parsing.
    const std::vector<std::pair<const char*, std::function<void(MemorySupervisorRecoveryReceipt&)>>> cases{
        {"schema", [](auto& r) { r.schema = "tavrin-memory-supervisor-recovery-v2"; }},
        {"version 2", [](auto& r) { r.version = 2; }},
        {"reason", [](auto& r) { r.reason = "bored"; }},
        {"upper-case generation", [](auto& r) { r.generation = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"; }},
        {"sample count 0", [](auto& r) { r.sampleCount = 0; }},
        {"hard threshold 0", [](auto& r) { r.hardThresholdBytes = 0; }},
        {"action", [](auto& r) { r.action = "kill"; }},
    };
    EXPECT_TRUE(validReceipt().isValid());
    for (const auto& [name, damage] : cases) {
        auto receipt = validReceipt();
        damage(receipt);
        EXPECT_FALSE(receipt.isValid()) << name;
        // encode does not validate, so a damaged receipt still produces bytes.
        ASSERT_TRUE(receipt.encode()) << name;
        EXPECT_EQ(MemorySupervisorRecoveryReceipt::decode(*receipt.encode()), std::nullopt) << name;
    }
}

TEST(MemorySupervisorRecoveryReceipt, DamagedOrForeignBytesDecodeAsNone) {
    // Each case breaks one rule of the reader. The input must be non-empty and hold a single
    // top-level object with nothing after it. That object needs exactly seven distinct keys and
    // flat values. Its numbers must be plain non-negative integers that fit in 64 bits, and its
    // text must be valid UTF-8.
    const std::vector<std::pair<const char*, std::string>> cases{
        {"empty", ""},
        {"eighth key", replaced(kReceiptBytes, R"("version":1})", R"("version":1,"extra":0})")},
        {"missing key", replaced(kReceiptBytes, R"("sampleCount":12,)", "")},
        {"repeated key", replaced(kReceiptBytes, R"("version":1})", R"("version":1,"version":1})")},
        {"version as text", replaced(kReceiptBytes, R"("version":1)", R"("version":"1")")},
        {"version with fraction", replaced(kReceiptBytes, R"("version":1)", R"("version":1.0)")},
        {"count with exponent", replaced(kReceiptBytes, R"("sampleCount":12)", R"("sampleCount":1.2e1)")},
        {"negative count", replaced(kReceiptBytes, R"("sampleCount":12)", R"("sampleCount":-12)")},
        {"count beyond 64 bits",
         replaced(kReceiptBytes, R"("sampleCount":12)", R"("sampleCount":18446744073709551616)")},
        {"nested value", replaced(kReceiptBytes, R"("sampleCount":12)", R"("sampleCount":{"n":12})")},
        {"null value", replaced(kReceiptBytes, R"("sampleCount":12)", R"("sampleCount":null)")},
        {"array", "[" + kReceiptBytes + "]"},
        {"two objects", kReceiptBytes + kReceiptBytes},
        {"trailing garbage", kReceiptBytes + "x"},
        {"trailing NUL", kReceiptBytes + std::string(1, '\0')},
        {"truncated", kReceiptBytes.substr(0, kReceiptBytes.size() - 1)},
        {"invalid UTF-8", replaced(kReceiptBytes, "hard_limit", "hard_\xff")},
        {"number only", "1"},
    };
    for (const auto& [name, bytes] : cases)
        EXPECT_EQ(MemorySupervisorRecoveryReceipt::decode(bytes), std::nullopt) << name;
}

TEST(MemorySupervisorRecoveryReceipt, InputsOverTwoKilobytesAreRefusedBeforeParsing) {
    std::string padded = kReceiptBytes;
    // Inserts spaces after the opening brace until the text is exactly 2048 bytes. That whitespace
    // is still valid JSON, so this length decodes.
    padded.insert(1, 2048 - padded.size(), ' ');
    ASSERT_EQ(padded.size(), 2048u);
    EXPECT_TRUE(MemorySupervisorRecoveryReceipt::decode(padded));
    // One more space makes 2049 bytes, which is refused even though the JSON means the same.
    padded.insert(1, " ");
    EXPECT_EQ(MemorySupervisorRecoveryReceipt::decode(padded), std::nullopt);
}

TEST(MemorySupervisorRecoveryReceipt, ATextThatIsNotUtf8CannotBeEncoded) {
    auto receipt = validReceipt();
    // A lone lead byte with no continuation byte is not valid UTF-8, so encode returns none rather
    // than writing it.
    receipt.reason = "\xc3";
    EXPECT_EQ(receipt.encode(), std::nullopt);
}
