#pragma once

#include <chrono>
#include <expected>
#include <string>

namespace orvane::platform::linux_host {

// Finding the accessibility bus before libatspi does: libatspi aborts the whole process when it needs the bus and
// finds none, so the port asks first, in the order libatspi itself looks: $AT_SPI_BUS_ADDRESS, then the AT_SPI_BUS
// property of the X display's root window ($DISPLAY), then the session bus's org.a11y.Bus service (which D-Bus may
// start on demand, as it would for libatspi). The bus found must answer a call within `timeout`.
// The bus's address, or the reason no answering bus was found.
[[nodiscard]] std::expected<std::string, std::string> findAnsweringAccessibilityBus(std::chrono::milliseconds timeout);

} // namespace orvane::platform::linux_host
