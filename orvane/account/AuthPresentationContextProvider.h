#pragma once

#include "platform/ApplicationWindows.h"

namespace orvane {

// Tells a web authentication session which window to present its sheet over. Main thread only.
class AuthPresentationContextProvider {
public:
    explicit AuthPresentationContextProvider(platform::ApplicationWindows& windows) : windows_(windows) {}

    // The key window; else the main window; else the first window of the list; else a new, empty window, so the
    // session always has somewhere to appear.
    platform::WindowID presentationAnchor();

private:
    platform::ApplicationWindows& windows_;
};

} // namespace orvane
