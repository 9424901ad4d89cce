#pragma once

#include <QAbstractNativeEventFilter>
#include <QImage>
#include <QRasterWindow>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>

namespace orvane::ui {

class QtToolTip;

// What a tray icon's picture is drawn over, so that the icon shows on the tray with no square of its own around it.
enum class TrayIconBackdrop {
    // The tray composites its icons: the window has a 32-bit visual and the picture is drawn on transparency.
    transparency,
    // The window takes the background of the tray's window holding it, and the picture is drawn over that.
    traysBackground,
};

// The window a system tray embeds as a status item's icon: it draws the icon's picture over `backdrop`, shows its
// tooltip while the pointer rests on it, and hands a click of either button (the tray's way to open an icon's menu) to
// `onClick` with the point on the display. Assistive technology sees a button of the accessible name that opens a
// popup, and pressing it there is a click. Never shown by us: the tray maps it once it has embedded it. Main thread
// only.
class QtTrayIcon final : public QRasterWindow, public QAbstractNativeEventFilter {
public:
    explicit QtTrayIcon(TrayIconBackdrop backdrop);
    ~QtTrayIcon() override;

    void setPicture(QImage picture);
    void setToolTip(QString toolTip);
    const QString& toolTip() const { return toolTip_; }
    void setAccessibleName(QString name);
    const QString& accessibleName() const { return accessibleName_; }

    std::function<void(QPoint global)> onClick;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    QAccessibleInterface* accessibleRoot() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void exposeEvent(QExposeEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void followParent(std::uint32_t parent);
    QImage readTraysBackground();

    // The depth of the window's visual: 32 when it got the visual of a compositing tray.
    std::uint8_t depth_ = 0;
    // Whether the server paints the background of the window's parent into it (while the parent has its depth).
    bool parentRelative_ = false;
    // The tray's background behind the window as last read back; read again once the window is shown anew.
    QImage traysBackground_;
    QImage picture_;
    QString toolTip_;
    QString accessibleName_;
    QTimer toolTipDelay_;
    std::unique_ptr<QtToolTip> shownToolTip_;
};

} // namespace orvane::ui
