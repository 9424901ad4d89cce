#pragma once

#include "platform/Screens.h"

namespace orvane::platform::sim {

// Displays as the script sets them; by default one 1440×900 screen with a 25-point menu bar.
class SimScreens final : public Screens {
public:
    SimScreens();
    std::vector<Screen> screens() const override { return screens_; }

    void setScreens(std::vector<Screen> screens) { screens_ = std::move(screens); }
    static Screen standardScreen(double width = 1440, double height = 900, Point origin = {});

private:
    std::vector<Screen> screens_;
};

} // namespace orvane::platform::sim
