/*
 * Keeps the recoverable text in a published value it does not own. A subscription made in the
 * constructor mirrors every change of that value into the generation counter and the formatted
 * flag. keep, keepForUndo, clear and reset write the text together with the fields kept beside it.
 */
#include "orvane/session/components/RecoverableTranscript.h"

#include <utility>

namespace orvane {

// textHook_ is the last member, so the subscription is made only after probe_, generation_ and
// serverFormatted_, which its callback uses, are initialized.
RecoverableTranscript::RecoverableTranscript(concurrency::Published<std::optional<std::string>>& text,
                                             ServerFormattedProbe probe)
    : text_(text), probe_(std::move(probe)),
      textHook_(text.onDidChange([this](const std::optional<std::string>& value) { textDidChange(value); })) {}

bool RecoverableTranscript::hasText() const {
    return text_.get() && !text_.get()->empty();
}

void RecoverableTranscript::keep(std::string text, std::optional<FocusedElementCapture> target) {
    text_ = std::optional(std::move(text));
    target_ = std::move(target);
    ++generation_;
}

void RecoverableTranscript::keepForUndo(std::string text, bool trailingWasIncompleteSignal,
                                        DictationTextStylePresentation presentation) {
    text_ = std::optional(std::move(text));
    trailingWasIncompleteSignal_ = trailingWasIncompleteSignal;
    textStylePresentation_ = presentation;
    // An undo text is bound to no field, so any target left by an earlier keep is dropped.
    target_.reset();
    ++generation_;
}

void RecoverableTranscript::clear() {
    text_ = std::nullopt;
    target_.reset();
    ++generation_;
}

void RecoverableTranscript::reset() {
    clear();
    trailingWasIncompleteSignal_ = false;
    textStylePresentation_ = {};
}

// Every assignment of the text, by whomever, moves the generation (wrapping) and re-derives the formatted flag.
void RecoverableTranscript::textDidChange(const std::optional<std::string>& text) {
    ++generation_;
    // With no probe set the flag is false. A cleared text is also re-derived: the probe is asked
    // about nullopt.
    serverFormatted_ = probe_ && probe_(text);
}

} // namespace orvane
