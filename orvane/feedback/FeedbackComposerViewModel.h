#pragma once

#include "orvane/feedback/FeedbackComposerPhase.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {
namespace platform {
class Pasteboard;
}

// What the composer's model publishes that the feedback window shows.
struct FeedbackComposerState {
    FeedbackComposerPhase phase;
    std::string text;
    std::optional<std::string> transcriptSnapshot;
    bool hasTranscriptSnapshot = false;
    bool hasDictationContext = false;
    bool canPlayAudio = false;
    bool isPlaying = false;
    bool isPlaybackStarting = false;
    bool includeOriginalAudio = true;
    bool hasUnstoredDictation = false;
    std::optional<std::string> feedbackReceiptID;
    bool canSend = false;
};

// The colour role of a text or outline, as the design kit's palette names it.
enum class FeedbackTone { primary, secondary, tertiary, disabled, danger, success, accent, hairline };

enum class FeedbackComposerButton { discardPending, retrySave, cancel, send, close, copyReceipt };

// Everything the window draws for one state, region by region: the Qt host binds its QML view to this.
struct FeedbackComposerPresentation {
    struct Card {
        std::optional<std::string> transcript;           // shown when the target has one
        bool isLongTranscript = false;                   // offers the toggle; clipped to 3 lines when collapsed
        std::optional<int> transcriptLineLimit;          // 3 for a collapsed long transcript, else none
        bool transcriptScrolls = false;                  // expanded: a scroll area of at most 190 points
        std::optional<std::string> expandToggleTitle;    // "Показать полностью" / "Свернуть"
        std::optional<std::string> audioUnavailableNote; // when the audio cannot be played
        bool showsAudioControls = false;                 // play row, divider and audio switch
        std::string playSymbol;                          // "play.fill" / "pause.fill"
        std::string playHelp;                            // "Прослушать диктовку" / "Пауза"
        bool audioControlsEnabled = false;
        bool includeOriginalAudio = true;
    };
    struct Editor {
        std::string text;
        bool showsPlaceholder = false;
        bool showsPulsingDot = false;
        std::string hint;
        FeedbackTone hintTone = FeedbackTone::disabled;
        FeedbackTone borderTone = FeedbackTone::hairline;
        bool showsRecordingRing = false;
    };
    struct FooterButton {
        FeedbackComposerButton button;
        std::string title;
        bool enabled = true;
    };
    struct Footer {
        std::optional<std::string> status;
        FeedbackTone statusTone = FeedbackTone::secondary;
        FooterButton subtle;
        std::optional<FooterButton> primary;
    };

    std::optional<Card> card; // none when the target has neither a transcript nor playable audio
    Editor editor;
    bool showsDataDetails = false;
    Footer footer;
};

// The feedback window's view model: what each phase shows, with the exact texts, the enablement of the controls,
// the long-transcript rule, and the operations the controls call. It keeps only the state of one presentation (the
// expanded transcript, the open details, the copied receipt); everything else is the composer model's, read through
// `FeedbackComposerState` and changed through `Actions`. Main thread.
class FeedbackComposerViewModel {
public:
    static constexpr std::string_view kWindowTitle = "Ошибка в диктовке";
    static constexpr std::string_view kHeader = "Сообщить об ошибке в диктовке";
    static constexpr std::string_view kPlaceholder = "Что пошло не так?";
    static constexpr std::string_view kDataDetailsLink = "Текст и технические сведения · Подробнее";
    static constexpr std::string_view kDataDetails =
        "С отзывом могут отправиться исходная расшифровка, вариант редактирования, итоговый текст и технические "
        "сведения, если они доступны. Аудио отправляется только при включённом переключателе.";
    static constexpr std::string_view kAudioSwitchLabel = "Приложить аудио";
    static constexpr std::string_view kAudioSwitchAccessibility = "Приложить аудио этой диктовки";
    static constexpr std::string_view kReceiptPrefix = "Отзыв Tavrin: ";
    static constexpr std::size_t kLongTranscriptCharacters = 120;
    static constexpr std::size_t kLongTranscriptLineBreaks = 2;

    // The composer model's operations the controls call.
    struct Actions {
        std::function<void()> togglePlayback;
        std::function<void(bool)> setIncludeOriginalAudio;
        std::function<void(std::string)> setText;
        std::function<void()> send;
        std::function<void()> retryHistorySave;
        std::function<void()> discardPendingHistory;
        std::function<void()> stopRecording;
        std::function<void()> stopPlayback;
        // The window manager's close request (it asks the model whether the window may go).
        std::function<void()> close;
    };

    FeedbackComposerViewModel(Actions actions, platform::Pasteboard& pasteboard);

    FeedbackComposerPresentation present(const FeedbackComposerState& state) const;

    // The controls.
    void toggleTranscript() { isTranscriptExpanded_ = !isTranscriptExpanded_; }
    void toggleDataDetails() { showsDataDetails_ = !showsDataDetails_; }
    void dismissDataDetails() { showsDataDetails_ = false; }
    void editText(std::string text);
    void setIncludeOriginalAudio(bool include);
    void togglePlayback();
    void press(FeedbackComposerButton button, const FeedbackComposerState& state);
    // The view left its window: a take in progress is stopped, playback always.
    void disappeared(const FeedbackComposerState& state);

    bool isTranscriptExpanded() const { return isTranscriptExpanded_; }
    bool isReceiptCopied() const { return isReceiptCopied_; }

    // More than 120 user-perceived characters, or more than 2 line breaks (a CR LF pair counts once).
    static bool isLongTranscript(std::string_view transcript);

private:
    void copyReceipt(const std::string& receiptID);

    Actions actions_;
    platform::Pasteboard& pasteboard_;
    bool isTranscriptExpanded_ = false;
    bool showsDataDetails_ = false;
    bool isReceiptCopied_ = false;
};

} // namespace orvane
