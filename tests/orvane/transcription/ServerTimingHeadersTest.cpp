/*
 * Checks parseHandlerTotalMsHeader and parseServerTotalMsHeader, which read a millisecond count
 * from their own response headers. Both accept only an optional sign followed by digits that fit
 * int64. The handler value is then clamped to 0 through 120000, while a server value outside that
 * range yields none.
 */
#include "orvane/transcription/ServerTimingHeaders.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// A 200 response that carries only the header under test.
platform::HttpResponse withHeader(std::string name, std::string value) {
    platform::HttpResponse response;
    response.statusCode = 200;
    response.headers.set(std::move(name), std::move(value));
    return response;
}

TEST(ServerTimingHeaders, HandlerTimeIsClampedAndServerTimeOutsideTheRangeIsRejected) {
    struct Case {
        std::string value;
        std::optional<std::int64_t> handler;
        std::optional<std::int64_t> server;
    };
    // -9223372036854775808 fits int64 and so clamps to 0 for the handler, while
    // 99999999999999999999 overflows and is rejected by both parsers.
    const std::vector<Case> cases = {
        {"42", 42, 42},
        {"+42", 42, 42},
        {"-5", 0, std::nullopt},
        {"250000", 120'000, std::nullopt},
        {"120000", 120'000, 120'000},
        {"120001", 120'000, std::nullopt},
        {"-1", 0, std::nullopt},
        {"0", 0, 0},
        {"42ms", std::nullopt, std::nullopt},
        {" 42", std::nullopt, std::nullopt},
        {"4 2", std::nullopt, std::nullopt},
        {"+-4", std::nullopt, std::nullopt},
        {"+", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"4.2", std::nullopt, std::nullopt},
        {"99999999999999999999", std::nullopt, std::nullopt},
        {"-9223372036854775808", 0, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseHandlerTotalMsHeader(withHeader("X-Handler-Total-Ms", c.value)), c.handler) << c.value;
        EXPECT_EQ(parseServerTotalMsHeader(withHeader("X-Server-Total-Ms", c.value)), c.server) << c.value;
    }
}

// The lower-case name still matches, while the handler parser ignores the server header.
TEST(ServerTimingHeaders, HeaderNamesAreMatchedWithoutRegardToCase) {
    EXPECT_EQ(parseServerTotalMsHeader(withHeader("x-server-total-ms", "17")), 17);
    EXPECT_EQ(parseHandlerTotalMsHeader(withHeader("X-Server-Total-Ms", "17")), std::nullopt);
}

} // namespace
