#pragma once

#include "ui/qt/host/DesktopMotionPreference.h"
#include "ui/qt/host/DesktopPortalSetting.h"

#include <functional>

namespace orvane::ui {

// Whether the desktop asks for less motion, from the settings the desktop portal publishes (DesktopMotionSettings):
// read at start without blocking and followed as they change. Without a portal nothing asks for less. Main thread.
class DesktopPortalMotion final {
public:
    using ChangeHandler = std::function<void(bool reduce)>;

    DesktopPortalMotion(const QDBusConnection& bus, ChangeHandler changed);
    bool reduce() const { return reduce_; }
    // Whether the portal has answered the first read of each setting (either way).
    bool settled() const {
        return reducedMotion_.settled() && gnomeAnimations_.settled() && kdeAnimationFactor_.settled();
    }

private:
    void update();

    ChangeHandler changed_;
    DesktopMotionSettings settings_;
    bool reduce_ = false;
    DesktopPortalSetting reducedMotion_;
    DesktopPortalSetting gnomeAnimations_;
    DesktopPortalSetting kdeAnimationFactor_;
};

} // namespace orvane::ui
