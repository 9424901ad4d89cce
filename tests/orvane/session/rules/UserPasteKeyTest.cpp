/*
 * Checks isUserCommandV, which decides whether a key event is a Command-V pressed by the user
 * rather than one this program posted itself.
 */
#include "orvane/session/rules/UserPasteKey.h"

#include "orvane/injection/routes/SyntheticEventTag.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

namespace key = platform::key_code;
namespace flag = platform::modifier_flag;

TEST(UserPasteKey, OnlyAnUntaggedCommandVKeyDownIsTheUsersPaste) {
    struct Case {
        const char* name;
        platform::KeyEvent event;
        bool counts;
    };
    // Cases that leave type unset use the default key-down. Extra modifiers such as Shift still
    // count, but Command must be present. Only an exact kSyntheticEventTag excludes an event, so a
    // zero or another program's tag counts as the user's, and key-up never counts.
    const Case cases[] = {
        {"Command-V typed", {.keyCode = key::v, .modifierFlags = flag::command}, true},
        {"Command-Shift-V", {.keyCode = key::v, .modifierFlags = flag::command | flag::shift}, true},
        {"our own tagged Command-V",
         {.keyCode = key::v, .modifierFlags = flag::command, .sourceUserData = kSyntheticEventTag},
         false},
        {"our own untagged Command-V", {.keyCode = key::v, .modifierFlags = flag::command, .sourceUserData = 0}, true},
        {"another program's tag", {.keyCode = key::v, .modifierFlags = flag::command, .sourceUserData = 7}, true},
        {"V alone", {.keyCode = key::v, .modifierFlags = 0}, false},
        {"Control-V", {.keyCode = key::v, .modifierFlags = flag::control}, false},
        {"Command-C", {.keyCode = key::c, .modifierFlags = flag::command}, false},
        {"the key going up",
         {.type = platform::KeyEventType::keyUp, .keyCode = key::v, .modifierFlags = flag::command},
         false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isUserCommandV(c.event), c.counts) << c.name;
    }
}

} // namespace
} // namespace orvane
