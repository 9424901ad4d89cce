#pragma once

#include "concurrency/Cancellable.h"
#include "concurrency/Executor.h"
#include "concurrency/Subscription.h"
#include "orvane/foundation/ChannelDefaults.h"
#include "orvane/hud/DictationHUDViewModel.h"
#include "orvane/hud/DictationShellSupport.h"
#include "orvane/hud/HUDContainerModel.h"
#include "orvane/hud/HUDPreferences.h"
#include "orvane/hud/ManualPasteToastFlags.h"
#include "orvane/session/rules/DictationProgressPhase.h"
#include "platform/HudPanel.h"
#include "platform/Log.h"
#include "shared/AppChannel.h"

#include <memory>
#include <optional>
#include <vector>

namespace orvane {
namespace platform {
class Application;
class Screens;
class Workspace;
} // namespace platform

class SessionHudRole;

// The floating heads-up display: one click-through, non-activating panel at the bottom centre of the main screen that
// shows the ready bar, the recording look, the processing pill, the manual-paste toast and the error pill. It turns
// the session's published state into a HUD phase and snapshot, sizes, places, orders and shapes the panel for each
// phase, debounces two transitions (0.18 s from recording to processing, 0.1 s from processing to the ready bar),
// hides errors after 10 s, and hands the user's clicks in the HUD back to the session.
//
// Made while the runtime builds its object graph; `installSurface` runs once after launching finished. Lives for the
// whole run. Main thread only; its timers, callbacks and subscriptions hold it weakly.
class DictationStatusHUDController : public std::enable_shared_from_this<DictationStatusHUDController> {
public:
    struct Dependencies {
        concurrency::Executor& main;
        // What the HUD reads of the session, and its toast's actions.
        std::shared_ptr<SessionHudRole> session;
        // The one instance the composition root made (the settings change it).
        std::shared_ptr<HUDPreferences> preferences;
        // The channel defaults, where the toast remembers what it has shown.
        std::shared_ptr<ChannelDefaults> defaults;
        platform::HudPanel& panel;
        platform::Screens& screens;
        // Wake from sleep repositions the panel.
        platform::Workspace& workspace;
        // Whether the application is active, for the toast's click log.
        const platform::Application& application;
        platform::Logger stateLogger; // category "state"
        platform::Logger toastLogger; // category "ManualPasteToast"
        // Which sign-in texts the error pill uses.
        AppAuthenticationExperience authenticationExperience;
    };

    static constexpr double kTranscribingDebounceSeconds = 0.18;
    static constexpr double kProcessingToReadySeconds = 0.1;
    static constexpr double kErrorAutoHideSeconds = 10;
    static constexpr double kWarmupIntervalSeconds = 25;
    static constexpr double kWarmupToleranceSeconds = 5;

    static std::shared_ptr<DictationStatusHUDController> make(Dependencies dependencies);
    ~DictationStatusHUDController();
    DictationStatusHUDController(const DictationStatusHUDController&) = delete;
    DictationStatusHUDController& operator=(const DictationStatusHUDController&) = delete;

    // Sets the panel up, shows it, subscribes and runs the first update. A second call does nothing.
    void installSurface();

    // The session's progress phase and the ready-bar switch to the HUD; a missing argument is read from the session
    // or the preferences (an observer hands the new value, which its source may not hold yet). Before the surface is
    // installed it does nothing.
    void update(std::optional<DictationProgressPhase> progressPhase = std::nullopt,
                std::optional<bool> showReadyBar = std::nullopt);

    const DictationHUDSnapshot& snapshot() const { return snapshot_; }
    bool isPanelVisible() const { return isPanelVisible_; }
    DictationHUDViewModel& model() { return model_; }
    // The panel's content, once the surface is installed; none before.
    HUDContainerModel* container() { return container_.get(); }

private:
    struct PrivateTag {};

public:
    DictationStatusHUDController(PrivateTag, Dependencies dependencies);

private:
    void wireModelCallbacks();
    bool performToastAction();
    void subscribe();
    template <class T>
    void subscribeOnMain(const concurrency::Published<T>& published, std::function<void(const T&)> effect);
    void applyPanelBehaviour(DictationHUDPhase phase);
    void showHidden();
    void resizePanel(platform::Size size);
    // The copy toast's panel takes its card's height.
    void fitPanelToToast();
    void applyToastShape(DictationHUDPhase phase);
    void startTranscribingDebounce();
    void startProcessingToReady();
    void render(DictationHUDPhase phase, DictationHUDPhase previous);
    void renderRecordingLook(DictationHUDPhase phase, DictationHUDPhase previous);
    void markShown();
    bool isMemoryPauseHeld() const;
    void positionPanel();
    void hidePanel();
    void showSlowProcessingNotice();
    void scheduleHide(double seconds);
    void hideAfterTimeout();
    void warmupTickle();
    platform::MouseDownDisposition handlePanelMouseDown(const platform::HudMouseDown& event);
    void applyAudioLevel(float level);
    void applyListeningStyle(HUDListeningStyle style);
    void assertOnMain() const;

    concurrency::Executor& main_;
    std::shared_ptr<SessionHudRole> session_;
    std::shared_ptr<HUDPreferences> preferences_;
    platform::HudPanel& panel_;
    platform::Screens& screens_;
    platform::Workspace& workspace_;
    const platform::Application& application_;
    platform::Logger logger_;
    platform::Logger toastLogger_;
    AppAuthenticationExperience authenticationExperience_;
    ManualPasteToastFlags toastFlags_;
    DictationHUDViewModel model_;
    // Shared with the panel, which shows it.
    std::shared_ptr<HUDContainerModel> container_;
    DictationHUDSnapshot snapshot_;
    concurrency::ScopedCancellable hideTask_;
    concurrency::ScopedCancellable transcribingDebounceTask_;
    concurrency::ScopedCancellable processingToReadyTask_;
    std::vector<concurrency::Subscription> subscriptions_;
    bool isPanelVisible_ = false;
    concurrency::ScopedCancellable warmupTimer_;
    concurrency::Subscription manualPasteClickMonitor_;
    float lastSmoothedLevel_ = 0;
};

} // namespace orvane
