/*
 * Binds a feedback composer model to its window content. The constructor builds the view model
 * with action closures that reach the model only through a weak reference, then subscribes to
 * seven of the model's published values so that any change re-emits the view's own change signal.
 * state() reads the model directly, and presentation() asks the view model to present the model's
 * current state. The transcript and data-details controls change flags held in the view model,
 * which no model observation reports, so they notify by hand. press notifies itself only for
 * copyReceipt.
 */
#include "orvane/feedback/composer/FeedbackComposerView.h"

#include "orvane/feedback/composer/FeedbackComposerModel.h"

namespace orvane {

namespace {

// The model's operations for the controls; each holds the model weakly, so a control pressed after the model went
// does nothing.
FeedbackComposerViewModel::Actions composerViewActions(const std::shared_ptr<FeedbackComposerModel>& model,
                                                       std::function<void()> onClose) {
    // Only a weak reference is captured, so the returned closures never keep the model alive; the
    // view's model_ holds the strong one.
    const std::weak_ptr<FeedbackComposerModel> weak = model;
    // `with` wraps an operation on the model into a no-argument closure that locks the weak
    // reference on every call and does nothing once the model is gone.
    auto with = [weak](auto operation) {
        return [weak, operation] {
            if (const auto strong = weak.lock())
                operation(*strong);
        };
    };
    // setIncludeOriginalAudio and setText take an argument, so they cannot go through `with` and
    // repeat its lock check inline; close is passed through unwrapped because it does not touch
    // the model.
    return {
        .togglePlayback = with([](FeedbackComposerModel& m) { m.togglePlayback(); }),
        .setIncludeOriginalAudio =
            [weak](bool include) {
                if (const auto strong = weak.lock())
                    strong->includeOriginalAudio = include;
            },
        .setText =
            [weak](std::string text) {
                if (const auto strong = weak.lock())
                    strong->text = std::move(text);
            },
        .send = with([](FeedbackComposerModel& m) { m.send(); }),
        .retryHistorySave = with([](FeedbackComposerModel& m) { m.retryHistorySave(); }),
        .discardPendingHistory = with([](FeedbackComposerModel& m) { m.discardPendingHistory(); }),
        .stopRecording = with([](FeedbackComposerModel& m) { m.stopRecording(); }),
        .stopPlayback = with([](FeedbackComposerModel& m) { m.stopPlayback(); }),
        .close = std::move(onClose),
    };
}

} // namespace

FeedbackComposerView::FeedbackComposerView(Dependencies dependencies)
    : model_(std::move(dependencies.model)), hotkey_(dependencies.hotkey), activationMode_(dependencies.activationMode),
      viewModel_(composerViewActions(model_, std::move(dependencies.onClose)), dependencies.pasteboard) {
    // Runs after every member is built, since the observers call notify on this object.
    observeModel();
}

void FeedbackComposerView::observeModel() {
    // One callback serves every observed value: the new value is ignored and only notify is
    // emitted, so a host re-reads presentation() rather than receiving the change.
    auto changed = [this](const auto&) { notify(); };
    observations_.push_back(model_->text.onDidChange(changed));
    observations_.push_back(model_->phase.onDidChange(changed));
    observations_.push_back(model_->feedbackReceiptID.onDidChange(changed));
    observations_.push_back(model_->isPlaying.onDidChange(changed));
    observations_.push_back(model_->isPlaybackStarting.onDidChange(changed));
    observations_.push_back(model_->includeOriginalAudio.onDidChange(changed));
    observations_.push_back(model_->hasUnstoredDictation.onDidChange(changed));
}

FeedbackComposerState FeedbackComposerView::state() const {
    return model_->state();
}

FeedbackComposerPresentation FeedbackComposerView::presentation() const {
    // Computed anew on each call from the model's current state; nothing is cached between calls.
    return viewModel_.present(model_->state());
}

void FeedbackComposerView::toggleTranscript() {
    viewModel_.toggleTranscript();
    notify();
}

void FeedbackComposerView::toggleDataDetails() {
    viewModel_.toggleDataDetails();
    notify();
}

void FeedbackComposerView::dismissDataDetails() {
    viewModel_.dismissDataDetails();
    notify();
}

void FeedbackComposerView::press(FeedbackComposerButton button) {
    // Read before press is forwarded. Only a receipt copy notifies here; any change another button
    // causes to the observed model values reaches hosts through observeModel.
    const bool copies = button == FeedbackComposerButton::copyReceipt;
    viewModel_.press(button, model_->state());
    if (copies)
        notify();
}

} // namespace orvane
