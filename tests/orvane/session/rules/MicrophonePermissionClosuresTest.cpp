/*
 * Checks the closures that report and request microphone permission. The status closure maps the
 * platform authorization onto MicrophonePermissionStatus. The request closure is awaited from
 * another queue and asks the platform on the main executor, answering at once when the permission
 * is decided and otherwise waiting for the user's answer. A wrapper around the simulated desktop's
 * permissions counts every microphone question that arrives off the main executor, and virtual
 * time drives the queues and the prompt.
 */
#include "orvane/session/rules/MicrophonePermissionClosures.h"

#include "concurrency/Spawn.h"
#include "concurrency/VirtualTime.h"
#include "platform/sim/SimDesktop.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using Authorization = platform::MicrophoneAuthorization;

// The simulated permissions, noting whether each question reached them on the main executor.
class MainNotingPermissions final : public platform::Permissions {
public:
    MainNotingPermissions(platform::Permissions& inner, concurrency::Executor& main) : inner_(inner), main_(main) {}

    platform::MicrophoneAuthorization microphoneAuthorization() const override {
        // Counted on every call, so one question asked off the main executor is enough to fail the
        // checks that expect zero.
        offMainCalls_ += main_.isCurrent() ? 0 : 1;
        return inner_.microphoneAuthorization();
    }
    void requestMicrophoneAccess(std::function<void(bool granted)> completion) override {
        offMainCalls_ += main_.isCurrent() ? 0 : 1;
        inner_.requestMicrophoneAccess(std::move(completion));
    }
    bool isAccessibilityTrusted(bool prompt) override { return inner_.isAccessibilityTrusted(prompt); }

    int offMainCalls() const { return offMainCalls_; }

private:
    platform::Permissions& inner_;
    concurrency::Executor& main_;
    // Mutable because the const status query must still count its calls.
    mutable int offMainCalls_ = 0;
};

class MicrophonePermissionClosuresTest : public ::testing::Test {
protected:
    concurrency::VirtualTime time;
    platform::sim::SimDesktop desktop{time};
    MainNotingPermissions permissions{desktop.permissions(), time.main()};

    // Awaits the request closure from a task on a queue of its own, as a caller off the main thread would.
    concurrency::TaskHandle<MicrophonePermissionStatus> requestFromAnotherQueue() {
        auto request = makeMicrophonePermissionRequest(permissions, time.main());
        auto queue = time.makeSerialQueue("microphone-closure-caller");
        // The closure and the queue are passed as coroutine parameters, which are copied into the
        // coroutine frame. Lambda captures would instead die with the temporary lambda once body
        // returns.
        auto body =
            [](std::function<concurrency::Task<MicrophonePermissionStatus>()> closure,
               std::shared_ptr<concurrency::SerialQueue> caller) -> concurrency::Task<MicrophonePermissionStatus> {
            // Hopping to the caller's queue first makes the closure start off the main executor.
            co_await concurrency::hopTo(*caller);
            co_return co_await closure();
        };
        return concurrency::spawn(*queue, body(std::move(request), queue));
    }
};

TEST_F(MicrophonePermissionClosuresTest, TheStatusClosureMapsThePlatformStatusAndAnUnknownOneAsDenied) {
    const auto status = makeMicrophonePermissionStatusProvider(desktop.permissions());
    // An authorization value outside the enumeration must come out as denied.
    const std::pair<Authorization, MicrophonePermissionStatus> cases[] = {
        {Authorization::notDetermined, MicrophonePermissionStatus::notDetermined},
        {Authorization::restricted, MicrophonePermissionStatus::restricted},
        {Authorization::denied, MicrophonePermissionStatus::denied},
        {Authorization::authorized, MicrophonePermissionStatus::authorized},
        {static_cast<Authorization>(17), MicrophonePermissionStatus::denied},
    };
    for (const auto& [platformStatus, expected] : cases) {
        desktop.permissions().setMicrophoneAuthorization(platformStatus);
        EXPECT_EQ(status(), expected) << static_cast<int>(platformStatus);
    }
}

TEST_F(MicrophonePermissionClosuresTest, ADecidedPermissionIsAnsweredWithoutAPromptAfterAskingOnTheMainExecutor) {
    for (const auto decided : {Authorization::authorized, Authorization::denied, Authorization::restricted}) {
        desktop.permissions().setMicrophoneAuthorization(decided);
        auto request = requestFromAnotherQueue();
        time.runUntilIdle();
        // No pending request means no prompt was shown for an already decided permission.
        EXPECT_EQ(desktop.permissions().pendingMicrophoneRequests(), 0u);
        ASSERT_TRUE(request.isDone());
        // The expected status comes from a provider on the unwrapped permissions, so building it
        // does not add to the off-main count.
        EXPECT_EQ(request.get(), makeMicrophonePermissionStatusProvider(desktop.permissions())());
        // The count is never reset, so this check covers every earlier iteration as well.
        EXPECT_EQ(permissions.offMainCalls(), 0) << "the platform is asked on the main executor only";
    }
}

TEST_F(MicrophonePermissionClosuresTest, AnUndecidedPermissionWaitsForTheUsersAnswer) {
    for (const bool allow : {true, false}) {
        desktop.permissions().setMicrophoneAuthorization(Authorization::notDetermined);
        auto request = requestFromAnotherQueue();
        // Forty virtual seconds pass without an answer, showing that the request has no timeout
        // that short.
        time.advance(std::chrono::seconds(40));
        EXPECT_FALSE(request.isDone()) << "the prompt stays as long as the user needs";
        ASSERT_EQ(desktop.permissions().pendingMicrophoneRequests(), 1u);

        desktop.permissions().answerMicrophonePrompt(allow);
        time.runUntilIdle();
        ASSERT_TRUE(request.isDone());
        EXPECT_EQ(request.get(), allow ? MicrophonePermissionStatus::authorized : MicrophonePermissionStatus::denied);
        EXPECT_EQ(permissions.offMainCalls(), 0);
    }
}

} // namespace
} // namespace orvane
