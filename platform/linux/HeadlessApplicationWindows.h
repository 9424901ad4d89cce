#pragma once

#include "platform/ApplicationWindows.h"

#include <map>
#include <vector>

namespace orvane::platform::linux_host {

// Without a window server no window is ever shown, so none is key or main. Windows the application makes exist as
// its own records (spec and content kept), listed in the order they were made, so that code holding one keeps a valid
// window; showing one changes nothing and no user can close it.
class HeadlessApplicationWindows final : public ApplicationWindows {
public:
    std::optional<WindowID> keyWindow() const override { return std::nullopt; }
    std::optional<WindowID> mainWindow() const override { return std::nullopt; }
    std::vector<WindowID> windows() const override { return windows_; }
    WindowID makeWindow() override;
    WindowID makeWindow(const WindowSpec& spec, WindowContent content) override;
    void setContent(WindowID window, WindowContent content) override;
    void makeKeyAndOrderFront(WindowID) override {}
    void orderFrontRegardless(WindowID) override {}
    void orderOut(WindowID) override {}
    void close(WindowID) override {}
    bool isVisible(WindowID) const override { return false; }
    void setShouldCloseHandler(WindowID, std::function<bool()>) override {}
    concurrency::Subscription addResignKeyObserver(WindowID, std::function<void()>) override { return {}; }

private:
    std::vector<WindowID> windows_;
    std::map<WindowID, WindowContent> contents_;
};

} // namespace orvane::platform::linux_host
