#pragma once

struct xcb_connection_t;

namespace orvane::ui {

// Qt's own connection to the X server: none without an application or off X11 (the offscreen platform).
xcb_connection_t* qtX11Connection();

} // namespace orvane::ui
