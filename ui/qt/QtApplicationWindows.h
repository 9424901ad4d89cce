#pragma once

#include "concurrency/Signal.h"
#include "platform/ApplicationWindows.h"
#include "platform/Log.h"
#include "platform/Screens.h"

#include <QObject>

#include <map>
#include <memory>
#include <string>
#include <vector>

class QQuickWindow;
class QQuickItem;
class QWindow;

namespace orvane::ui {

class ViewEngine;

// This application's windows as Qt Quick windows: each shows its content's view (found by name in the view engine and
// bound to its view model), framed by its spec, over its background token, which recolours with the appearance. The
// key window is the one with Qt's focus; the window manager's close asks the should-close handler. Frames are kept in
// the screens' space (bottom-left origin) and placed on the Qt window from the primary screen's top; a user's drag of
// an edge is held within the limits and answered by the will-resize handler. Frames saved under autosave names last
// for the run. Windows made without a spec are records that are never shown. Main thread only.
class QtApplicationWindows final : public platform::ApplicationWindows {
public:
    QtApplicationWindows(ViewEngine& views, const platform::Screens& screens, platform::Logger logger);
    ~QtApplicationWindows() override;

    std::optional<platform::WindowID> keyWindow() const override;
    std::optional<platform::WindowID> mainWindow() const override;
    std::vector<platform::WindowID> windows() const override { return order_; }
    platform::WindowID makeWindow() override;
    platform::WindowID makeWindow(const platform::WindowSpec& spec, platform::WindowContent content) override;
    void setContent(platform::WindowID window, platform::WindowContent content) override;
    std::string title(platform::WindowID window) const override;
    platform::WindowStyle style(platform::WindowID window) const override;
    void setStyle(platform::WindowID window, platform::WindowStyle style) override;
    platform::Rect frame(platform::WindowID window) const override;
    void setFrame(platform::WindowID window, platform::Rect frame) override;
    void setContentSize(platform::WindowID window, platform::Size size) override;
    platform::Size minSize(platform::WindowID window) const override;
    void setMinSize(platform::WindowID window, platform::Size size) override;
    platform::Size maxSize(platform::WindowID window) const override;
    void setMaxSize(platform::WindowID window, platform::Size size) override;
    std::optional<platform::Screen> screen(platform::WindowID window) const override;
    std::optional<platform::Screen> mainScreen() const override;
    void center(platform::WindowID window) override;
    bool restoreSavedFrame(platform::WindowID window) override;
    void makeKeyAndOrderFront(platform::WindowID window) override;
    void orderFrontRegardless(platform::WindowID window) override;
    void orderOut(platform::WindowID window) override;
    void close(platform::WindowID window) override;
    void release(platform::WindowID window) override;
    bool isVisible(platform::WindowID window) const override;
    void setShouldCloseHandler(platform::WindowID window, std::function<bool()> shouldClose) override;
    void setWillResizeHandler(platform::WindowID window, WillResizeHandler willResize) override;
    concurrency::Subscription addResignKeyObserver(platform::WindowID window, std::function<void()> observer) override;
    void beginSheet(platform::WindowID window, platform::WindowID sheet) override;
    std::optional<platform::WindowID> attachedSheet(platform::WindowID window) const override;
    void endSheet(platform::WindowID window) override;

    // The Qt window of one of ours (tests and the snapshot tool look inside); null for a record or an unknown id.
    QQuickWindow* qtWindow(platform::WindowID window) const;

private:
    struct Record;
    Record* find(platform::WindowID window) const;
    std::optional<platform::WindowID> idOf(const QWindow* window) const;
    void bringToFront(platform::WindowID window);
    void focusChanged(QWindow* focused);
    // Puts the frame on the record and its Qt window, and saves it when the window is shown.
    void applyFrame(Record& record, platform::Rect frame);
    void applyLimits(Record& record);
    void saveFrame(const Record& record);
    // A drag of the window's edge resized the Qt window: held and answered as the port says.
    void userResized(Record& record);
    double primaryTop() const;

    ViewEngine& views_;
    const platform::Screens& screens_;
    platform::Logger logger_;
    std::map<platform::WindowID, std::unique_ptr<Record>> records_;
    std::vector<platform::WindowID> order_;
    std::optional<platform::WindowID> lastKey_;
    std::optional<platform::WindowID> main_;
    std::map<std::string, platform::Rect, std::less<>> savedFrames_;
    std::uint64_t lastID_ = 0;
    std::unique_ptr<QObject> context_;
};

} // namespace orvane::ui
