/*
 * Tests the adapter that keeps the mounted history account in step with the signed-in session. The
 * fixture feeds it an identity flag, a credential generation number, a token fetch that parks its
 * continuation until the test answers it, and mount and unmount callbacks that record their calls
 * in order. A synchronization runs until it awaits a token, so each test decides when and with
 * what the token arrives. The tests cover overlapping synchronizations, credential changes,
 * unusable tokens, account switches and sign-out teardown.
 */
#include "orvane/history/HistoryAuthLifecycleAdapter.h"
#include "concurrency/Continuation.h"
#include "concurrency/Spawn.h"
#include "concurrency/VirtualTime.h"
#include "platform/linux/LinuxCrypto.h"

#include <gtest/gtest.h>

#include <deque>

namespace orvane {
namespace {

using concurrency::Continuation;

constexpr const char* kAdapterSubjectA = "8d3b5a2e-1f4c-4e6a-9b7d-0c2e4f6a8b1d";
constexpr const char* kAdapterSubjectB = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";

// The session the adapter reads: identity, credential generation, and tokens handed out when the test says.
class HistoryAuthLifecycleAdapterTest : public ::testing::Test {
protected:
    // `adapter_` is declared last, so every member these callbacks reach exists before the adapter
    // is built.
    HistoryAuthLifecycleAdapterTest()
        : adapter_({[this] { return hasIdentity_; }, [this] { return authority_; },
                    [this]() -> concurrency::Task<std::optional<std::string>> {
                        // The continuation is queued rather than resumed, which leaves the
                        // synchronization waiting until `answerToken` resumes it.
                        auto start = [this](Continuation<std::optional<std::string>> c) {
                            pendingTokens_.push_back(std::move(c));
                        };
                        co_return co_await concurrency::withContinuation<std::optional<std::string>>(start);
                    },
                    [this](const std::string& token) {
                        calls_.push_back("mount " + token);
                        return mountResult_;
                    },
                    [this] { calls_.emplace_back("unmount"); },
                    [this](const std::string& token) {
                        return HistoryAccountNamespace::fromSubject(token, AppChannel::prod, crypto_);
                    }}) {
        adapter_.setWillUnmount([this] { calls_.emplace_back("willUnmount"); });
    }

    // Runs the spawned synchronization until nothing more can run, so the returned handle is
    // either done or waiting for a token.
    concurrency::TaskHandle<bool> synchronize() {
        auto handle = concurrency::spawn(time_.main(), adapter_.synchronize());
        time_.runUntilIdle();
        return handle;
    }

    // Removes the chosen continuation before resuming it, so a request made during the resumption
    // is queued behind the ones still waiting.
    void answerToken(std::optional<std::string> token, std::size_t which = 0) {
        auto continuation = pendingTokens_.at(which);
        pendingTokens_.erase(pendingTokens_.begin() + static_cast<std::ptrdiff_t>(which));
        continuation.resume(std::move(token));
        time_.runUntilIdle();
    }

