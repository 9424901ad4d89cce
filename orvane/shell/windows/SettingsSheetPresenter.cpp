/*
 * Presents one settings sheet at a time: present ends any current sheet at once, then makes and
 * attaches a new window, while dismiss defers the end by a main-executor post. endNow is the one
 * place that ends, releases and notifies.
 */
#include "orvane/shell/windows/SettingsSheetPresenter.h"

#include "concurrency/Executor.h"

namespace orvane {

std::shared_ptr<SettingsSheetPresenter> SettingsSheetPresenter::make(platform::ApplicationWindows& windows,
                                                                     concurrency::Executor& main) {
    // The constructor is private and the class relies on weak_from_this, so a presenter must be
    // owned by a shared_ptr made here.
    return std::shared_ptr<SettingsSheetPresenter>(new SettingsSheetPresenter(windows, main));
}

void SettingsSheetPresenter::present(platform::WindowID parent, const platform::WindowSpec& spec,
                                     platform::WindowContent content, std::function<void()> onDismissed) {
    endNow();
    const platform::WindowID window = windows_.makeWindow(spec, std::move(content));
    sheet_ = Shown{parent, window, std::move(onDismissed)};
    windows_.beginSheet(parent, window);
}

void SettingsSheetPresenter::dismiss() {
    if (!sheet_)
        return;
    main_.post([weak = weak_from_this(), window = sheet_->window] {
        auto presenter = weak.lock();
        // A sheet presented meanwhile is not the one that asked to go.
        if (presenter && presenter->sheet_ && presenter->sheet_->window == window)
            presenter->endNow();
    });
}

std::function<void()> SettingsSheetPresenter::dismissAction() {
    return [weak = weak_from_this()] {
        if (auto presenter = weak.lock())
            presenter->dismiss();
    };
}

void SettingsSheetPresenter::endNow() {
    auto shown = std::exchange(sheet_, std::nullopt);
    if (!shown)
        return;
    // The sheet is ended only if it is still the parent's attached one, but its window is released
    // either way. onDismissed runs last, after sheet_ is cleared, so it may present another sheet.
    if (windows_.attachedSheet(shown->parent) == shown->window)
        windows_.endSheet(shown->parent);
    windows_.release(shown->window);
    if (shown->onDismissed)
        shown->onDismissed();
}

} // namespace orvane
