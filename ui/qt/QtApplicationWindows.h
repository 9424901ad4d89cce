#pragma once

#include "concurrency/Signal.h"
#include "platform/ApplicationWindows.h"
#include "platform/Log.h"

#include <QObject>

#include <map>
#include <memory>
#include <vector>

class QQuickWindow;
class QQuickItem;
class QWindow;

namespace orvane::ui {

class ViewEngine;

// This application's windows as Qt Quick windows: each shows its content's view (found by name in the view engine and
// bound to its view model), framed by its spec, over its background token, which recolours with the appearance. The
// key window is the one with Qt's focus; the window manager's close asks the should-close handler. Windows made
// without a spec are records that are never shown. Main thread only.
class QtApplicationWindows final : public platform::ApplicationWindows {
public:
    QtApplicationWindows(ViewEngine& views, platform::Logger logger);
    ~QtApplicationWindows() override;

    std::optional<platform::WindowID> keyWindow() const override;
    std::optional<platform::WindowID> mainWindow() const override;
    std::vector<platform::WindowID> windows() const override { return order_; }
    platform::WindowID makeWindow() override;
    platform::WindowID makeWindow(const platform::WindowSpec& spec, platform::WindowContent content) override;
    void setContent(platform::WindowID window, platform::WindowContent content) override;
    void makeKeyAndOrderFront(platform::WindowID window) override;
    void orderFrontRegardless(platform::WindowID window) override;
    void orderOut(platform::WindowID window) override;
    void close(platform::WindowID window) override;
    bool isVisible(platform::WindowID window) const override;
    void setShouldCloseHandler(platform::WindowID window, std::function<bool()> shouldClose) override;
    concurrency::Subscription addResignKeyObserver(platform::WindowID window, std::function<void()> observer) override;

    // The Qt window of one of ours (tests and the snapshot tool look inside); null for a record or an unknown id.
    QQuickWindow* qtWindow(platform::WindowID window) const;

private:
    struct Record;
    Record* find(platform::WindowID window) const;
    std::optional<platform::WindowID> idOf(const QWindow* window) const;
    void bringToFront(platform::WindowID window);
    void focusChanged(QWindow* focused);

    ViewEngine& views_;
    platform::Logger logger_;
    std::map<platform::WindowID, std::unique_ptr<Record>> records_;
    std::vector<platform::WindowID> order_;
    std::optional<platform::WindowID> lastKey_;
    std::optional<platform::WindowID> main_;
    std::uint64_t lastID_ = 0;
    std::unique_ptr<QObject> context_;
};

} // namespace orvane::ui
