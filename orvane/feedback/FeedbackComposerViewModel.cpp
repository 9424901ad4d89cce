/*
 * Maps a FeedbackComposerState to what the composer window shows, and routes the window's edits
 * and button presses to the Actions callbacks it was given. present reads the state plus three
 * view flags the model keeps itself: transcript expanded, data details shown and receipt copied.
 * Every action is optional, and an unset callback makes the press do nothing. Copying the receipt
 * to the pasteboard is the only work done here directly.
 */
#include "orvane/feedback/FeedbackComposerViewModel.h"

#include "orvane/records/UnicodeText.h"
#include "platform/Pasteboard.h"

namespace orvane {
namespace {

using Kind = FeedbackComposerPhase::Kind;

// LF, VT, FF and CR, then NEL, then the Unicode line and paragraph separators.
bool isComposerLineBreak(char32_t scalar) {
    return (scalar >= 0x0A && scalar <= 0x0D) || scalar == 0x85 || scalar == 0x2028 || scalar == 0x2029;
}

void callIfSet(const std::function<void()>& action) {
    if (action) {
        action();
    }
}

} // namespace

FeedbackComposerViewModel::FeedbackComposerViewModel(Actions actions, platform::Pasteboard& pasteboard)
    : actions_(std::move(actions)), pasteboard_(pasteboard) {}

bool FeedbackComposerViewModel::isLongTranscript(std::string_view transcript) {
    // Line breaks are controls, each a character of its own, except CR LF, which is one.
    std::size_t lineBreaks = 0;
    char32_t previous = 0;
    unicode::everyScalar(transcript, [&](char32_t scalar) {
        // An LF right after a CR is the second half of one break and is not counted; for example,
        // a, CR, LF, b, LF, c counts 2.
        if (isComposerLineBreak(scalar) && !(scalar == 0x0A && previous == 0x0D)) {
            ++lineBreaks;
        }
        previous = scalar;
        return true;
    });
    // Long by either measure: too many breaks, or too many characters, counted as graphemes rather
    // than bytes or scalars.
    return lineBreaks > kLongTranscriptLineBreaks || unicode::graphemeCount(transcript) > kLongTranscriptCharacters;
}

FeedbackComposerPresentation FeedbackComposerViewModel::present(const FeedbackComposerState& state) const {
    FeedbackComposerPresentation view;
    const Kind kind = state.phase.kind;

    if (state.hasDictationContext) {
        FeedbackComposerPresentation::Card card;
        // The card shows a transcript only when a snapshot is flagged and actually holds a value;
        // otherwise it carries only the audio state.
        if (state.hasTranscriptSnapshot && state.transcriptSnapshot) {
            card.transcript = state.transcriptSnapshot;
            card.isLongTranscript = isLongTranscript(*state.transcriptSnapshot);
            card.transcriptScrolls = isTranscriptExpanded_;
            // Only a long transcript gets the toggle; collapsed it is held to three lines, and
            // expanded it scrolls instead.
            if (card.isLongTranscript) {
                card.expandToggleTitle = isTranscriptExpanded_ ? "Свернуть" : "Показать полностью";
                if (!isTranscriptExpanded_) {
                    card.transcriptLineLimit = 3;
                }
            }
        }
        if (!state.canPlayAudio) {
            card.audioUnavailableNote = "Аудио этой диктовки недоступно для вложения.";
        } else {
            card.showsAudioControls = true;
            // While playback is starting, the button shows a waiting symbol instead of pause.
            if (state.isPlaying && state.isPlaybackStarting) {
                card.playSymbol = "hourglass";
                card.playHelp = "Запуск воспроизведения…";
            } else {
                card.playSymbol = state.isPlaying ? "pause.fill" : "play.fill";
                card.playHelp = state.isPlaying ? "Пауза" : "Прослушать диктовку";
            }
            // Audio controls stay visible but are disabled while recording, transcribing or
            // sending.
            card.audioControlsEnabled = !state.phase.isBusy();
            card.includeOriginalAudio = state.includeOriginalAudio;
        }
        view.card = std::move(card);
    }

    auto& editor = view.editor;
    editor.text = state.text;
    editor.showsPlaceholder = state.text.empty();
    const bool recording = kind == Kind::recording;
    editor.showsPulsingDot = recording;
    editor.hint = recording ? "Слушаю…" : kind == Kind::transcribing ? "Распознаю…" : "Можно надиктовать";
    editor.hintTone = recording ? FeedbackTone::danger : FeedbackTone::disabled;
    editor.borderTone = recording ? FeedbackTone::accent : FeedbackTone::hairline;
    editor.showsRecordingRing = recording;
    view.showsDataDetails = showsDataDetails_;

    auto& footer = view.footer;
    switch (kind) {
    case Kind::recordFailed:
    case Kind::sendFailed:
        footer.status = state.phase.message;
        footer.statusTone = FeedbackTone::danger;
        break;
    case Kind::transcribing:
        footer.status = "Распознаю речь…";
        footer.statusTone = FeedbackTone::secondary;
        break;
    case Kind::sent:
        footer.status = "Спасибо! Отправлено ✓";
        footer.statusTone = FeedbackTone::success;
        break;
    case Kind::queued:
        footer.status = "Сохранил — отправлю позже ✓";
        footer.statusTone = FeedbackTone::secondary;
        break;
    case Kind::idle:
    case Kind::recording:
    case Kind::sending:
        break;
    }
    using Button = FeedbackComposerButton;
    // An unstored dictation takes precedence over every phase, sent and queued included: the only
    // ways out are discarding it or retrying the save.
    if (state.hasUnstoredDictation) {
        footer.subtle = {Button::discardPending, "Закрыть без сохранения", true};
        footer.primary = {{Button::retrySave, "Повторить сохранение", true}};
    } else if (kind == Kind::sent || kind == Kind::queued) {
        footer.subtle = {Button::close, "Закрыть", true};
        // Without a receipt id, a sent or queued composer offers only Close.
        if (state.feedbackReceiptID) {
            footer.primary = {{Button::copyReceipt, isReceiptCopied_ ? "Скопировано ✓" : "Скопировать номер", true}};
        }
    } else {
        footer.subtle = {Button::cancel, "Отмена", true};
        // The send button is enabled by canSend, and press checks it again.
        footer.primary = {{Button::send, "Отправить", state.canSend}};
    }
    return view;
}

void FeedbackComposerViewModel::editText(std::string text) {
    if (actions_.setText) {
        actions_.setText(std::move(text));
    }
}

void FeedbackComposerViewModel::setIncludeOriginalAudio(bool include) {
    if (actions_.setIncludeOriginalAudio) {
        actions_.setIncludeOriginalAudio(include);
    }
}

void FeedbackComposerViewModel::togglePlayback() {
    callIfSet(actions_.togglePlayback);
}

void FeedbackComposerViewModel::press(FeedbackComposerButton button, const FeedbackComposerState& state) {
    switch (button) {
    case FeedbackComposerButton::discardPending:
        // Discarding drops the pending history and then closes, in that order.
        callIfSet(actions_.discardPendingHistory);
        callIfSet(actions_.close);
        break;
    case FeedbackComposerButton::retrySave:
        callIfSet(actions_.retryHistorySave);
        break;
    case FeedbackComposerButton::cancel:
    case FeedbackComposerButton::close:
        callIfSet(actions_.close);
        break;
    case FeedbackComposerButton::send:
        // Checked again against the state passed in, so a press that arrives when sending is not
        // allowed does nothing.
        if (state.canSend) {
            callIfSet(actions_.send);
        }
        break;
    case FeedbackComposerButton::copyReceipt:
        if (state.feedbackReceiptID) {
            copyReceipt(*state.feedbackReceiptID);
        }
        break;
    }
}

void FeedbackComposerViewModel::copyReceipt(const std::string& receiptID) {
    pasteboard_.clearContents();
    (void)pasteboard_.writeItems({platform::PasteboardItem::text(std::string(kReceiptPrefix) + receiptID)});
    // This flag switches the copy button's title in the next present.
    isReceiptCopied_ = true;
}

void FeedbackComposerViewModel::disappeared(const FeedbackComposerState& state) {
    // Leaving the screen stops a running capture through stopRecording, and stops playback
    // whatever the phase.
    if (state.phase.kind == Kind::recording) {
        callIfSet(actions_.stopRecording);
    }
    callIfSet(actions_.stopPlayback);
}

} // namespace orvane
