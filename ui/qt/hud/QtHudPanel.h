#pragma once

#include "platform/HudPanel.h"
#include "platform/Log.h"

#include <QObject>
#include <QRegion>

#include <map>
#include <memory>

class QQuickItem;
class QQuickWindow;

namespace orvane::ui {

class HudWindowShape;
class ViewEngine;

// The HUD's panel as a Qt Quick window: frameless, transparent, above other windows, outside the window manager's
// focus and window cycling (an override-redirect window on X11), so showing or clicking it never activates the
// application. Its content is the HUD's view, bound to the HUD's container model. Clicks pass through while it
// ignores mouse events. The local mouse-down monitors see every left mouse-down the application receives. Frames are
// screen points with a bottom-left origin at the primary display's bottom-left corner. On an X screen without a
// compositing manager the window is shaped to what its content draws (HudWindowShape). Main thread only.
class QtHudPanel final : public QObject, public platform::HudPanel {
public:
    QtHudPanel(ViewEngine& views, platform::Logger logger);
    ~QtHudPanel() override;

    void setContent(platform::WindowContent content) override;
    platform::Rect frame() const override { return frame_; }
    void setContentSize(platform::Size size) override;
    void setFrameOrigin(platform::Point origin) override;
    bool isVisible() const override;
    void orderFrontRegardless() override;
    void orderOut() override;
    bool isKeyWindow() const override;
    void makeKeyAndOrderFront() override;
    bool mayBecomeKey() const override { return mayBecomeKey_; }
    void setMayBecomeKey(bool mayBecomeKey) override { mayBecomeKey_ = mayBecomeKey; }
    bool ignoresMouseEvents() const override { return ignoresMouseEvents_; }
    void setIgnoresMouseEvents(bool ignores) override;
    bool hasShadow() const override { return hasShadow_; }
    void setHasShadow(bool hasShadow) override { hasShadow_ = hasShadow; }
    void invalidateShadow() override {}
    double contentCornerRadius() const override { return cornerRadius_; }
    bool contentClipsToBounds() const override { return clipsToBounds_; }
    void setContentCorners(double radius, bool clipsToBounds) override;
    void display() override;
    concurrency::Subscription addLocalMouseDownMonitor(MouseDownMonitor monitor) override;

    // The Qt window and the content's root item (tests, the snapshot tool and the benchmark look inside).
    QQuickWindow& window() { return *window_; }
    QQuickItem* contentView() const { return view_.get(); }
    // The window's pixels that show what the content draws now, within its rounded corners when it is clipped to
    // them: the window's shape on an X screen without a compositing manager.
    QRegion drawnRegion() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeWindow();

    ViewEngine& views_;
    platform::Logger logger_;
    std::unique_ptr<QQuickWindow> window_;
    std::unique_ptr<QQuickItem> view_;
    std::unique_ptr<HudWindowShape> shape_;
    platform::Rect frame_;
    bool mayBecomeKey_ = true;
    bool ignoresMouseEvents_ = true;
    bool hasShadow_ = false;
    double cornerRadius_ = 0;
    bool clipsToBounds_ = false;
    std::shared_ptr<std::map<std::uint64_t, MouseDownMonitor>> monitors_ =
        std::make_shared<std::map<std::uint64_t, MouseDownMonitor>>();
    std::uint64_t nextMonitor_ = 0;
    bool filtering_ = false;
};

} // namespace orvane::ui
