#pragma once

#include "concurrency/Signal.h"
#include "platform/ApplicationWindows.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::platform {

// The application's windows kept as plain records, the way a window server keeps them: frame, limits, style, content,
// visibility, key and main status, sheets and the frames saved under autosave names, over the displays of a Screens
// port. It is the state behind the simulated windows and behind a Linux session that has no toolkit to draw them, so
// that both answer alike; a toolkit host replaces it with real windows. Main thread only.
//
// Besides the port's calls it takes what only the user (or the desktop) does: clicking the close button, dragging an
// edge, clicking a window, another application taking the keyboard, the application losing or regaining the front.
class WindowModels : public ApplicationWindows {
public:
    explicit WindowModels(const Screens& screens) : screens_(screens) {}
    ~WindowModels() override = default;
    WindowModels(const WindowModels&) = delete;
    WindowModels& operator=(const WindowModels&) = delete;

    std::optional<WindowID> keyWindow() const override { return key_; }
    std::optional<WindowID> mainWindow() const override { return main_; }
    std::vector<WindowID> windows() const override { return order_; }
    WindowID makeWindow() override;
    WindowID makeWindow(const WindowSpec& spec, WindowContent content) override;
    void setContent(WindowID window, WindowContent content) override;
    std::string title(WindowID window) const override;
    WindowStyle style(WindowID window) const override;
    void setStyle(WindowID window, WindowStyle style) override;

    Rect frame(WindowID window) const override;
    void setFrame(WindowID window, Rect frame) override;
    void setContentSize(WindowID window, Size size) override;
    Size minSize(WindowID window) const override;
    void setMinSize(WindowID window, Size size) override;
    Size maxSize(WindowID window) const override;
    void setMaxSize(WindowID window, Size size) override;

    std::optional<Screen> screen(WindowID window) const override;
    std::optional<Screen> mainScreen() const override;
    void center(WindowID window) override;
    bool restoreSavedFrame(WindowID window) override;

    void makeKeyAndOrderFront(WindowID window) override;
    void orderFrontRegardless(WindowID window) override;
    void orderOut(WindowID window) override;
    void close(WindowID window) override;
    void release(WindowID window) override;
    bool isVisible(WindowID window) const override;

    void setShouldCloseHandler(WindowID window, ShouldCloseHandler shouldClose) override;
    void setWillResizeHandler(WindowID window, WillResizeHandler willResize) override;
    concurrency::Subscription addResignKeyObserver(WindowID window, std::function<void()> observer) override;

    void beginSheet(WindowID window, WindowID sheet) override;
    std::optional<WindowID> attachedSheet(WindowID window) const override;
    void endSheet(WindowID window) override;

    // What a window was made with and shows now; none for an unknown window or (spec) one made without a spec.
    const WindowSpec* spec(WindowID window) const;
    const WindowContent* content(WindowID window) const;
    // The frame saved under an autosave name, if any.
    std::optional<Rect> savedFrame(std::string_view name) const;
    // A frame saved under `name` as an earlier run left it.
    void setSavedFrame(std::string name, Rect frame) { savedFrames_[std::move(name)] = frame; }
    std::size_t madeCount() const { return made_; }

    // The user and the desktop.
    // The close button: the should-close handler decides; true when the window closed.
    bool clickCloseButton(WindowID window);
    // A drag of the window's edge towards `proposed`: held within the window's minimum and maximum, then answered by
    // its will-resize handler; the top-left corner stays. Nothing for a window that is not resizable or not shown.
    // Answers the window's size afterwards.
    Size dragResize(WindowID window, Size proposed);
    // A click into a shown window makes it key and brings it to the front.
    void clickWindow(WindowID window);
    // Another application's window takes the keyboard: none of ours is key.
    void resignKey();
    // The application lost the front: windows that hide on deactivation leave the screen (and none is key). Regaining
    // it brings them back.
    void applicationDidResignActive();
    void applicationDidBecomeActive();

protected:
    // Every call of the port, with the window it concerns (none: zero), before it takes effect.
    virtual void noteCall(std::string_view operation, WindowID window);

private:
    struct Record {
        std::optional<WindowSpec> spec;
        WindowContent content;
        WindowStyle style;
        Rect frame;
        Size minSize;
        Size maxSize;
        bool visible = false;
        bool hiddenByDeactivation = false;
        ShouldCloseHandler shouldClose;
        WillResizeHandler willResize;
        concurrency::Signal<> resignedKey;
        std::optional<WindowID> sheet;
    };

    Record* find(WindowID window);
    const Record* find(WindowID window) const;
    WindowID add(Record record);
    void bringToFront(WindowID window, Record& record);
    void setKey(std::optional<WindowID> window);
    void hide(WindowID window, Record& record);
    void forget(WindowID window);
    void applyFrame(Record& record, Rect frame);
    void saveFrame(const Record& record);

    const Screens& screens_;
    std::map<WindowID, Record> records_;
    std::vector<WindowID> order_;
    std::optional<WindowID> key_;
    std::optional<WindowID> main_;
    std::map<std::string, Rect, std::less<>> savedFrames_;
    std::uint64_t lastID_ = 0;
    std::size_t made_ = 0;
};

} // namespace orvane::platform
