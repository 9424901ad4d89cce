/*
 * Tests the wrapper that lets the history code hold a capture recovery lease. Wrapping null gives
 * null. A durable stage discards the spool file only when both the namespace and the request match
 * that dictation. An explicit discard removes the file once pending work has run.
 */
#include "orvane/session/components/CaptureRecoveryLeaseForHistory.h"

#include "orvane/capture/AudioCaptureRecoveryLease.h"
#include "tests/orvane/capture/CaptureSpoolTestWorld.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

class CaptureRecoveryLeaseForHistoryTest : public ::testing::Test {
protected:
    // Writes a spool file for the test identity and records its path, then builds the lease from
    // the record read back from disk.
    std::shared_ptr<AudioCaptureRecoveryLease> leaseOnSpoolFile() {
        spoolFile_ = world_.writeIdentitySpool(testsupport::spoolIdentity(), 4);
        return AudioCaptureRecoveryLease::make(world_.files().readRecord(spoolFile_, world_.directory()),
                                               world_.directory(), discards_);
    }

    testsupport::CaptureSpoolTestWorld world_;
    // The same discards object is handed to every lease this fixture makes.
    std::shared_ptr<CaptureRecoveryPrivacyDiscards> discards_ = world_.makePrivacyDiscards();
    std::filesystem::path spoolFile_;
};

TEST_F(CaptureRecoveryLeaseForHistoryTest, NoCaptureLeaseGivesNoHistoryLease) {
    EXPECT_EQ(CaptureRecoveryLeaseForHistory::wrap(nullptr), nullptr);
}

TEST_F(CaptureRecoveryLeaseForHistoryTest, DurableStagingRemovesOnlyTheSpoolFileOfThatDictation) {
    auto lease = CaptureRecoveryLeaseForHistory::wrap(leaseOnSpoolFile());
    auto otherRequest = testsupport::spoolRequest();
    // Flipping one bit of the first byte gives a request that differs from the real one only
    // slightly.
    otherRequest.bytes[0] ^= 0x01;

    lease->discardAfterDurableStage(testsupport::kSpoolNamespace, otherRequest);
    lease->discardAfterDurableStage(testsupport::kOtherSpoolNamespace, testsupport::spoolRequest());
    // Neither a different request nor a different namespace removes the file.
    EXPECT_TRUE(std::filesystem::exists(spoolFile_));

    lease->discardAfterDurableStage(testsupport::kSpoolNamespace, testsupport::spoolRequest());
    EXPECT_FALSE(std::filesystem::exists(spoolFile_));
}

TEST_F(CaptureRecoveryLeaseForHistoryTest, AnExplicitDiscardRemovesTheSpoolFile) {
    auto lease = CaptureRecoveryLeaseForHistory::wrap(leaseOnSpoolFile());
    lease->discardExplicitly();
    // The file is checked only after the pending work has run.
    world_.time().runUntilIdle();
    EXPECT_FALSE(std::filesystem::exists(spoolFile_));
}

} // namespace
} // namespace orvane
