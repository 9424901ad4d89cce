#pragma once

#include "concurrency/Signal.h"
#include "concurrency/Subscription.h"
#include "orvane/capture/hotkey/RecordingActivationMode.h"
#include "orvane/diagnostics/journal/GlobalHotkeyShortcutPreset.h"
#include "orvane/feedback/FeedbackComposerViewModel.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {
class FeedbackComposerModel;
namespace platform {
class Pasteboard;
}

// The feedback window's content for one presentation: the composer model it observes, the view model that says what
// each region shows, and the window manager's close request. A host draws `presentation()` and calls the controls;
// `onChange` fires on every change of the model's published state and of the presentation's own flags. The three
// presentation flags start false with each new view. Main thread.
class FeedbackComposerView {
public:
    static constexpr std::string_view kViewName = "FeedbackComposerView";

    struct Dependencies {
        std::shared_ptr<FeedbackComposerModel> model;
        // Passed by the window manager; the layout shows neither (the hint reads the same for every shortcut).
        GlobalHotkeyShortcutPreset hotkey = GlobalHotkeyShortcutPreset::noHotkey;
        RecordingActivationMode activationMode = RecordingActivationMode::tapToggle;
        std::function<void()> onClose;
        platform::Pasteboard& pasteboard;
    };

    explicit FeedbackComposerView(Dependencies dependencies);
    FeedbackComposerView(const FeedbackComposerView&) = delete;
    FeedbackComposerView& operator=(const FeedbackComposerView&) = delete;

    FeedbackComposerState state() const;
    FeedbackComposerPresentation presentation() const;
    concurrency::Subscription onChange(std::function<void()> callback) const { return changed_.connect(callback); }

    // ---- The controls.
    void editText(std::string text) { viewModel_.editText(std::move(text)); }
    void toggleTranscript();
    void toggleDataDetails();
    void dismissDataDetails();
    void setIncludeOriginalAudio(bool include) { viewModel_.setIncludeOriginalAudio(include); }
    void togglePlayback() { viewModel_.togglePlayback(); }
    void press(FeedbackComposerButton button);
    // The view left its window.
    void disappeared() { viewModel_.disappeared(state()); }

    const FeedbackComposerModel& model() const { return *model_; }
    const std::shared_ptr<FeedbackComposerModel>& sharedModel() const { return model_; }
    GlobalHotkeyShortcutPreset hotkey() const { return hotkey_; }
    RecordingActivationMode activationMode() const { return activationMode_; }
    bool isReceiptCopied() const { return viewModel_.isReceiptCopied(); }

private:
    void observeModel();
    void notify() const { changed_.emit(); }

    std::shared_ptr<FeedbackComposerModel> model_;
    GlobalHotkeyShortcutPreset hotkey_;
    RecordingActivationMode activationMode_;
    FeedbackComposerViewModel viewModel_;
    mutable concurrency::Signal<> changed_;
    std::vector<concurrency::Subscription> observations_;
};

} // namespace orvane
