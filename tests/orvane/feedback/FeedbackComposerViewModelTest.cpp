// The feedback window's view model on the simulated desktop's pasteboard.
#include "orvane/feedback/FeedbackComposerViewModel.h"

#include "concurrency/VirtualTime.h"
#include "platform/Pasteboard.h"
#include "platform/sim/SimDesktop.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using Kind = FeedbackComposerPhase::Kind;
using Button = FeedbackComposerButton;

class FeedbackComposerViewModelTest : public ::testing::Test {
protected:
    FeedbackComposerViewModel makeViewModel() {
        FeedbackComposerViewModel::Actions actions;
        // The label is captured by value, so each closure keeps its own name after `note` returns.
        const auto note = [this](std::string what) { return [this, what] { calls.push_back(what); }; };
        actions.togglePlayback = note("togglePlayback");
        actions.setIncludeOriginalAudio = [this](bool on) { calls.push_back(on ? "audio on" : "audio off"); };
        actions.setText = [this](std::string text) { calls.push_back("text:" + text); };
        actions.send = note("send");
        actions.retryHistorySave = note("retryHistorySave");
        actions.discardPendingHistory = note("discardPendingHistory");
        actions.stopRecording = note("stopRecording");
        actions.stopPlayback = note("stopPlayback");
        actions.close = note("close");
        // The simulated desktop's pasteboard is where copying the receipt lands.
        return FeedbackComposerViewModel(std::move(actions), desktop.pasteboard());
    }

    static FeedbackComposerState stateIn(FeedbackComposerPhase phase) {
        FeedbackComposerState state;
        state.phase = std::move(phase);
        state.text = "Не то слово";
        state.transcriptSnapshot = "Привет, мир";
        state.hasTranscriptSnapshot = true;
        state.hasDictationContext = true;
        state.canPlayAudio = true;
        // Send is enabled exactly when the phase is not busy, so busy phases show a disabled
        // primary button.
        state.canSend = !state.phase.isBusy();
        return state;
    }

    concurrency::VirtualTime time;
    platform::sim::SimDesktop desktop{time};
    std::vector<std::string> calls;
};

TEST_F(FeedbackComposerViewModelTest, EachPhaseHasItsHintStatusAndButtons) {
    struct Case {
        FeedbackComposerPhase phase;
        const char* hint;
        std::optional<std::string> status;
        FeedbackTone statusTone;
        const char* subtle;
        std::optional<std::string> primary;
        bool primaryEnabled;
    };
    // Sent and queued phases have no primary button without a receipt, and their cancel title
    // changes to the closing one. Failed phases show their message as a status in danger tone, and
    // busy phases keep the primary but disable it.
    const Case cases[] = {
        {FeedbackComposerPhase::of(Kind::idle), "Можно надиктовать", std::nullopt, FeedbackTone::secondary, "Отмена",
         "Отправить", true},
        {FeedbackComposerPhase::of(Kind::recording), "Слушаю…", std::nullopt, FeedbackTone::secondary, "Отмена",
         "Отправить", false},
        {FeedbackComposerPhase::of(Kind::transcribing), "Распознаю…", "Распознаю речь…", FeedbackTone::secondary,
         "Отмена", "Отправить", false},
        {FeedbackComposerPhase::of(Kind::sending), "Можно надиктовать", std::nullopt, FeedbackTone::secondary, "Отмена",
         "Отправить", false},
        {FeedbackComposerPhase::of(Kind::sent), "Можно надиктовать", "Спасибо! Отправлено ✓", FeedbackTone::success,
         "Закрыть", std::nullopt, true},
        {FeedbackComposerPhase::of(Kind::queued), "Можно надиктовать", "Сохранил — отправлю позже ✓",
         FeedbackTone::secondary, "Закрыть", std::nullopt, true},
        {FeedbackComposerPhase::recordFailed("Не услышал речь — попробуй ещё раз."), "Можно надиктовать",
         "Не услышал речь — попробуй ещё раз.", FeedbackTone::danger, "Отмена", "Отправить", true},
        {FeedbackComposerPhase::sendFailed("Не удалось отправить — попробуй ещё раз."), "Можно надиктовать",
         "Не удалось отправить — попробуй ещё раз.", FeedbackTone::danger, "Отмена", "Отправить", true},
    };
    const auto viewModel = makeViewModel();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hint + std::string(" / ") + c.subtle + " / " + c.phase.message);
        const auto view = viewModel.present(stateIn(c.phase));
        EXPECT_EQ(view.editor.hint, c.hint);
        EXPECT_EQ(view.footer.status, c.status);
        // The tone is compared only when a status is shown.
        if (c.status) {
            EXPECT_EQ(view.footer.statusTone, c.statusTone);
        }
        EXPECT_EQ(view.footer.subtle.title, c.subtle);
        EXPECT_EQ(view.footer.primary ? std::optional(view.footer.primary->title) : std::nullopt, c.primary);
        if (view.footer.primary) {
            EXPECT_EQ(view.footer.primary->enabled, c.primaryEnabled);
        }
        // Only the recording phase gets the pulsing dot, danger hint, accent border and ring;
        // every other phase gets a disabled hint tone and a hairline border.
        const bool recording = c.phase.kind == Kind::recording;
        EXPECT_EQ(view.editor.showsPulsingDot, recording);
        EXPECT_EQ(view.editor.hintTone, recording ? FeedbackTone::danger : FeedbackTone::disabled);
        EXPECT_EQ(view.editor.borderTone, recording ? FeedbackTone::accent : FeedbackTone::hairline);
        EXPECT_EQ(view.editor.showsRecordingRing, recording);
        EXPECT_EQ(view.card->audioControlsEnabled, !c.phase.isBusy());
    }
}

