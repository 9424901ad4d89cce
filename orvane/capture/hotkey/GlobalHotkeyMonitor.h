#pragma once

#include "concurrency/Cancellable.h"
#include "concurrency/Clocks.h"
#include "concurrency/Subscription.h"
#include "orvane/capture/hotkey/GlobalHotkeyEvent.h"
#include "orvane/capture/hotkey/GlobalHotkeyPresetBinding.h"
#include "orvane/diagnostics/journal/BoundedHotkeyDiagnosticBuffer.h"
#include "orvane/diagnostics/journal/HotkeyMonitorDiagnosticEvent.h"
#include "orvane/foundation/ChannelDefaults.h"
#include "platform/GlobalHotKeys.h"
#include "platform/KeyboardEvents.h"
#include "platform/Log.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvane {
namespace concurrency {
class Executor;
}

// Turns the user's chosen shortcut into pressed / released events for the session, system-wide. Key-plus-modifier
// shortcuts are registered as global hot keys; modifier-only ones (Fn, a single Command, Option, Control or Shift key,
// right Command + right Option) are recognised from modifier-flag events seen by a global and a local key monitor.
// Escape cancels a dictation, and while one is in flight Escape can be registered as a hot key itself so that it is
// swallowed. Raw observations go to the hotkey diagnostics. Every callback reaches its owner through the main
// executor, after the monitor's own handler has returned. Main thread.
class GlobalHotkeyMonitor {
public:
    static constexpr std::uint32_t kSignature = 0x4443544E; // 'DCTN'
    static constexpr std::uint32_t kShortcutId = 1;
    static constexpr std::uint32_t kFirstEscapeId = 100;
    static constexpr concurrency::Duration kFunctionDebounce = std::chrono::milliseconds(60);

    struct Ports {
        concurrency::Executor& main;
        platform::KeyboardEvents& keyboard;
        platform::GlobalHotKeys& hotKeys;
        ChannelDefaults& defaults;
        platform::Log& log;
        std::string logSubsystem;
        // Whether Escape may cancel a dictation in flight (a feature switch of the injection area).
        std::function<bool()> escapeCancelInFlightEnabled;
    };

    explicit GlobalHotkeyMonitor(Ports ports);
    ~GlobalHotkeyMonitor();
    GlobalHotkeyMonitor(const GlobalHotkeyMonitor&) = delete;
    GlobalHotkeyMonitor& operator=(const GlobalHotkeyMonitor&) = delete;

    std::function<void(GlobalHotkeyEvent)> onEvent;
    std::function<void(std::string)> onDebugEvent;
    std::function<void(HotkeyMonitorDiagnosticEvent)> onDiagnosticEvent;
    // Asked on Escape: may Escape cancel now.
    std::function<bool()> isCancelGestureExpected;
    // Called just before a cancel request is handed over.
    std::function<void()> onEscapeCancelArm;

    // Registers the shortcut of `preset`. Unless forced, the same preset with the same hot key stays as it is. Throws
    // GlobalHotkeyMonitorError and then leaves nothing registered.
    void start(GlobalHotkeyShortcutPreset preset, bool forceReinstall = false);
    void stop();
    void armEscapeCapture();
    void disarmEscapeCapture();
    // (Re)installs the raw-observation monitors of a key-plus-modifier shortcut.
    void installDiagnosticMonitors();
    // Guided capture: observations reach `onDiagnosticEvent` one by one instead of through the bounded hand-off.
    // Starting a capture installs the diagnostic monitors and makes observations still on their way from before it
    // stale.
    void setDiagnosticCaptureActive(bool active);

    std::optional<GlobalHotkeyShortcutPreset> registeredShortcut() const { return registeredShortcut_; }
    std::optional<CarbonShortcut> registeredCarbonShortcut() const { return registeredCarbonShortcut_; }
    bool isEscapeCaptureArmed() const { return !escapeCaptureHotKeys_.empty(); }

private:
    using Source = HotkeyMonitorDiagnosticEvent::Source;
    using Transition = HotkeyMonitorDiagnosticEvent::Transition;

    std::optional<CarbonShortcut> carbonShortcutFor(GlobalHotkeyShortcutPreset preset) const;
    bool somethingInstalled() const;
    void installEventHandler();
    void registerShortcutHotKey(GlobalHotkeyShortcutPreset preset, const std::optional<CarbonShortcut>& pair);
    void installModifierMonitors(GlobalHotkeyShortcutPreset preset);
    void installEscapeMonitors();

    std::int32_t handleHotKeyEvent(const platform::HotKeyEvent& event);
    void handleModifierEvent(const platform::KeyEvent& event, Source source);
    void handleRightKeyEvent(GlobalHotkeyShortcutPreset preset, const platform::KeyEvent& event, Source source);
    void handleEscape(const platform::KeyEvent& event);
    void handleDiagnosticMonitorEvent(const platform::KeyEvent& event, Source source);
    void applyTransition(bool pressed, double timestamp);
    void reportModifierObservation(GlobalHotkeyShortcutPreset preset, const platform::KeyEvent& event, Source source,
                                   Transition transition, bool activeBefore,
                                   std::optional<FnDiagnosticObservation> fnObservation);

    void post(GlobalHotkeyEvent event);
    void debug(std::string line);
    void emitDiagnostic(HotkeyMonitorDiagnosticEvent event);
    double systemUptime() const;
    double eventUptime(double timestamp) const;

    Ports ports_;
    platform::Logger logger_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    // Guards the two capture fields; taken before the buffer's own lock.
    std::mutex diagnosticStateLock_;
    std::uint64_t diagnosticGeneration_ = 0;
    bool diagnosticCaptureActive_ = false;
    std::shared_ptr<BoundedHotkeyDiagnosticBuffer> diagnosticBuffer_ =
        std::make_shared<BoundedHotkeyDiagnosticBuffer>();

    std::optional<concurrency::Subscription> eventHandler_;
    std::optional<concurrency::Subscription> hotKey_;
    std::optional<concurrency::Subscription> globalModifierMonitor_;
    std::optional<concurrency::Subscription> localModifierMonitor_;
    std::optional<concurrency::Subscription> diagnosticExpectedGlobalMonitor_;
    std::optional<concurrency::Subscription> diagnosticExpectedLocalMonitor_;
    std::optional<concurrency::Subscription> escapeGlobalMonitor_;
    std::optional<concurrency::Subscription> escapeLocalMonitor_;
    std::vector<concurrency::Subscription> escapeCaptureHotKeys_;
    bool rightCommandIsHeld_ = false;
    bool rightOptionIsHeld_ = false;
    bool legacyShortcutIsActive_ = false;
    std::optional<concurrency::Cancellable> functionDebounce_;
    std::optional<GlobalHotkeyShortcutPreset> registeredShortcut_;
    std::optional<CarbonShortcut> registeredCarbonShortcut_;
};

} // namespace orvane
