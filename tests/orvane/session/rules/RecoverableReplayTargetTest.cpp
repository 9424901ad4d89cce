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

// A paste into a file manager lands on its file list: no file manager of either platform receives a replay, while
// every other application keeps its target.
TEST(RecoverableReplayTarget, NoFileManagerEverReceivesAReplay) {
    struct Row {
        const char* identity;
        bool kept;
    };
    const Row rows[] = {
        {"com.apple.finder", false},
        {"org.gnome.Nautilus", false},
        {"nautilus", false},
        {"thunar", false},
        {"Thunar", false},
        {"org.xfce.thunar", false},
        {"org.kde.dolphin", false},
        {"dolphin", false},
        {"nemo", false},
        {"caja", false},
        {"pcmanfm", false},
        {"pcmanfm-qt", false},
        // Identities compare exactly, and editors or terminals are not file managers.
        {"com.apple.Finder", true},
        {"NAUTILUS", true},
        {"org.gnome.TextEditor", true},
        {"gedit", true},
        {"xfce4-terminal", true},
        {"org.kde.kate", true},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(recoverableReplayTarget(replayTargetIn(row.identity), false, false, false).has_value(), row.kept)
            << row.identity;
    }
}

} // namespace
} // namespace orvane
