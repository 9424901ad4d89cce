/*
 * Tests the ready-result hand-off alone on the session fixture's history store. A result is first
 * held as pending, then handOff gives it to the store. The store writes it to the mounted
 * account's history, drops it when that account has history disabled, or keeps it in memory when
 * nothing is mounted; a result that names no account is refused. Each outcome is traced as event
 * name, request ID and details, and tests read the name through eventOf. Other tests cover
 * forgetting by request ID and adopting a write lease only from the pending result's own account.
 */
#include "orvane/session/components/ReadyResultHandOff.h"

#include "orvane/capture/AudioCaptureRecoveryLease.h"
#include "orvane/history/DictationHistoryStore.h"
#include "tests/orvane/capture/CaptureSpoolTestWorld.h"
#include "tests/orvane/session/support/SessionCoordinatorFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace orvane {
namespace {

// Payloads name the fixture's account namespace by default, the one most tests mount.
constexpr const char* kHandOffAccount = testsupport::kSessionFixtureAccountNamespace;

// A fixed UUID with its last byte set to n, so each test's results get distinct, predictable
// request IDs.
platform::Uuid handOffRequestID(std::uint8_t n) {
    platform::Uuid id = *platform::Uuid::parse("6F9619FF-8B86-4011-B42D-00C04FC96500");
    id.bytes[15] = n;
    return id;
}

// The hand-off on the session fixture's history store, without the coordinator; its trace is a list of events.
class ReadyResultHandOffTest : public testsupport::SessionCoordinatorFixture {
protected:
    void SetUp() override {
        buildWorld();
        // The trace joins event, upper-case request ID and details with spaces; eventOf reads back
        // only the part before the first space.
        handOff = std::make_unique<ReadyResultHandOff>(
            historyStore(), [this](std::string_view event, const platform::Uuid& requestID, std::string details) {
                events.push_back(std::string(event) + " " + requestID.upperString() + " " + details);
            });
    }
    // A ready result for request n, created now, with a transcript ending in n and 64 audio bytes
    // of value n; passing nullopt leaves the history namespace unset.
    PendingHistoryPayload payload(std::uint8_t n, std::optional<std::string> account = kHandOffAccount) {
        PendingHistoryPayload made;
        made.requestID = handOffRequestID(n);
        made.createdAt = time.wallNow();
        if (account) {
            made.historyNamespace = HistoryAccountNamespace::fromDirectoryName(*account);
        }
        made.transcript = "Готовый текст " + std::to_string(n);
        made.audioM4A = std::vector<std::uint8_t>(64, n);
        made.durationSeconds = 2.5;
        return made;
    }
    // Looks through the entries the store has published; tests run the clock to idle first so that
    // queued writes appear.
    bool historyHolds(const platform::Uuid& id) {
        for (const auto& entry : historyStore().published().entries.get()) {
            if (entry.id == id) {
                return true;
            }
        }
        return false;
    }
    std::string eventOf(std::size_t index) const {
        // Returns an empty string when no event exists at that index, so a missing event fails the
        // comparison instead of indexing past the end.
        return index < events.size() ? events[index].substr(0, events[index].find(' ')) : std::string();
    }

