#pragma once

#include <QColor>
#include <QEventLoop>
#include <QObject>
#include <QQuickWindow>
#include <QSize>

#include <functional>

namespace orvane::ui {

// An application-modal dialog window that holds one view and runs a nested event loop until its dialog ends, as a
// modal alert or panel does: the main executor's work keeps running meanwhile. The title bar's close asks the dialog
// to end (`closeRequested`) rather than closing the window; the window goes when the dialog has ended. Main thread.
class ModalDialogWindow final : public QObject {
public:
    ModalDialogWindow(QColor background, std::function<void()> closeRequested);
    ~ModalDialogWindow() override;

    QQuickWindow& window() { return window_; }
    // Puts `view` into the window at `size`, fixed, in the middle of the primary screen, still hidden.
    void place(QQuickItem& view, QSize size);
    // Shows the window activated, with the keyboard on `view`.
    void show(QQuickItem& view);
    // Returns once `end` has been called (at once when it already has).
    void runUntilEnded();
    void end();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QQuickWindow window_;
    QEventLoop loop_;
    std::function<void()> closeRequested_;
    bool ended_ = false;
};

} // namespace orvane::ui
