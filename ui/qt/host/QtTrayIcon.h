#pragma once

#include <QImage>
#include <QRasterWindow>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

namespace orvane::ui {

class QtToolTip;

// The window a system tray embeds as a status item's icon: it draws the icon's picture over the desktop's window
// colour, shows its tooltip while the pointer rests on it, and hands a click of either button (the tray's way to open
// an icon's menu) to `onClick` with the point on the display. Never shown by us: the tray maps it once it has embedded
// it. Main thread only.
class QtTrayIcon final : public QRasterWindow {
public:
    QtTrayIcon();
    ~QtTrayIcon() override;

    void setPicture(QImage picture);
    void setToolTip(QString toolTip);
    const QString& toolTip() const { return toolTip_; }

    std::function<void(QPoint global)> onClick;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    QImage picture_;
    QString toolTip_;
    QTimer toolTipDelay_;
    std::unique_ptr<QtToolTip> shownToolTip_;
};

} // namespace orvane::ui
