/*
 * Drives the HUD's root layers from the view model. Each subscription ends by emitting changed_.
 * layer() derives every layer's opacity, padding and click-taking from the current values on each
 * call. A phase change resets the slow-processing timer and creates or removes the manual-paste
 * toast, which exists only while the phase is manual paste. The destructor removes any toast so
 * nothing calls back into a destroyed model.
 */
#include "orvane/hud/DictationHUDRootModel.h"

#include <functional>

namespace orvane {

// The toast identity comes from the view model's address, so it stays fixed for the life of this
// model.
DictationHUDRootModel::DictationHUDRootModel(Environment environment, DictationHUDViewModel& model,
                                             const HUDPreferences& preferences)
    : environment_(std::move(environment)), model_(model), preferences_(preferences),
      toastIdentity_("manual-paste-toast-" + std::to_string(std::hash<const void*>{}(&model))) {
    subscriptions_.push_back(
        model_.phase().sink([this](DictationHUDPhase phase) { phaseChanged(phase); }, {.removeDuplicates = true}));
    // A live toast gets its new inputs before the views hear of the change.
    const auto toastInputChanged = [this](const auto&) {
        refreshToastInputs();
        changed_.emit();
    };
    subscriptions_.push_back(model_.manualPasteTitle.onDidChange(toastInputChanged));
    subscriptions_.push_back(model_.manualPasteSubtitle.onDidChange(toastInputChanged));
    subscriptions_.push_back(model_.manualPastePersistent.onDidChange(toastInputChanged));
    subscriptions_.push_back(model_.manualPasteIsUndo.onDidChange(toastInputChanged));
    // These values feed only layer() and the getters, so emitting is enough.
    const auto shownChanged = [this](const auto&) { changed_.emit(); };
    subscriptions_.push_back(model_.processingIsSlow().onDidChange(shownChanged));
    subscriptions_.push_back(model_.processingDismissed().onDidChange(shownChanged));
    subscriptions_.push_back(model_.processingActivityVisible.onDidChange(shownChanged));
    subscriptions_.push_back(model_.autoStoppedAtLimit.onDidChange(shownChanged));
    subscriptions_.push_back(model_.errorTitle.onDidChange(shownChanged));
    subscriptions_.push_back(model_.errorSubtitle.onDidChange(shownChanged));
    subscriptions_.push_back(preferences_.listeningStyle().onDidChange(shownChanged));
}

DictationHUDRootModel::~DictationHUDRootModel() {
    removeToast();
}

HUDRootLayerState DictationHUDRootModel::layer(HUDRootLayer layer) const {
    const DictationHUDPhase phase = model_.phase().get();
    const bool transcribing = phase == DictationHUDPhase::transcribing;
    const bool slow = model_.processingIsSlow().get();
    const bool dismissed = model_.processingDismissed().get();
    const bool autoStopped = model_.autoStoppedAtLimit.get();
    const auto opaqueWhen = [](bool opaque) { return opaque ? 1.0 : 0.0; };
    switch (layer) {
    case HUDRootLayer::clearFill:
        return {1.0, std::nullopt, false, true};
    case HUDRootLayer::processingPill:
        // Shown only while transcribing, neither auto-stopped nor slow: transcribing, not slow,
        // not auto-stopped gives opacity 1.
        return {opaqueWhen(transcribing && !autoStopped && !slow), kProcessingPillBottomPadding, false, true};
    case HUDRootLayer::slowProcessingNotice: {
        // Transcribing, slow and not dismissed gives noticeUp. When also not auto-stopped, the
        // layer shows at opacity 1, padding 0 and taking clicks. The padding is 0 whenever slow,
        // otherwise the tall-pill padding.
        const bool noticeUp = transcribing && slow && !dismissed;
        return {opaqueWhen(noticeUp && !autoStopped), slow ? 0.0 : kTallPillBottomPadding, noticeUp, true};
    }
    case HUDRootLayer::autoStopPill:
        return {opaqueWhen(transcribing && autoStopped), kTallPillBottomPadding, false, true};
    case HUDRootLayer::errorPill:
        return {opaqueWhen(phase == DictationHUDPhase::error), kTallPillBottomPadding, false, true};
    case HUDRootLayer::toast: {
        const bool present = toast_ != nullptr;
        // Only while a toast exists is it drawn, clickable and in the tree.
        return {opaqueWhen(present), std::nullopt, present, present};
    }
    }
    // Reached only for a layer outside the enum's cases: opacity 0, present.
    return {};
}

double DictationHUDRootModel::stackOpacity() const {
    return model_.phase().get() == DictationHUDPhase::hidden ? 0.0 : 1.0;
}

bool DictationHUDRootModel::stackAlignedToBottom() const {
    return model_.processingIsSlow().get();
}

double DictationHUDRootModel::processingPillWidth() const {
    return preferences_.listeningStyle().get() == HUDListeningStyle::dotAndWaves ? 74.0 : 58.0;
}

// The timer is keyed by the phase: a new phase ends the running one, and each transcribing phase raises the notice
// at most once, 5 s after it began. Writing the same phase again restarts nothing.
void DictationHUDRootModel::phaseChanged(DictationHUDPhase phase) {
    // The old timer is dropped before any new one is posted, so at most one is pending.
    slowProcessingTimer_ = concurrency::ScopedCancellable();
    if (phase == DictationHUDPhase::transcribing) {
        slowProcessingTimer_ =
            environment_.main.postAfter(hudSeconds(kSlowProcessingSeconds), [this] { slowProcessingTimerFired(); });
    }
    // Every phase other than manual paste removes the toast, then the views are told.
    if (phase == DictationHUDPhase::manualPaste) {
        showToast();
    } else {
        removeToast();
    }
    changed_.emit();
}

void DictationHUDRootModel::slowProcessingTimerFired() {
    // The phase is checked again, so a timer firing outside transcribing marks nothing.
    if (model_.phase().get() != DictationHUDPhase::transcribing) {
        return;
    }
    model_.markProcessingSlow();
}

ManualPasteToastInputs DictationHUDRootModel::toastInputs() const {
    // The undo toast lasts 5 s, the copy toast 10 s.
    const bool undo = model_.manualPasteIsUndo.get();
    return {undo ? kUndoToastSeconds : kCopyToastSeconds, model_.manualPastePersistent.get(),
            model_.manualPasteTitle.get(), model_.manualPasteSubtitle.get(), undo};
}

void DictationHUDRootModel::showToast() {
    // Returns early if a toast exists, so a toast is never shown twice.
    if (toast_) {
        return;
    }
    ManualPasteToastModel::Callbacks callbacks;
    // Without a copy handler, a tap reports false.
    callbacks.onCopyTap = [this] { return model_.onCopyTap ? model_.onCopyTap() : false; };
    callbacks.onDismiss = [this] {
        if (model_.onDismissTap) {
            model_.onDismissTap();
        }
    };
    // The toast gets the address of the model's trigger, not a copy.
    callbacks.externalCopyTrigger = &model_.externalCopyTrigger;
    toast_ = ManualPasteToastModel::show({environment_.main, environment_.toastFlags, environment_.toastLogger},
                                         toastInputs(), std::move(callbacks));
}

void DictationHUDRootModel::removeToast() {
    if (!toast_) {
        return;
    }
    // The toast may be running one of its own callbacks right now (its dismissal ends the phase): it keeps itself
    // alive until that returns, and calls nothing once removed.
    toast_->remove();
    // The pointer is dropped only after remove(), so the toast has already been told to stop.
    toast_.reset();
}

void DictationHUDRootModel::refreshToastInputs() {
    // Without a toast, the inputs are read afresh at the next showToast.
    if (toast_) {
        toast_->setInputs(toastInputs());
    }
}

} // namespace orvane
