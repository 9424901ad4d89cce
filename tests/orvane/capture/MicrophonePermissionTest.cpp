/*
 * Checks the asynchronous microphone permission request against a simulated desktop. A state that
 * is already decided is answered without a prompt. An undecided state waits until the user answers
 * the prompt. Each case builds its own virtual time and desktop, so pending requests and call-log
 * counts do not carry over from one case to the next.
 */
#include "orvane/capture/MicrophonePermission.h"

#include "concurrency/Spawn.h"
#include "concurrency/VirtualTime.h"
#include "platform/sim/SimDesktop.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using platform::MicrophoneAuthorization;

TEST(MicrophonePermission, ADecidedPermissionIsAnsweredWithoutAPrompt) {
    struct Case {
        MicrophoneAuthorization platform;
        MicrophonePermissionStatus expected;
    };
    const Case cases[] = {
        {MicrophoneAuthorization::authorized, MicrophonePermissionStatus::authorized},
        {MicrophoneAuthorization::denied, MicrophonePermissionStatus::denied},
        {MicrophoneAuthorization::restricted, MicrophonePermissionStatus::restricted},
    };
    for (const auto& c : cases) {
        concurrency::VirtualTime time;
        platform::sim::SimDesktop desktop(time, {.microphone = c.platform});
        auto request = concurrency::spawn(time.main(), MicrophonePermission::requestIfNeeded(desktop.permissions()));
        time.runUntilIdle();
        ASSERT_TRUE(request.isDone());
        EXPECT_EQ(request.get(), c.expected);
        // The call log shows that no prompt was asked for.
        EXPECT_EQ(desktop.callLog().count("permissions.requestMicrophone"), 0u);
    }
}

TEST(MicrophonePermission, AnUndecidedPermissionWaitsForTheUsersAnswer) {
    for (bool allow : {true, false}) {
        concurrency::VirtualTime time;
        platform::sim::SimDesktop desktop(time, {.microphone = MicrophoneAuthorization::notDetermined});
        auto request = concurrency::spawn(time.main(), MicrophonePermission::requestIfNeeded(desktop.permissions()));
        time.runUntilIdle();
        // The request is still pending while the prompt is open, with one request outstanding.
        EXPECT_FALSE(request.isDone());
        EXPECT_EQ(desktop.permissions().pendingMicrophoneRequests(), 1u);

        desktop.permissions().answerMicrophonePrompt(allow);
        time.runUntilIdle();
        ASSERT_TRUE(request.isDone());
        // A refusal at the prompt is reported as denied.
        EXPECT_EQ(request.get(), allow ? MicrophonePermissionStatus::authorized : MicrophonePermissionStatus::denied);
    }
}

} // namespace
} // namespace orvane
