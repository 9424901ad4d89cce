/*
 * Runs the first-run onboarding as a small step machine. The constructor wires the welcome,
 * privacy and permissions pages so their continue calls `advance`, and subscribes each published
 * input to `notify`. `advance` and `goBack` resolve the current step against the active list,
 * which is rebuilt from the sign-in requirement on every call. `moveTo` stores the new step,
 * builds or drops the hotkey page to match it, and then notifies. `finish` hands the chosen preset
 * to the session and ends through a copy of `onFinish`.
 */
#include "orvane/settings/TavrinOnboardingView.h"

#include "orvane/account/SupabaseAuthService.h"
#include "orvane/session/roles/SessionHotkeySelectionRole.h"
#include "orvane/session/rules/DictationSessionPublishedState.h"

#include <algorithm>
#include <string>

namespace orvane {

namespace {

// Spells a boolean as the literal word written into the appear trace line.
std::string_view onboardingFlag(bool value) {
    return value ? "true" : "false";
}

} // namespace

// Members are built in declaration order, so `dependencies_` is filled before the pages read
// `defaults` and `session` from it. The page callbacks capture `this`, which is sound only because
// the pages are members that die with the view.
TavrinOnboardingView::TavrinOnboardingView(Dependencies dependencies, OnboardingStep step,
                                           GlobalHotkeyShortcutPreset selectedPreset, std::function<void()> onFinish)
    : dependencies_(std::move(dependencies)), onFinish_(std::move(onFinish)), step_(step),
      selectedPreset_(selectedPreset), welcome_(dependencies_.defaults, [this] { advance(); }),
      privacy_([this] { advance(); }), permissions_(dependencies_.session, dependencies_.permissionRequests,
                                                    dependencies_.appendLaunchTrace, [this] { advance(); }) {
    const auto& session = dependencies_.session;
    // Each subscription is kept in `observations_` for the view's lifetime; the payload is ignored
    // and only a redraw is signalled.
    observations_.push_back(session.microphonePermissionStatus.onDidChange([this](const auto&) { notify(); }));
    observations_.push_back(session.accessibilityPermissionStatus.onDidChange([this](const auto&) { notify(); }));
    observations_.push_back(session.selectedHotkeyPreset.onDidChange([this](const auto&) { notify(); }));
    observations_.push_back(dependencies_.authState.onDidChange([this](const auto&) { notify(); }));
    observations_.push_back(selectedPreset_.onDidChange([this](const auto&) { notify(); }));
    // The starting step may already be the hotkey step, so the hotkey page has to be built here;
    // otherwise only `moveTo` builds it.
    syncHotkeyStep();
}

TavrinOnboardingView::~TavrinOnboardingView() = default;

bool TavrinOnboardingView::signInRequired() const {
    // An empty function counts as "not required". The function is called on every check, so its
    // answer may change between calls.
    return dependencies_.onboardingSignInRequired && dependencies_.onboardingSignInRequired();
}

std::span<const OnboardingStep> TavrinOnboardingView::activeSteps() const {
    return onboardingSteps(signInRequired());
}

OnboardingStep TavrinOnboardingView::currentStep() const {
    const auto steps = activeSteps();
    // A stored step that is absent from the current list falls back to the list's first step, but
    // `step_` itself is left unchanged.
    return std::ranges::find(steps, step_.get()) != steps.end() ? step_.get() : steps.front();
}

std::size_t TavrinOnboardingView::dotsCurrent() const {
    const auto steps = activeSteps();
    // `currentStep` always returns a member of the list, so the index lies in [0, size). For
    // example, with five active steps and the third one current, the result is 2.
    return static_cast<std::size_t>(std::ranges::find(steps, currentStep()) - steps.begin());
}

bool TavrinOnboardingView::showsBackButton() const {
    // The stored step, not the current one: a step that left the list keeps its (inert) back button.
    return step_.get() != activeSteps().front();
}

bool TavrinOnboardingView::isBackEnabled() const {
    // Only the `signingIn` phase blocks going back; every other account phase allows it.
    return dependencies_.authState.get().phase != SupabaseAuthState::Phase::signingIn;
}

void TavrinOnboardingView::advance() {
    // The move starts from the resolved step, not the stored one, so a step that left the list
    // advances from the list's first entry.
    const OnboardingStep from = currentStep();
    const auto to = stepAtOffset(from, +1, signInRequired());
    // Past the last step `stepAtOffset` gives nothing, and then nothing is traced or moved.
    if (!to)
        return;
    trace("onboarding: " + std::string(caseName(from)) + " → " + std::string(caseName(*to)));
    moveTo(*to);
}

void TavrinOnboardingView::goBack() {
    // The check is repeated here so that a back press arriving during sign-in does nothing.
    if (!isBackEnabled())
        return;
    const OnboardingStep from = currentStep();
    const auto to = stepAtOffset(from, -1, signInRequired());
    if (!to)
        return;
    trace("onboarding: " + std::string(caseName(from)) + " → " + std::string(caseName(*to)) + " (back)");
    moveTo(*to);
}

void TavrinOnboardingView::finish() {
    // This is the onboarding's local choice, not the session's current shortcut.
    const GlobalHotkeyShortcutPreset preset = selectedPreset_.get();
    trace("onboarding: hotkey → finish (preset=" + std::string(rawValue(preset)) + ")");
    // The session reports its own refusal or failed registration; onboarding ends regardless.
    dependencies_.hotkeySelection.selectHotkeyPreset(preset);
    // The shell closes and releases the window from here, which may destroy this model: call a copy.
    if (auto onFinish = onFinish_)
        onFinish();
}

void TavrinOnboardingView::handleAppear() {
    const auto& session = dependencies_.session;
    trace("onboarding: view appeared step=" + std::string(caseName(step_.get())) + " mic=" +
          std::string(
              onboardingFlag(session.microphonePermissionStatus.get() == MicrophonePermissionStatus::authorized)) +
          " ax=" +
          std::string(
              onboardingFlag(session.accessibilityPermissionStatus.get() == AccessibilityPermissionStatus::granted)));
    // Every appearance discards any unfinished pick and restores the session's shortcut; the
    // `selectedPreset_` observer then fires `notify`.
    selectedPreset_.set(session.selectedHotkeyPreset.get());
}

// Without a trace sink the line is dropped silently.
void TavrinOnboardingView::trace(std::string_view line) const {
    if (dependencies_.appendLaunchTrace)
        dependencies_.appendLaunchTrace(line);
}

void TavrinOnboardingView::moveTo(OnboardingStep to) {
    // The step is stored before the hotkey page is synced, so by the time `notify` fires,
    // `hotkeyStep()` already agrees with the step.
    step_.set(to);
    syncHotkeyStep();
    notify();
}

void TavrinOnboardingView::syncHotkeyStep() {
    // The hotkey step is in both lists, so it is the current page exactly when it is the stored one.
    const bool onHotkey = step_.get() == OnboardingStep::hotkey;
    // When the page's existence already matches the step, nothing is rebuilt, so an open chooser
    // or sheet survives repeated calls.
    if (onHotkey == (hotkeyStep_ != nullptr))
        return;
    // These subscriptions are dropped before the page is released or replaced, because their
    // callbacks hold a reference to the page.
    hotkeyStepObservations_.clear();
    popoverObservation_ = {};
    sheetObservation_ = {};
    if (!onHotkey) {
        hotkeyStep_.reset();
        return;
    }
    // The new page shares `selectedPreset_` with this model, and its continue ends onboarding
    // through `finish`.
    hotkeyStep_ = HotkeyPickStep::make({.defaults = dependencies_.defaults,
                                        .main = dependencies_.main,
                                        .keyboard = dependencies_.keyboard,
                                        .logger = dependencies_.logger},
                                       selectedPreset_, [this] { finish(); });
    observeHotkeyStep();
}

void TavrinOnboardingView::observeHotkeyStep() {
    // The `page` reference captured below stays valid only while `hotkeyStep_` holds the page;
    // `syncHotkeyStep` clears these subscriptions before releasing it.
    HotkeyPickStep& page = *hotkeyStep_;
    hotkeyStepObservations_.push_back(page.showPicker().onDidChange([this, &page](bool open) {
        // A fresh chooser at each opening: follow its hover.
        popoverObservation_ = {};
        if (open && page.popover())
            popoverObservation_ = page.popover()->items().onDidChange([this](const auto&) { notify(); });
        notify();
    }));
    hotkeyStepObservations_.push_back(page.showCustomSheet().onDidChange([this, &page](bool open) {
        // The same pattern as the chooser: any earlier sheet's subscription is dropped, and a
        // newly opened sheet's captured value is followed.
        sheetObservation_ = {};
        if (open && page.customSheet())
            sheetObservation_ = page.customSheet()->captured().onDidChange([this](const auto&) { notify(); });
        notify();
    }));
}

} // namespace orvane