TEST_F(FeedbackComposerViewModelTest, AnUnstoredTakeDecidesTheButtonsInEveryPhase) {
    auto viewModel = makeViewModel();
    for (const auto& phase :
         {FeedbackComposerPhase::recordFailed("Запись не сохранена в Историю. Результат пока доступен в этом окне. "
                                              "Повторите сохранение."),
          FeedbackComposerPhase::of(Kind::sent), FeedbackComposerPhase::of(Kind::idle)}) {
        auto state = stateIn(phase);
        // An unstored dictation replaces both buttons, whether the phase is a failed recording,
        // sent or idle.
        state.hasUnstoredDictation = true;
        const auto view = viewModel.present(state);
        EXPECT_EQ(view.footer.subtle.title, "Закрыть без сохранения");
        EXPECT_EQ(view.footer.primary->title, "Повторить сохранение");
    }
    // Discarding calls discardPendingHistory and then close, while retrying calls only
    // retryHistorySave.
    viewModel.press(Button::discardPending, stateIn(FeedbackComposerPhase::of(Kind::idle)));
    viewModel.press(Button::retrySave, stateIn(FeedbackComposerPhase::of(Kind::idle)));
    EXPECT_EQ(calls, (std::vector<std::string>{"discardPendingHistory", "close", "retryHistorySave"}));
}

TEST_F(FeedbackComposerViewModelTest, TheReceiptIsCopiedWithItsPrefixAndTheButtonSaysSo) {
    auto viewModel = makeViewModel();
    auto state = stateIn(FeedbackComposerPhase::of(Kind::sent));
    // Without a feedbackReceiptID a sent phase has no primary button.
    EXPECT_FALSE(viewModel.present(state).footer.primary) << "no receipt: \"Закрыть\" alone";
    state.feedbackReceiptID = "f5e0c9a4-1111-4222-8333-444455556666";
    EXPECT_EQ(viewModel.present(state).footer.primary->title, "Скопировать номер");
    // Copying writes a single pasteboard item: the fixed prefix followed by the receipt ID.
    viewModel.press(Button::copyReceipt, state);
    const auto items = desktop.pasteboard().items();
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ((*items)[0].stringForType(platform::pasteboard_type::string),
              "Отзыв Tavrin: f5e0c9a4-1111-4222-8333-444455556666");
    EXPECT_EQ(viewModel.present(state).footer.primary->title, "Скопировано ✓");
    state.phase = FeedbackComposerPhase::of(Kind::queued);
    // The copied flag lives on the view model, so it survives a phase change, and a fresh view
    // model starts with it cleared.
    EXPECT_EQ(viewModel.present(state).footer.primary->title, "Скопировано ✓") << "for the rest of the presentation";
    EXPECT_FALSE(makeViewModel().isReceiptCopied()) << "a new presentation starts afresh";
}

TEST_F(FeedbackComposerViewModelTest, TheLongTranscriptRule) {
    const auto text = [](std::size_t characters, std::string_view breaks) {
        // The break characters come first and 'a' pads the rest to `characters`, so text(120,
        // "\n\n") is two line breaks and 118 letters; `characters` must not be below the breaks'
        // size.
        std::string out(breaks);
        out += std::string(characters - out.size(), 'a');
        return out;
    };
    struct Case {
        std::string transcript;
        bool isLong;
    };
    // Per these cases, a transcript is long past 120 characters or with three line breaks. A
    // combining mark adds no character, and 121 two-byte Cyrillic letters count as 121.
    const Case cases[] = {
        {text(120, "\n\n"), false},
        {text(121, ""), true},
        {"a\nb\nc\nd", true},
        {"a\r\nb\r\nc", false}, // a CR LF pair is one line break
        {"a\r\n\r\nb\nc", true},
        {"a\u2028b\u0085c", false},
        {std::string(120, 'e') + "\u0301", false}, // a combining mark joins its letter
        {[] {
             std::string cyrillic;
             for (int i = 0; i < 121; ++i) {
                 cyrillic += "ж";
             }
             return cyrillic;
         }(),
         true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FeedbackComposerViewModel::isLongTranscript(c.transcript), c.isLong) << c.transcript;
    }
}