    concurrency::VirtualTime time_;
    platform::linux_host::LinuxCrypto crypto_;
    bool hasIdentity_ = true;
    std::uint64_t authority_ = 1;
    bool mountResult_ = true;
    std::deque<Continuation<std::optional<std::string>>> pendingTokens_;
    std::vector<std::string> calls_;
    HistoryAuthLifecycleAdapter adapter_;
};

TEST_F(HistoryAuthLifecycleAdapterTest, MountsTheAccountBehindTheToken) {
    auto sync = synchronize();
    EXPECT_FALSE(sync.isDone());
    answerToken(kAdapterSubjectA);
    ASSERT_TRUE(sync.isDone());
    EXPECT_TRUE(sync.get());
    EXPECT_EQ(calls_, std::vector<std::string>{std::string("mount ") + kAdapterSubjectA});
    EXPECT_TRUE(adapter_.activeAccountNamespace().has_value());

    // The same subject is mounted again and the mount's false result becomes the synchronization's
    // result: two mount calls in all.
    mountResult_ = false;
    auto again = synchronize();
    answerToken(kAdapterSubjectA);
    EXPECT_FALSE(again.get());
    EXPECT_EQ(calls_.size(), 2u);
}

TEST_F(HistoryAuthLifecycleAdapterTest, SignedOutUnmountsOnceAndThenHasNothingToDo) {
    auto first = synchronize();
    answerToken(kAdapterSubjectA);
    calls_.clear();
    hasIdentity_ = false;
    EXPECT_TRUE(synchronize().get());
    EXPECT_EQ(calls_, (std::vector<std::string>{"willUnmount", "unmount"}));
    EXPECT_TRUE(synchronize().get());
    EXPECT_EQ(calls_.size(), 2u);
}

// Each synchronization parks its own token request, so the first answer goes to the older one,
// which is then superseded and mounts nothing.
TEST_F(HistoryAuthLifecycleAdapterTest, AnOverlappedSynchronizationGivesWayToTheNewerOne) {
    auto first = synchronize();
    auto second = synchronize();
    answerToken(kAdapterSubjectA, 0);
    ASSERT_TRUE(first.isDone());
    EXPECT_FALSE(first.get());
    EXPECT_TRUE(calls_.empty());
    answerToken(kAdapterSubjectA, 0);
    EXPECT_TRUE(second.get());
    EXPECT_EQ(calls_.size(), 1u);
}

TEST_F(HistoryAuthLifecycleAdapterTest, ACredentialChangeDuringTheAwaitChangesNothing) {
    auto sync = synchronize();
    // The generation changes while the token is awaited, so the answer is discarded and the
    // session still counts as active.
    authority_ = 2;
    answerToken(kAdapterSubjectA);
    EXPECT_FALSE(sync.get());
    EXPECT_TRUE(calls_.empty());
    EXPECT_TRUE(adapter_.accountSessionIsActive());
}

TEST_F(HistoryAuthLifecycleAdapterTest, UnusableTokensMountNothing) {
    auto empty = synchronize();
    answerToken(std::string());
    EXPECT_FALSE(empty.get());
    EXPECT_TRUE(calls_.empty());

    // The identity was seen, so the unmount runs even though nothing was mounted.
    auto malformed = synchronize();
    answerToken(std::string("not-a-subject"));
    EXPECT_FALSE(malformed.get());
    // The identity was seen, so the unmount runs even though nothing was mounted.
    EXPECT_EQ(calls_, (std::vector<std::string>{"willUnmount", "unmount"}));
}

TEST_F(HistoryAuthLifecycleAdapterTest, SwitchingAccountsUnmountsTheOldOneFirst) {
    auto first = synchronize();
    answerToken(kAdapterSubjectA);
    const auto firstNamespace = adapter_.activeAccountNamespace();
    calls_.clear();
    auto second = synchronize();
    answerToken(kAdapterSubjectB);
    EXPECT_TRUE(second.get());
    EXPECT_EQ(calls_, (std::vector<std::string>{"willUnmount", "unmount", std::string("mount ") + kAdapterSubjectB}));
    EXPECT_NE(adapter_.activeAccountNamespace(), firstNamespace);
}

TEST_F(HistoryAuthLifecycleAdapterTest, SignOutUnmountsAtOnceAndHoldsMountingBackUntilTheSessionEnds) {
    auto first = synchronize();
    answerToken(kAdapterSubjectA);
    calls_.clear();

    // Teardown unmounts at once, and a second call makes no further calls.
    adapter_.prepareSignOutTeardown();
    EXPECT_EQ(calls_, (std::vector<std::string>{"willUnmount", "unmount"}));
    adapter_.prepareSignOutTeardown();
    EXPECT_EQ(calls_.size(), 2u);

    // While teardown is prepared, a synchronization fails without asking for a token. Once the
    // identity is gone, it succeeds and clears the prepared state with no further calls.
    EXPECT_FALSE(synchronize().get());
    EXPECT_TRUE(pendingTokens_.empty());
    EXPECT_TRUE(adapter_.signOutTeardownPrepared());

    hasIdentity_ = false;
    EXPECT_TRUE(synchronize().get());
    EXPECT_FALSE(adapter_.signOutTeardownPrepared());
    EXPECT_EQ(calls_.size(), 2u);
}

// The waiting synchronization gets its token only after teardown, so it returns false and mounts
// nothing.
TEST_F(HistoryAuthLifecycleAdapterTest, SignOutDuringTheTokenAwaitInvalidatesTheWaitingSynchronization) {
    auto sync = synchronize();
    adapter_.prepareSignOutTeardown();
    answerToken(kAdapterSubjectA);
    EXPECT_FALSE(sync.get());
    EXPECT_EQ(calls_, (std::vector<std::string>{"willUnmount", "unmount"}));
}

} // namespace
} // namespace orvane
