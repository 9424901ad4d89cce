#pragma once

#include "concurrency/Signal.h"
#include "platform/Screens.h"

namespace orvane::platform::sim {

// Displays as the script sets them; by default one 1440×900 screen with a 25-point menu bar.
class SimScreens final : public Screens {
public:
    SimScreens();
    std::vector<Screen> screens() const override { return screens_; }
    concurrency::Subscription addChangeObserver(std::function<void()> observer) override {
        return changed_.connect(std::move(observer));
    }

    // The displays change: observers hear of it at once (the script runs on the main executor).
    void setScreens(std::vector<Screen> screens) {
        screens_ = std::move(screens);
        changed_.emit();
    }
    static Screen standardScreen(double width = 1440, double height = 900, Point origin = {});

private:
    std::vector<Screen> screens_;
    concurrency::Signal<> changed_;
};

} // namespace orvane::platform::sim
