#pragma once

#include <QQuickItem>

namespace orvane::ui {

// Lies under a window's view and fills it: a press that no item of the view takes lands here and hands the drag to
// the window manager's own move, so a drag anywhere on the window's background moves the window. Presses on the
// view's controls never reach it.
class WindowBackgroundDrag final : public QQuickItem {
public:
    explicit WindowBackgroundDrag(QQuickItem& parent);

    // The presses that asked the window manager to move the window (a platform without one refuses each move).
    int moveRequests() const { return moveRequests_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    int moveRequests_ = 0;
};

} // namespace orvane::ui
