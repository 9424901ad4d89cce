#include "orvane/session/rules/LowercaseSnakeToken.h"

#include <gtest/gtest.h>

#include <string_view>

namespace orvane {
namespace {

TEST(LowercaseSnakeToken, AcceptsOnlyAsciiDigitsLowerCaseLettersAndTheUnderscore) {
    struct Case {
        std::string_view text;
        bool token;
    };
    const Case cases[] = {
        {"repaste_within_10s", true},
        {"", true},
        {"_", true},
        {"0123456789", true},
        {"abcdefghijklmnopqrstuvwxyz", true},
        {"Repaste", false},
        {"repaste_Within", false},
        {"re-paste", false},
        {"re paste", false},
        {"repaste.10s", false},
        {"\xd0\xbf\xd1\x80\xd0\xb8", false}, // Cyrillic letters
        {"caf\xc3\xa9", false},              // one non-ASCII letter at the end
        {std::string_view("ab\0c", 4), false},
        {"{", false}, // the bytes right after 'z' and before 'a', '0' and after '9'
        {"`", false},
        {"/", false},
        {":", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isLowercaseSnakeToken(c.text), c.token) << '"' << c.text << '"';
    }
}

} // namespace
} // namespace orvane
