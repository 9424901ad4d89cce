/*
 * Checks that an error thrown as a CodedError subclass keeps its message and code when caught as
 * the base orvane::Error.
 */
#include "concurrency/Error.h"

#include <gtest/gtest.h>

#include <string>

namespace {

enum class CodedErrorTestCode { first, second };

class CodedErrorTestError : public orvane::CodedError<CodedErrorTestCode> {
public:
    using CodedError::CodedError;
};

} // namespace

TEST(CodedError, KeepsItsCodeAndMessageWhenCaughtAsTheBaseError) {
    try {
        throw CodedErrorTestError(CodedErrorTestCode::second, "second went wrong");
    } catch (const orvane::Error& error) {
        EXPECT_EQ(error.message(), "second went wrong");
        EXPECT_STREQ(error.what(), "second went wrong");
        // dynamic_cast through the base reference recovers the subclass, and with it the code that
        // the base interface does not expose.
        const auto* coded = dynamic_cast<const CodedErrorTestError*>(&error);
        ASSERT_NE(coded, nullptr);
        EXPECT_EQ(coded->code(), CodedErrorTestCode::second);
    }
}
