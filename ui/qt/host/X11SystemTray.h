#pragma once

#include <QAbstractNativeEventFilter>

#include <cstdint>
#include <map>
#include <memory>

namespace orvane::ui {

// The freedesktop system tray of the X display Qt runs on, on Qt's own connection: the tray is whoever owns the
// selection _NET_SYSTEM_TRAY_S<screen>; an icon is a window the tray embeds (XEmbed) once asked by a
// SYSTEM_TRAY_REQUEST_DOCK message. The windows docked here follow the tray: a tray that starts later (its MANAGER
// announcement on the root window) embeds them again, and when it leaves they are taken off the screen rather than left
// on the root window where the server puts them back. Main thread only.
class X11SystemTray final : public QAbstractNativeEventFilter {
public:
    // None when Qt's platform is not X11 (the offscreen platform).
    static std::unique_ptr<X11SystemTray> onQtDisplay();
    ~X11SystemTray() override;
    X11SystemTray(const X11SystemTray&) = delete;
    X11SystemTray& operator=(const X11SystemTray&) = delete;

    // Whether a tray owns the selection now (asked of the server).
    bool isAvailable();
    // Whether the tray asks for icons of a 32-bit visual (_NET_SYSTEM_TRAY_VISUAL on its selection window): it then
    // composites them over its background by their alpha. Otherwise an icon has to show the tray's background itself.
    bool offersTransparency();
    // Asks the tray, now and whenever a tray starts, to embed `window` (an X window id), until it is undocked.
    void dock(std::uint32_t window);
    void undock(std::uint32_t window);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    struct Connection;
    explicit X11SystemTray(std::unique_ptr<Connection> connection);
    void followOwner();
    // Asks the present owner to embed `window`, once: a second request for a window the tray already holds makes a
    // tray such as trayer give it a second socket, after which the next tray never embeds it.
    void requestDock(std::uint32_t window);

    std::unique_ptr<Connection> connection_;
    std::uint32_t owner_ = 0;
    // Each docked window, with the owner last asked to embed it (0 when no tray has been asked since the last left).
    std::map<std::uint32_t, std::uint32_t> docked_;
};

} // namespace orvane::ui