    std::unique_ptr<ReadyResultHandOff> handOff;
    std::vector<std::string> events;
};

TEST_F(ReadyResultHandOffTest, AResultOfTheMountedAccountReachesHistoryAndIsNoLongerPending) {
    ASSERT_TRUE(historyStore().mountNamespace(kHandOffAccount));
    // Lets the mount finish before the hand-off, so the store writes to history rather than
    // holding the result in memory.
    time.runUntilIdle();
    const auto result = payload(1);
    handOff->hold(result);
    ASSERT_TRUE(handOff->isPending(result.requestID));

    EXPECT_TRUE(handOff->handOff(result));
    EXPECT_FALSE(handOff->pending());
    ASSERT_EQ(events.size(), 1u);
    // text_chars is 15 for the transcript of request 1, a count of characters; its UTF-8 form
    // takes more bytes, so the count is not of bytes.
    EXPECT_EQ(events[0],
              "ready_result_handoff_accepted " + result.requestID.upperString() + " text_chars=15 audio_bytes=64");
    time.runUntilIdle();
    EXPECT_TRUE(historyHolds(result.requestID));
}

TEST_F(ReadyResultHandOffTest, AnAccountWithoutHistoryDropsTheResultAndItsSpooledAudio) {
    testsupport::CaptureSpoolTestWorld spool;
    const auto discards = spool.makePrivacyDiscards();
    const auto spoolFile = spool.writeIdentitySpool(testsupport::spoolIdentity(), 4);
    const auto directory = accountRoot() / kHandOffAccount;
    // A policy file with history disabled is written into the account's directory before mounting,
    // so that the mount reads it; the directory gets mode 0700 and the file 0600.
    std::filesystem::create_directories(directory);
    ::chmod(directory.c_str(), 0700);
    testsupport::writeFile(directory / "history-policy-v2.json",
                           R"({"enabled":false,"retention":"forever","audio":"legacy"})");
    ::chmod((directory / "history-policy-v2.json").c_str(), 0600);
    ASSERT_TRUE(historyStore().mountNamespace(kHandOffAccount));
    time.runUntilIdle();
    auto result = payload(2);
    // The lease ties the result to a spooled capture file, which the test then expects to be
    // removed along with the dropped result.
    result.recoveryLease = AudioCaptureRecoveryLease::make(spool.files().readRecord(spoolFile, spool.directory()),
                                                           spool.directory(), discards);
    handOff->hold(result);

    EXPECT_TRUE(handOff->handOff(result));
    // Both clocks are run: the spool's for the file removal and the fixture's for the store.
    spool.time().runUntilIdle();
    time.runUntilIdle();
    EXPECT_FALSE(std::filesystem::exists(spoolFile));
    EXPECT_FALSE(handOff->pending());
    EXPECT_EQ(eventOf(0), "ready_result_history_disabled");
    EXPECT_FALSE(historyHolds(result.requestID));
    // The store owns no result either, so the disabled policy dropped the result instead of
    // holding it.
    EXPECT_EQ(historyStore().ownedReadyResultCount(), 0u);
}

TEST_F(ReadyResultHandOffTest, WithoutAMountTheStoreHoldsTheResultInMemory) {
    const auto result = payload(3);
    handOff->hold(result);
    EXPECT_TRUE(handOff->handOff(result));
    EXPECT_FALSE(handOff->pending());
    // With no mount the store first accepts a hidden hold, then the hand-off reports acceptance,
    // and the store owns that one result in memory.
    EXPECT_EQ(eventOf(0), "ready_result_hidden_hold_accepted");
    EXPECT_EQ(eventOf(1), "ready_result_handoff_accepted");
    EXPECT_EQ(historyStore().ownedReadyResultCount(), 1u);
}

TEST_F(ReadyResultHandOffTest, AResultWithoutAnAccountIsRefusedAndStaysPending) {
    const auto result = payload(4, std::nullopt);
    handOff->hold(result);
    // A result with no history namespace is refused by both handOff and acceptHiddenHold, and it
    // remains the pending one.
    EXPECT_FALSE(handOff->handOff(result));
    ASSERT_TRUE(handOff->pending());
    EXPECT_EQ(handOff->pending()->requestID, result.requestID);
    EXPECT_EQ(eventOf(0), "ready_result_handoff_refused");
    EXPECT_FALSE(handOff->acceptHiddenHold(result));
}

TEST_F(ReadyResultHandOffTest, OnlyThePendingResultOfTheRequestIsForgottenOrGivenTheMountedLease) {
    const auto result = payload(5);
    handOff->hold(result);
    // Forgetting an unrelated request leaves the pending result in place, and pendingOf returns
    // null for that other ID.
    handOff->forget(handOffRequestID(99));
    EXPECT_TRUE(handOff->isPending(result.requestID));
    EXPECT_EQ(handOff->pendingOf(handOffRequestID(99)), nullptr);

    ASSERT_TRUE(historyStore().mountNamespace(std::string(64, 'c')));
    // The lease of an account named by 64 'c' characters does not match the result's account and
    // is not adopted; after remounting the result's own account, the current lease is adopted.
    EXPECT_FALSE(handOff->adoptMountedLease(*historyStore().currentWriteLease())) << "another account's lease";
    EXPECT_FALSE(handOff->pending()->historyWriteLease);
    historyStore().unmount();
    ASSERT_TRUE(historyStore().mountNamespace(kHandOffAccount));
    EXPECT_TRUE(handOff->adoptMountedLease(*historyStore().currentWriteLease()));
    EXPECT_EQ(handOff->pending()->historyWriteLease, historyStore().currentWriteLease());

    handOff->forget(result.requestID);
    EXPECT_FALSE(handOff->pending());
    // Runs any work the mounts and unmount queued before the test ends.
    time.runUntilIdle();
}

} // namespace
} // namespace orvane
