/*
 * Copies the button's text to the given pasteboard and tracks hover and the copied confirmation,
 * emitting the change signal whenever either moves. The flag and the signal live behind shared
 * pointers, so the delayed reset posted on the main executor can still run after the button is
 * destroyed.
 */
#include "orvane/hud/TavrinIconCopyButton.h"

#include "concurrency/Executor.h"
#include "platform/Pasteboard.h"

#include <chrono>

namespace orvane {

TavrinIconCopyButton::TavrinIconCopyButton(std::string text, std::string help)
    : text_(std::move(text)), help_(std::move(help)) {}

TavrinIconCopyButton::~TavrinIconCopyButton() = default;

void TavrinIconCopyButton::setHovering(bool hovering) {
    // Repeated enter or exit events emit nothing, so observers redraw only on a real change.
    if (hovering_ == hovering)
        return;
    hovering_ = hovering;
    changed_->emit();
}

void TavrinIconCopyButton::click(platform::Pasteboard& pasteboard, concurrency::Executor& main) {
    if (text_.empty())
        return;
    pasteboard.clearContents();
    (void)pasteboard.writeItems({platform::PasteboardItem::text(text_)});
    *copied_ = true;
    changed_->emit();
    // Not kept: a later click must not cancel this end of the confirmation.
    (void)main.postAfter(
        std::chrono::duration_cast<concurrency::Duration>(std::chrono::duration<double>(kConfirmationSeconds)),
        [copied = copied_, changed = changed_] {
            *copied = false;
            changed->emit();
        });
}

TavrinPaint TavrinIconCopyButton::symbolColor() const {
    // The copied state overrides hover for the symbol's colour, but not for the background.
    if (copied())
        return TavrinPaint::of(TavrinColorToken::accent);
    return TavrinPaint::of(hovering_ ? TavrinColorToken::textSecondary : TavrinColorToken::textTertiary);
}

TavrinPaint TavrinIconCopyButton::background() const {
    return hovering_ ? TavrinPaint::of(TavrinColorToken::hoverFill) : TavrinPaint::clear();
}

} // namespace orvane
