#include "orvane/shell/status/MenuBarStatusItemOwner.h"

namespace orvane {

bool MenuBarStatusItemOwner::apply(bool visible) {
    if (visible) {
        if (statusItem_)
            return true;
        auto item = statusBar_.makeSquareItem();
        if (!item || !item->hasButton())
            return false; // destroying the refused item takes it out of the bar again
        statusItem_ = std::move(item);
        if (didChange_)
            didChange_(statusItem_.get());
        return true;
    }
    if (statusItem_) {
        statusItem_.reset();
        if (didChange_)
            didChange_(nullptr);
    }
    return true;
}

} // namespace orvane
