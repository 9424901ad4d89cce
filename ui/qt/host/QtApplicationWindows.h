#pragma once

#include "platform/ApplicationWindows.h"
#include "platform/Log.h"
#include "platform/WindowModels.h"

#include <QObject>

#include <map>
#include <memory>
#include <vector>

class QQuickItem;
class QQuickWindow;
class QWindow;

namespace orvane::ui {

class ViewEngine;

// This application's windows as Qt Quick windows: each shows its content's view (found by name in the view engine and
// bound to its view model), framed by its spec, over its background token, which recolours with the appearance.
//
// The window model (order, frames, limits, key and main status, sheets, frames saved under autosave names) is the
// one the simulated desktop keeps, over the Screens port; every call changes it first and the Qt window follows it.
// What the user and the desktop do comes back into it: Qt's focus makes a window key or leaves none key, the window
// manager's close asks the should-close handler, a move or resize by the window manager becomes the window's frame,
// and the application leaving the front hides the windows that hide on deactivation.
//
// On Linux the window manager draws the decorations outside the window, and Qt learns their size only once the window
// is shown: a frame is the window's client area, as with a full-size content view. The title stays the window's
// title even when hidden (the window list and assistive technology read it; the window manager's own bar may still
// show it). Qt cannot veto a resize while the user drags: the will-resize handler is asked once the window manager
// has resized the window, and its answer is applied right after. A sheet is a transient window, modal for its parent,
// shown in front of it at the middle of its top edge and made key. Windows made without a spec are records that are
// never shown. A window that closes and stays (not released when closed) lets go of its view, whose items and scene
// graph would otherwise stay in memory for the rest of the run; the view is made again from the window's content, bound
// to the same view model, when the window shows again. Main thread only.
class QtApplicationWindows final : public platform::ApplicationWindows {
public:
    QtApplicationWindows(ViewEngine& views, const platform::Screens& screens, platform::Logger logger);
    ~QtApplicationWindows() override;

    std::optional<platform::WindowID> keyWindow() const override { return model_.keyWindow(); }
    std::optional<platform::WindowID> mainWindow() const override { return model_.mainWindow(); }
    std::vector<platform::WindowID> windows() const override { return model_.windows(); }
    platform::WindowID makeWindow() override { return model_.makeWindow(); }
    platform::WindowID makeWindow(const platform::WindowSpec& spec, platform::WindowContent content) override;
    void setContent(platform::WindowID window, platform::WindowContent content) override;
    std::string title(platform::WindowID window) const override { return model_.title(window); }
    platform::WindowStyle style(platform::WindowID window) const override { return model_.style(window); }
    void setStyle(platform::WindowID window, platform::WindowStyle style) override;

    platform::Rect frame(platform::WindowID window) const override { return model_.frame(window); }
    void setFrame(platform::WindowID window, platform::Rect frame) override;
    void setContentSize(platform::WindowID window, platform::Size size) override;
    platform::Size minSize(platform::WindowID window) const override { return model_.minSize(window); }
    void setMinSize(platform::WindowID window, platform::Size size) override;
    platform::Size maxSize(platform::WindowID window) const override { return model_.maxSize(window); }
    void setMaxSize(platform::WindowID window, platform::Size size) override;

    std::optional<platform::Screen> screen(platform::WindowID window) const override { return model_.screen(window); }
    std::optional<platform::Screen> mainScreen() const override { return model_.mainScreen(); }
    void center(platform::WindowID window) override;
    bool restoreSavedFrame(platform::WindowID window) override;

    void makeKeyAndOrderFront(platform::WindowID window) override;
    void orderFrontRegardless(platform::WindowID window) override;
    void orderOut(platform::WindowID window) override;
    void close(platform::WindowID window) override;
    void release(platform::WindowID window) override;
    bool isVisible(platform::WindowID window) const override { return model_.isVisible(window); }

    void setShouldCloseHandler(platform::WindowID window, ShouldCloseHandler shouldClose) override;
    void setWillResizeHandler(platform::WindowID window, WillResizeHandler willResize) override;
    concurrency::Subscription addResignKeyObserver(platform::WindowID window, std::function<void()> observer) override;

    void beginSheet(platform::WindowID window, platform::WindowID sheet) override;
    std::optional<platform::WindowID> attachedSheet(platform::WindowID window) const override {
        return model_.attachedSheet(window);
    }
    void endSheet(platform::WindowID window) override;

    // The Qt window of one of ours (tests and the snapshot tool look inside); null for a record or an unknown id.
    QQuickWindow* qtWindow(platform::WindowID window) const;

private:
    struct Record;
    Record* find(platform::WindowID window) const;
    std::optional<platform::WindowID> idOf(const QWindow* window) const;
    // Puts the Qt window where the model has it, with the model's limits (a window that is not resizable keeps its
    // size).
    void placeQtWindow(platform::WindowID window);
    // Shows and hides the Qt windows as the model has them.
    void syncVisibility();
    void showQtWindow(platform::WindowID window, bool activate);
    void attachView(Record& record, std::unique_ptr<QQuickItem> view);
    // A closed window keeps no view: its items go when it closes and are made again from its content when it shows.
    void releaseClosedView(platform::WindowID window);
    void restoreView(platform::WindowID window);
    // Drops the Qt windows of windows the model no longer lists; `deferred` while one of them is still handling an
    // event of its own.
    void dropReleased(bool deferred);
    void focusChanged(QWindow* focused);
    bool closeRequested(platform::WindowID window);
    void geometryChanged(platform::WindowID window);
    void applicationStateChanged(Qt::ApplicationState state);

    ViewEngine& views_;
    platform::Logger logger_;
    platform::WindowModels model_;
    std::map<platform::WindowID, std::unique_ptr<Record>> records_;
    // The window last asked to become key, until Qt's focus reaches it: focus changes Qt still reports for earlier
    // requests are not the user's.
    std::optional<platform::WindowID> pendingKey_;
    std::unique_ptr<QObject> context_;
};

} // namespace orvane::ui
