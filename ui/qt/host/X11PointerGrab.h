#pragma once

#include <cstdint>

namespace orvane::ui {

// Takes the display's pointer for `window` (an X window id) with an XInput 2 grab of every master pointer, the kind of
// grab Qt's own is, and answers whether the server granted it. Qt's grab reports success whatever the server answers
// (another client holding the pointer included), so a popup grabs here first; Qt's grab after it, of the same kind and
// by the same client, then takes its place. True off X11, where there is no pointer to hold, and without
// XInput 2, where Qt's core grab answers for itself. Main thread only.
[[nodiscard]] bool grabX11Pointer(std::uint32_t window);

} // namespace orvane::ui
