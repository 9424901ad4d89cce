#pragma once

#include <QRasterWindow>
#include <QString>

namespace orvane::ui {

// A tooltip: one line of text in the desktop's tooltip colours, in a borderless window the window manager leaves alone,
// placed just below a point on the display (above it near the bottom of the screen). Main thread only.
class QtToolTip final : public QRasterWindow {
public:
    explicit QtToolTip(QString text);
    void showBelow(QPoint global);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

} // namespace orvane::ui
