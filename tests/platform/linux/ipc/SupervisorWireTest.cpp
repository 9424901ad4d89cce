/*
 * Checks the supervisor wire format. Each listed kind decodes to what was encoded, including the
 * largest 64-bit value and a text of exactly kMaximumTextBytes, while a longer text is not
 * encoded. Damaged, cut, padded or oversized packets are refused, and the direction predicates
 * sort kinds into calls to the helper, calls to the application and replies.
 */
#include "platform/linux/ipc/SupervisorWire.h"

#include <gtest/gtest.h>

namespace orvane::platform::linux_host::supervisor_wire {
namespace {

TEST(SupervisorWire, EveryKindOfMessageDecodesToWhatWasEncoded) {
    const std::vector<Message> messages{
        {1, BindTask{true, "com.varnel.dictation", "0123abcd", "g", "n"}},
        {2, Heartbeat{"g", "n", 18446744073709551615ull, 5'000'000'000ull}},
        {3, ApplyPressure{-7, "g"}},
        {4, ReportMonitorHealth{"helper_heartbeat_stale", "g"}},
        {5, PrepareForTermination{"g", true}},
        {6, TextReply{std::string(kMaximumTextBytes, 'x')}},
        {7, BoolReply{false}},
    };
    for (const auto& message : messages) {
        auto bytes = encode(message);
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(decode(*bytes), message);
    }
}

TEST(SupervisorWire, ATextOverItsLimitIsNotEncoded) {
    EXPECT_FALSE(encode({1, TextReply{std::string(kMaximumTextBytes + 1, 'x')}}).has_value());
}

TEST(SupervisorWire, AnythingButAWholeMessageOfThisProtocolIsRefused) {
    const auto valid = *encode({9, PrepareForTermination{"g", false}});
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    // Copies the valid message with one byte replaced, so each case breaks exactly one thing.
    auto changed = [&](std::size_t index, std::uint8_t value) {
        auto bytes = valid;
        bytes[index] = value;
        return bytes;
    };
    auto withTrailingByte = valid;
    withTrailingByte.push_back(0);
    auto textLongerThanTheMessage = valid;
    textLongerThanTheMessage[10] = 200; // the generation's length
    // The cases treat byte 0 as the version and byte 1 as the kind, and the last byte as
    // PrepareForTermination's flag, which must be 0 or 1.
    const Case cases[] = {
        {"empty", {}},
        {"another version", changed(0, 2)},
        {"unknown kind", changed(1, 42)},
        {"kind zero", changed(1, 0)},
        {"flag that is neither 0 nor 1", changed(valid.size() - 1, 2)},
        {"cut short", std::vector<std::uint8_t>(valid.begin(), valid.end() - 1)},
        {"a byte too many", withTrailingByte},
        {"text longer than the message", textLongerThanTheMessage},
        {"over the largest message", std::vector<std::uint8_t>(kMaximumMessageBytes + 1, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // decode gives no message for any case, not even a partial one.
        EXPECT_FALSE(decode(c.bytes).has_value());
    }
}

TEST(SupervisorWire, CallsAreToldApartByTheirDirection) {
    EXPECT_TRUE(isCallToHelper(BindTask{}));
    EXPECT_TRUE(isCallToHelper(Heartbeat{}));
    EXPECT_FALSE(isCallToHelper(ApplyPressure{}));
    EXPECT_TRUE(isCallToApplication(ApplyPressure{}));
    EXPECT_TRUE(isCallToApplication(ReportMonitorHealth{}));
    EXPECT_TRUE(isCallToApplication(PrepareForTermination{}));
    // Replies count as neither kind of call.
    EXPECT_FALSE(isCallToApplication(TextReply{}));
    EXPECT_FALSE(isCallToHelper(BoolReply{}));
}

} // namespace
} // namespace orvane::platform::linux_host::supervisor_wire
