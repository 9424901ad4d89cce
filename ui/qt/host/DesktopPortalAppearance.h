#pragma once

#include "platform/Application.h"
#include "ui/qt/host/DesktopPortalSetting.h"

#include <functional>

namespace orvane::ui {

// The desktop's light or dark preference, as the desktop portal publishes it: the setting "color-scheme" of the
// namespace "org.freedesktop.appearance" (1 prefers dark; 0, no preference, and 2, light, read as light). Without a
// portal (no bus, nobody serving it, an old portal without the setting) the desktop reads as light. Main thread only.
class DesktopPortalAppearance final {
public:
    using ChangeHandler = std::function<void(platform::Appearance)>;

    DesktopPortalAppearance(QDBusConnection bus, ChangeHandler changed);
    platform::Appearance appearance() const { return appearance_; }
    // Whether the portal has answered the first read (either way).
    bool settled() const { return setting_.settled(); }

private:
    void apply(const QVariant& scheme);

    ChangeHandler changed_;
    platform::Appearance appearance_ = platform::Appearance::aqua;
    DesktopPortalSetting setting_;
};

} // namespace orvane::ui
