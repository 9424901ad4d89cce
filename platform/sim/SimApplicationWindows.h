#pragma once

#include "concurrency/Signal.h"
#include "platform/ApplicationWindows.h"

#include <map>
#include <optional>
#include <vector>

namespace orvane::platform::sim {

// The application's windows as the script and the code open, order and close them. Nothing is open at first. The
// script plays the user: the close button, another window made key.
class SimApplicationWindows final : public ApplicationWindows {
public:
    std::optional<WindowID> keyWindow() const override { return key_; }
    std::optional<WindowID> mainWindow() const override { return main_; }
    std::vector<WindowID> windows() const override { return windows_; }
    WindowID makeWindow() override;
    WindowID makeWindow(const WindowSpec& spec, WindowContent content) override;
    void setContent(WindowID window, WindowContent content) override;
    void makeKeyAndOrderFront(WindowID window) override;
    void orderFrontRegardless(WindowID window) override;
    void orderOut(WindowID window) override;
    void close(WindowID window) override;
    bool isVisible(WindowID window) const override;
    void setShouldCloseHandler(WindowID window, std::function<bool()> shouldClose) override;
    concurrency::Subscription addResignKeyObserver(WindowID window, std::function<void()> observer) override;

    // Opens a window in front of the others; it becomes key and/or main when asked.
    WindowID open(bool key, bool main);
    // The window is gone: it leaves the list and stops being key or main.
    void destroy(WindowID window);
    // The user clicks the window's close button: the should-close handler decides. True when it closed.
    bool clickCloseButton(WindowID window);
    // Another application's window (or none of ours) takes the keyboard.
    void resignKey();
    std::size_t madeCount() const { return made_; }
    // What a window was made with and shows now; none for a window made without a spec.
    const WindowSpec* spec(WindowID window) const;
    const WindowContent* content(WindowID window) const;

private:
    struct Record {
        std::optional<WindowSpec> spec;
        WindowContent content;
        bool visible = false;
        std::function<bool()> shouldClose;
        concurrency::Signal<> resignedKey;
    };
    WindowID next();
    void bringToFront(WindowID window);
    void setKey(std::optional<WindowID> window);

    std::vector<WindowID> windows_;
    std::map<WindowID, Record> records_;
    std::optional<WindowID> key_;
    std::optional<WindowID> main_;
    std::uint64_t lastID_ = 0;
    std::size_t made_ = 0;
};

} // namespace orvane::platform::sim
