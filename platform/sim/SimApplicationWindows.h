#pragma once

#include "platform/WindowModels.h"

#include <functional>
#include <string_view>

namespace orvane::platform::sim {

// The application's windows on the simulated desktop: window records over the desktop's screens. Every call is
// recorded ("windows.<operation>", with the window's title) and the script plays the user: the close button, a drag
// of an edge, a click into a window, another application taking the keyboard. Nothing is open at first.
class SimApplicationWindows final : public WindowModels {
public:
    using Recorder = std::function<void(std::string_view operation, std::string_view detail)>;

    explicit SimApplicationWindows(const Screens& screens, Recorder recorder = {})
        : WindowModels(screens), recorder_(std::move(recorder)) {}

    // Opens a window in front of the others, as another part of the application would; it becomes key and/or main
    // when asked.
    WindowID open(bool key, bool main);

private:
    void noteCall(std::string_view operation, WindowID window) override;

    Recorder recorder_;
};

} // namespace orvane::platform::sim
