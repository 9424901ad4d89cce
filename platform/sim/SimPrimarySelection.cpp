#include "platform/sim/SimPrimarySelection.h"

#include "platform/sim/SimDesktop.h"

namespace orvane::platform::sim {

SimPrimarySelection::SimPrimarySelection(SimDesktop& desktop) : desktop_(desktop) {}

PrimarySelectionRead SimPrimarySelection::readHeldBy(std::int32_t pid) {
    desktop_.record("primarySelection.read", {}, pid);
    if (owner_) {
        const auto* holder = desktop_.workspace().app(*owner_);
        if (!holder || holder->isTerminated)
            clear();
    }
    if (owner_ != pid)
        return PrimarySelectionRead::notHeld();
    return text_ ? PrimarySelectionRead::selected(*text_) : PrimarySelectionRead::unreadable();
}

void SimPrimarySelection::select(std::int32_t pid, std::string text) {
    owner_ = pid;
    text_ = std::move(text);
}

void SimPrimarySelection::selectUnreadable(std::int32_t pid) {
    owner_ = pid;
    text_.reset();
}

void SimPrimarySelection::clear() {
    owner_.reset();
    text_.reset();
}

} // namespace orvane::platform::sim
