/*
 * Simulates a primary selection held by one application. Script calls replace or clear the
 * holding, and each one advances a shared change counter. readHeldBy answers on virtual time
 * according to how the holder was scripted. Before it waits, it copies the holding and the
 * counter's shared_ptr, then compares the counter afterwards to tell whether the selection changed
 * during the wait.
 */
#include "platform/sim/SimPrimarySelection.h"

#include "concurrency/Sleep.h"
#include "platform/sim/SimDesktop.h"

namespace orvane::platform::sim {

SimPrimarySelection::SimPrimarySelection(SimDesktop& desktop) : desktop_(desktop) {}

void SimPrimarySelection::forgetEndedHolder() {
    if (!holding_)
        return;
    const auto* holder = desktop_.workspace().app(holding_->owner);
    // An application the workspace no longer knows counts as ended too, and clear() advances the
    // counter.
    if (!holder || holder->isTerminated)
        clear();
}

// Nothing of this object is touched after the wait: the desktop may be gone by then.
concurrency::Task<PrimarySelectionRead> SimPrimarySelection::readHeldBy(std::int32_t pid,
                                                                        PrimarySelectionReadLimits limits) {
    desktop_.record("primarySelection.read", {}, pid);
    if (concurrency::isCancelled())
        throw concurrency::CancellationError();
    forgetEndedHolder();
    if (!holding_ || holding_->owner != pid)
        co_return PrimarySelectionRead::notHeld();
    const auto held = *holding_;
    const auto changes = changes_;
    const auto changesBefore = *changes;
    // As on X11, the size of the text is known only once the owner answers.
    if (!held.answerAfter || *held.answerAfter >= limits.timeLimit) {
        co_await concurrency::sleepFor(limits.timeLimit);
        co_return PrimarySelectionRead::late();
    }
    if (*held.answerAfter > concurrency::Duration::zero())
        co_await concurrency::sleepFor(*held.answerAfter);
    // Any select or clear during the wait, even one that puts back the same text, moves the
    // counter and makes the read unreadable.
    if (*changes != changesBefore || !held.text)
        co_return PrimarySelectionRead::unreadable();
    if (held.text->size() > limits.maximumBytes)
        co_return PrimarySelectionRead::tooLarge();
    co_return PrimarySelectionRead::selected(*held.text);
}

void SimPrimarySelection::take(Holding holding) {
    holding_ = std::move(holding);
    ++*changes_;
}

void SimPrimarySelection::select(std::int32_t pid, std::string text, concurrency::Duration answerAfter) {
    take({pid, std::move(text), answerAfter});
}

void SimPrimarySelection::selectUnreadable(std::int32_t pid) {
    take({pid, std::nullopt, concurrency::Duration::zero()});
}

void SimPrimarySelection::selectAndHang(std::int32_t pid) {
    take({pid, std::string(), std::nullopt});
}

void SimPrimarySelection::clear() {
    holding_.reset();
    ++*changes_;
}

} // namespace orvane::platform::sim
