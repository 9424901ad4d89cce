#pragma once

#include <QAbstractNativeEventFilter>

#include <cstdint>
#include <functional>
#include <memory>

namespace orvane::ui {

// Whether a compositing manager runs on the X screen of a window, on Qt's connection: a compositing manager owns the
// selection _NET_WM_CM_S<screen> while it runs. The server reports every change of its owner (XFixes), a manager that
// quits or dies included, and `changed` is called whenever one starts where none ran or the last one stops. Main
// thread only.
class X11CompositingManager final : public QAbstractNativeEventFilter {
public:
    // None when Qt's platform is not X11 (the offscreen platform) or the server has no XFixes to report owners.
    static std::unique_ptr<X11CompositingManager> forScreenOf(std::uint32_t window, std::function<void()> changed);
    ~X11CompositingManager() override;
    X11CompositingManager(const X11CompositingManager&) = delete;
    X11CompositingManager& operator=(const X11CompositingManager&) = delete;

    bool isRunning() const { return owner_ != 0; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    X11CompositingManager(std::uint32_t selection, std::uint8_t selectionNotify, std::uint32_t owner,
                          std::function<void()> changed);

    const std::uint32_t selection_;
    // The XFixes selection-notify event's code on this connection.
    const std::uint8_t selectionNotify_;
    std::uint32_t owner_;
    std::function<void()> changed_;
};

} // namespace orvane::ui
