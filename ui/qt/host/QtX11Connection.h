#pragma once

#include <cstdint>
#include <string_view>

struct xcb_connection_t;

namespace orvane::ui {

// Qt's own connection to the X server: none without an application or off X11 (the offscreen platform).
xcb_connection_t* qtX11Connection();

// The atom of that name on the connection (made when the server has none yet); none (0) when the server does not
// answer.
std::uint32_t internX11Atom(xcb_connection_t* connection, std::string_view name);

} // namespace orvane::ui
