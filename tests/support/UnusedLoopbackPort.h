#pragma once

#include <cstdint>

namespace orvane::testsupport {

// A port on 127.0.0.1 that nothing listens on: the system hands out a free one, and it is released at once. Another
// process may take it in between, which is unlikely enough for the refused-connection tests that use it.
std::uint16_t unusedLoopbackPort();

} // namespace orvane::testsupport
