#pragma once

#include "platform/KeyboardEvents.h"

#include <cstdint>
#include <optional>

namespace orvane::concurrency {
class Clocks;
}

namespace orvane {

// Who receives a synthetic keystroke, as the route that posts it decided: a terminal emulator takes the clipboard
// shortcuts its own way where they go to Control (with Shift as well), so the decision travels with the keystroke.
enum class KeystrokeReceiver { application, terminal };

// Posts Command-V (key 9 with exactly the Command flag) as a key-down and a key-up back to back, with `tag` in the
// source user-data field of both when one is given. Before posting, the bound read-metrics recorder stops counting
// (reads from now on are read-backs); after both went out, the bound latency ledger records how long posting took.
// The platform's failure when either event could not be posted. No refusals here: the caller has made them.
[[nodiscard]] platform::KeyPostResult postSyntheticCommandV(platform::KeyboardEvents& keyboard,
                                                            const concurrency::Clocks& clocks,
                                                            std::optional<std::int64_t> tag,
                                                            KeystrokeReceiver receiver);

// Posts Space (key 49, no flags, never tagged). False when either event could not be posted.
bool sendSyntheticSpace(platform::KeyboardEvents& keyboard);

} // namespace orvane
