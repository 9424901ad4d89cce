/*
 * Checks that each BatchWebSocketUploadError factory gives a fixed what() text, with the protocol
 * failure quoting its reason in parentheses. It also checks that errors compare equal only when
 * they share both case and text.
 */
#include "orvane/transcription/BatchWebSocketUploadError.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

TEST(BatchWebSocketUploadError, EachCaseDescribesItself) {
    EXPECT_STREQ(BatchWebSocketUploadError::protocolFailure("quota").what(),
                 "The WebSocket upload was rejected (quota).");
    EXPECT_STREQ(BatchWebSocketUploadError::invalidRequest().what(), "The WebSocket upload request is invalid.");
    EXPECT_STREQ(BatchWebSocketUploadError::bodyTooLarge().what(), "The recording is too large for WebSocket upload.");
    EXPECT_STREQ(BatchWebSocketUploadError::deliveryUncertain().what(),
                 "The WebSocket upload ended before the server response arrived.");
}

// Equality looks at the carried text as well as the case: two protocol failures differ once their
// reasons differ.
TEST(BatchWebSocketUploadError, ProtocolFailuresAreEqualOnlyWithEqualTexts) {
    EXPECT_EQ(BatchWebSocketUploadError::protocolFailure("a"), BatchWebSocketUploadError::protocolFailure("a"));
    EXPECT_NE(BatchWebSocketUploadError::protocolFailure("a"), BatchWebSocketUploadError::protocolFailure("b"));
    EXPECT_NE(BatchWebSocketUploadError::invalidRequest(), BatchWebSocketUploadError::bodyTooLarge());
}

} // namespace
