#include "orvane/session/rules/RecoverableReplayTarget.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

FocusedElementCapture replayTargetIn(std::optional<std::string> bundle) {
    FocusedElementCapture capture;
    capture.bundleIdentifier = std::move(bundle);
    return capture;
}

TEST(RecoverableReplayTarget, ThePressTargetIsKeptOnlyWhenNothingRulesItOut) {
    const auto editor = replayTargetIn("com.apple.TextEdit");
    EXPECT_TRUE(recoverableReplayTarget(editor, false, false, false));
    EXPECT_FALSE(recoverableReplayTarget(editor, true, false, false));
    EXPECT_FALSE(recoverableReplayTarget(editor, false, true, false));
    EXPECT_FALSE(recoverableReplayTarget(editor, false, false, true));
    EXPECT_FALSE(recoverableReplayTarget(std::nullopt, false, false, false));
    EXPECT_TRUE(recoverableReplayTarget(replayTargetIn(std::nullopt), false, false, false));
}

TEST(RecoverableReplayTarget, TheFinderNeverReceivesAReplay) {
    EXPECT_FALSE(recoverableReplayTarget(replayTargetIn("com.apple.finder"), false, false, false));
    EXPECT_TRUE(recoverableReplayTarget(replayTargetIn("com.apple.Finder"), false, false, false))
        << "bundle identifiers compare exactly";
}

} // namespace
} // namespace orvane
