#pragma once

#include "platform/KeyboardEvents.h"

namespace orvane {

// A key-down the user typed as a paste: Command held (other modifiers do not matter) on the V key, and not one of
// this application's own tagged Command-V events. An untagged Command-V of our own counts as the user's.
bool isUserCommandV(const platform::KeyEvent& event);

} // namespace orvane
