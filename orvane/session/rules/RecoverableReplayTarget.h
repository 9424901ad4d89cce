#pragma once

#include "orvane/injection/targeting/FocusedElementCapture.h"

#include <optional>

namespace orvane {

// Where a later manual-paste replay of the last recoverable result may paste: the session's captured target, unless
// the result may only be copied, the delivery anchored at a fresh target, or the session started in this
// application's own window — and never a file manager (the Finder, Nautilus, Thunar, Dolphin…).
std::optional<FocusedElementCapture> recoverableReplayTarget(const std::optional<FocusedElementCapture>& captured,
                                                             bool copyOnlyManualRecovery, bool anchoredFresh,
                                                             bool startedWithOwnAppFocus);

} // namespace orvane
