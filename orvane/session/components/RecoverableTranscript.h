#pragma once

#include "concurrency/Published.h"
#include "concurrency/Subscription.h"
#include "orvane/injection/targeting/FocusedElementCapture.h"
#include "orvane/records/TextOptions.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace orvane {

// The text of a dictation that did not reach its field and may still be taken by hand: pasted again, copied, or put
// back with «Вернуть». Beside the text (published, for the HUD and the status menu) it keeps the field the text was
// meant for, how the text was shaped (trailing sentence incomplete, text style, formatted by the backend for its
// field), and a generation. The generation moves with every change, whoever makes it, so a replay that remembered it
// can tell on its return whether the text is still the one it took; only then may it clear the text or change the HUD.
//
// Main-thread confined; synchronous. The coordinator owns it; the published text lives in the coordinator's published
// state, which outlives this component.
class RecoverableTranscript {
public:
    // Whether `text`, just made recoverable, is the active session's transcript as the backend formatted it for its
    // field.
    using ServerFormattedProbe = std::function<bool(const std::optional<std::string>& text)>;

    RecoverableTranscript(concurrency::Published<std::optional<std::string>>& text, ServerFormattedProbe probe);
    RecoverableTranscript(const RecoverableTranscript&) = delete;
    RecoverableTranscript& operator=(const RecoverableTranscript&) = delete;

    const std::optional<std::string>& text() const { return text_.get(); }
    // Present and not empty.
    bool hasText() const;
    const std::optional<FocusedElementCapture>& target() const { return target_; }
    std::uint64_t generation() const { return generation_; }
    // Nothing changed the recoverable state since `generation` was read.
    bool isOwnedBy(std::uint64_t generation) const { return generation_ == generation; }
    bool isServerFormatted() const { return serverFormatted_; }
    bool trailingWasIncompleteSignal() const { return trailingWasIncompleteSignal_; }
    const DictationTextStylePresentation& textStylePresentation() const { return textStylePresentation_; }

    // The delivery could not place the text: it waits for the field `target` (none: wherever the focus is).
    void keep(std::string text, std::optional<FocusedElementCapture> target);
    // Escape stopped the delivery before anything went out: the text waits for «Вернуть», shaped as it was.
    void keepForUndo(std::string text, bool trailingWasIncompleteSignal, DictationTextStylePresentation presentation);
    // The text was taken (or replaced by nothing): no text, no field.
    void clear();
    // The account changed: as clear(), and the shape is forgotten too.
    void reset();
    // Overrides what the text's observer derived (an undo transcription knows whether the backend formatted it).
    void setServerFormatted(bool formatted) { serverFormatted_ = formatted; }

private:
    void textDidChange(const std::optional<std::string>& text);

    concurrency::Published<std::optional<std::string>>& text_;
    ServerFormattedProbe probe_;
    std::optional<FocusedElementCapture> target_;
    std::uint64_t generation_ = 0;
    bool serverFormatted_ = false;
    bool trailingWasIncompleteSignal_ = false;
    DictationTextStylePresentation textStylePresentation_;
    concurrency::Subscription textHook_;
};

} // namespace orvane