TEST_F(FeedbackComposerViewModelTest, TheDictationCardShowsWhatTheTargetHas) {
    auto viewModel = makeViewModel();
    auto state = stateIn(FeedbackComposerPhase::of(Kind::idle));
    // Without playable audio the card keeps the transcript, shows the unavailable note and hides
    // the audio controls.
    state.canPlayAudio = false;
    auto card = viewModel.present(state).card;
    ASSERT_TRUE(card);
    EXPECT_EQ(card->transcript, "Привет, мир");
    EXPECT_EQ(card->audioUnavailableNote, "Аудио этой диктовки недоступно для вложения.");
    EXPECT_FALSE(card->showsAudioControls);
    EXPECT_FALSE(card->expandToggleTitle) << "a short transcript is shown in full";

    state.canPlayAudio = true;
    state.hasTranscriptSnapshot = false;
    state.transcriptSnapshot.reset();
    state.isPlaying = true;
    // Without a snapshot there is no transcript, and playback shows the pause symbol;
    // isPlaybackStarting overrides it with the hourglass.
    card = viewModel.present(state).card;
    EXPECT_FALSE(card->transcript);
    EXPECT_FALSE(card->audioUnavailableNote);
    EXPECT_TRUE(card->showsAudioControls);
    EXPECT_EQ(card->playSymbol, "pause.fill");
    EXPECT_EQ(card->playHelp, "Пауза");
    state.isPlaybackStarting = true;
    card = viewModel.present(state).card;
    EXPECT_EQ(card->playSymbol, "hourglass");
    EXPECT_EQ(card->playHelp, "Запуск воспроизведения…");
    state.isPlaybackStarting = false;

    state.hasDictationContext = false;
    state.canPlayAudio = false;
    // With neither dictation context nor playable audio there is no card.
    EXPECT_FALSE(viewModel.present(state).card) << "neither: no card";

    auto longState = stateIn(FeedbackComposerPhase::of(Kind::idle));
    // A 200-character transcript is long, so it starts limited to three lines with an expand
    // toggle, and toggleTranscript lifts the limit and makes it scroll.
    longState.transcriptSnapshot = std::string(200, 'x');
    card = viewModel.present(longState).card;
    EXPECT_EQ(card->transcriptLineLimit, 3);
    EXPECT_EQ(card->expandToggleTitle, "Показать полностью");
    viewModel.toggleTranscript();
    card = viewModel.present(longState).card;
    EXPECT_FALSE(card->transcriptLineLimit);
    EXPECT_TRUE(card->transcriptScrolls);
    EXPECT_EQ(card->expandToggleTitle, "Свернуть");
}

TEST_F(FeedbackComposerViewModelTest, TheControlsCallTheModel) {
    auto viewModel = makeViewModel();
    auto state = stateIn(FeedbackComposerPhase::of(Kind::idle));
    // Whitespace alone hides the placeholder, only empty text shows it, and with canSend false
    // pressing send invokes nothing.
    state.text = " \n ";
    state.canSend = false;
    const auto view = viewModel.present(state);
    EXPECT_FALSE(view.editor.showsPlaceholder) << "whitespace hides the placeholder";
    EXPECT_FALSE(view.footer.primary->enabled);
    viewModel.press(Button::send, state);
    EXPECT_TRUE(calls.empty()) << "a disabled send does nothing";
    state.text.clear();
    EXPECT_TRUE(viewModel.present(state).editor.showsPlaceholder);

    // Editing, the audio switch and playback forward straight to their actions, and cancel calls
    // close.
    viewModel.editText("новый");
    viewModel.setIncludeOriginalAudio(false);
    viewModel.togglePlayback();
    state.canSend = true;
    viewModel.press(Button::send, state);
    viewModel.press(Button::cancel, state);
    EXPECT_EQ(calls, (std::vector<std::string>{"text:новый", "audio off", "togglePlayback", "send", "close"}));

    calls.clear();
    viewModel.toggleDataDetails();
    EXPECT_TRUE(viewModel.present(state).showsDataDetails);
    viewModel.dismissDataDetails();
    EXPECT_FALSE(viewModel.present(state).showsDataDetails);
    // Disappearing while recording stops both recording and playback, while an idle phase only
    // stops playback.
    viewModel.disappeared(stateIn(FeedbackComposerPhase::of(Kind::recording)));
    viewModel.disappeared(stateIn(FeedbackComposerPhase::of(Kind::idle)));
    EXPECT_EQ(calls, (std::vector<std::string>{"stopRecording", "stopPlayback", "stopPlayback"}));
}

} // namespace
} // namespace orvane
