/*
 * Verifies that a capture recovery identity is built only when an account namespace exists. The
 * identity uses the session ID as the request ID and copies the press-time model, text mode and
 * lowercase style into a context marked as capturing.
 */
#include "orvane/session/rules/SessionCaptureRecoveryIdentity.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(SessionCaptureRecoveryIdentity, OnlyASpoolNamespaceGetsAnIdentityWithThePressSettings) {
    PendingSessionStart pending;
    pending.sessionID = *platform::Uuid::parse("1d1d1d1d-0000-4000-8000-000000000001");
    pending.transcriptionModel = TranscriptionModel::vivoraV2Realtime;
    pending.textProcessingMode = TextProcessingMode::minimal;
    pending.textStylePreferences.alwaysLowercase = true;
    // A 64-character directory name, which fromDirectoryName accepts here.
    const std::string account(64, 'a');

    const auto identity = sessionCaptureRecoveryIdentity(HistoryAccountNamespace::fromDirectoryName(account), pending);
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->namespaceDirectoryName, account);
    EXPECT_EQ(identity->requestID, pending.sessionID);
    ASSERT_TRUE(identity->context);
    EXPECT_EQ(identity->context->model, TranscriptionModel::vivoraV2Realtime);
    EXPECT_EQ(identity->context->mode, TextProcessingMode::minimal);
    EXPECT_TRUE(identity->context->style.alwaysLowercase);
    EXPECT_EQ(identity->context->phase, CaptureRecoveryContext::Phase::capturing);

    // An absent namespace yields no identity even though the pending start is fully populated.
    EXPECT_FALSE(sessionCaptureRecoveryIdentity(std::nullopt, pending)) << "no account";
}

} // namespace
} // namespace orvane
