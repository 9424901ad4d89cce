#pragma once

#include "platform/WindowModels.h"

namespace orvane::platform::linux_host {

// The application's windows while no toolkit draws them: each is kept as a model (frame, limits, content, shown or
// not, key) over the session's screens, so that the code holding one works as it would with real windows. Without a
// display there is no screen, so fitting a window to one changes nothing. Nobody clicks these windows: only the
// application itself shows, hides and closes them.
class HeadlessApplicationWindows final : public WindowModels {
public:
    explicit HeadlessApplicationWindows(const Screens& screens) : WindowModels(screens) {}
};

} // namespace orvane::platform::linux_host
