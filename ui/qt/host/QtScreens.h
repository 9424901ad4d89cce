#pragma once

#include "concurrency/Executor.h"
#include "concurrency/Signal.h"
#include "platform/Screens.h"

#include <QObject>

#include <memory>

class QScreen;

namespace orvane::ui {

// The displays as Qt sees them: the primary one first, frames in points with a bottom-left origin at the primary
// display's bottom-left corner, the visible frame without the desktop's panels (the window manager's work area), and
// the scale of the display's pixels. A display added, removed or changed (resolution, panels) is told to the
// observers once, on the main executor. Main thread only.
class QtScreens final : public platform::Screens {
public:
    explicit QtScreens(concurrency::Executor& main);
    ~QtScreens() override;
    std::vector<platform::Screen> screens() const override;
    concurrency::Subscription addChangeObserver(std::function<void()> observer) override;

private:
    void watch(QScreen* screen);
    void changed();

    concurrency::Executor& main_;
    std::unique_ptr<QObject> context_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool noticePending_ = false;
    concurrency::Signal<> changed_;
};

} // namespace orvane::ui
