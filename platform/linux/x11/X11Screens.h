#pragma once

#include "concurrency/Executor.h"
#include "concurrency/Signal.h"
#include "platform/Screens.h"

#include <memory>
#include <optional>
#include <xcb/xcb.h>

namespace orvane::platform::linux_host {

class X11Connection;

// The displays of an X screen from RandR's monitors (one display the size of the root window when RandR lists none,
// or the server lacks RandR 1.5), the primary one first. X11 measures from the top-left corner downwards; frames here
// are turned to the port's bottom-left origin with the primary display at (0, 0). The visible frame is the display's
// part of the window manager's work area (_NET_WORKAREA of the current desktop: without panels and docks); without a
// window manager it is the whole frame. X11 has no backing scale: 1. A RandR change or a work-area change reaches
// change observers on the main executor.
class X11Screens final : public Screens {
public:
    X11Screens(concurrency::Executor& main, std::shared_ptr<X11Connection> connection);
    ~X11Screens() override;
    X11Screens(const X11Screens&) = delete;
    X11Screens& operator=(const X11Screens&) = delete;

    std::vector<Screen> screens() const override;
    concurrency::Subscription addChangeObserver(std::function<void()> observer) override;

private:
    struct Area {
        double x = 0, y = 0, width = 0, height = 0;
    };
    std::vector<std::pair<Area, bool>> monitors() const;
    std::optional<Area> workArea() const;

    concurrency::Executor& main_;
    std::shared_ptr<X11Connection> connection_;
    xcb_atom_t workAreaAtom_, currentDesktopAtom_;
    // Whether the server lists monitors (RandR 1.5); set once, before the reader's listener runs.
    bool monitorsListed_ = false;
    concurrency::Signal<> changed_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    concurrency::Subscription events_;
};

} // namespace orvane::platform::linux_host
