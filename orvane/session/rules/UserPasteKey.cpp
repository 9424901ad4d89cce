/*
 * Tells a user's Command-V key-down from this application's own pastes, which carry the synthetic
 * event tag in their source user data.
 */
#include "orvane/session/rules/UserPasteKey.h"

#include "orvane/injection/routes/SyntheticEventTag.h"

namespace orvane {

bool isUserCommandV(const platform::KeyEvent& event) {
    return event.type == platform::KeyEventType::keyDown &&
           (event.modifierFlags & platform::modifier_flag::command) != 0 && event.keyCode == platform::key_code::v &&
           event.sourceUserData != kSyntheticEventTag;
}

} // namespace orvane
