/*
 * Turns the selected shortcut preset into pressed, released and cancel-requested
 * GlobalHotkeyEvents, posted on the main executor to onEvent. Modifier-only presets are followed
 * through global and local key monitors, which decide each flags-changed event per preset. Other
 * presets register a Carbon hot key whose events arrive through one installed handler, with
 * optional Escape monitors and, when armed, Escape hot keys. Every callback holds a weak pointer
 * to alive_ and does nothing once it has expired. Diagnostic observations reach onDiagnosticEvent
 * one by one during a guided capture and through a drained buffer otherwise, and a generation
 * counter drops those from an earlier capture state.
 */
#include "orvane/capture/hotkey/GlobalHotkeyMonitor.h"

#include "concurrency/Executor.h"
#include "orvane/capture/hotkey/CustomHotkeyStore.h"
#include "orvane/capture/hotkey/FnDiagnostics.h"
#include "orvane/capture/hotkey/GlobalHotkeyMonitorError.h"
#include "orvane/capture/hotkey/HotkeyModifiers.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace orvane {
namespace {

using Preset = GlobalHotkeyShortcutPreset;
namespace flag = platform::modifier_flag;
namespace device = device_modifier;
namespace key = hotkey_key_code;

// keyDown carries Escape and the main key, and flagsChanged carries modifier presses and releases.
constexpr std::uint64_t kMonitorMask = platform::key_event_mask::keyDown | platform::key_event_mask::flagsChanged;
// Command + Option + Escape is the system's force-quit shortcut: never taken for Escape capture.
constexpr std::uint32_t kForceQuitModifiers = carbon_modifier::cmdKey | carbon_modifier::optionKey;

// Down, up, or undecided from one flags-changed event, for the single-key presets other than right Command.
struct SingleKeyRule {
    std::uint64_t deviceBits;    // the device bits that decide when any of them is set
    std::uint64_t downBit;       // the preset's own device bit
    std::uint16_t keyCode;       // otherwise the event's key code decides ...
    std::uint64_t modifierFlag;  // ... by this device-independent flag
    bool releaseNeedsNoModifier; // undecided: released only when the flag is clear too
};

// Left Command and the Option presets watch both sides' device bits and set
// releaseNeedsNoModifier, so an undecided event releases only once the shared flag is clear too.
// Right Control and right Shift watch only their own bit, so any undecided event without it
// releases. For example, with the left Option preset, an event carrying only the rightOption
// device bit decides "up".
std::optional<SingleKeyRule> singleKeyRule(Preset preset) {
    switch (preset) {
    case Preset::leftCommand:
        return SingleKeyRule{device::leftCommand | device::rightCommand, device::leftCommand, key::leftCommand,
                             flag::command, true};
    case Preset::leftOption:
        return SingleKeyRule{device::leftOption | device::rightOption, device::leftOption, key::leftOption,
                             flag::option, true};
    case Preset::rightOption:
        return SingleKeyRule{device::leftOption | device::rightOption, device::rightOption, key::rightOption,
                             flag::option, true};
    case Preset::rightControl:
        return SingleKeyRule{device::rightControl, device::rightControl, key::rightControl, flag::control, false};
    case Preset::rightShift:
        return SingleKeyRule{device::rightShift, device::rightShift, key::rightShift, flag::shift, false};
    default:
        return std::nullopt;
    }
}

std::string_view sourceName(HotkeyMonitorDiagnosticEvent::Source source) {
    return rawValue(source);
}

const char* boolText(bool value) {
    return value ? "true" : "false";
}

} // namespace

GlobalHotkeyMonitor::GlobalHotkeyMonitor(Ports ports)
    : ports_(std::move(ports)), logger_(ports_.log, ports_.logSubsystem, "hotkey") {}

GlobalHotkeyMonitor::~GlobalHotkeyMonitor() {
    stop();
}

double GlobalHotkeyMonitor::systemUptime() const {
    // The main executor's uptime clock as double seconds, the same clock as input event
    // timestamps.
    return std::chrono::duration<double>(ports_.main.clocks().uptime().time_since_epoch()).count();
}

double GlobalHotkeyMonitor::eventUptime(double timestamp) const {
    // A timestamp of zero or below counts as missing and is replaced by the current uptime.
    return timestamp > 0 ? timestamp : systemUptime();
}

std::optional<CarbonShortcut> GlobalHotkeyMonitor::carbonShortcutFor(Preset preset) const {
    // The custom preset rereads the store on every call. A missing or refused stored shortcut
    // gives none.
    if (preset == Preset::custom) {
        auto stored = CustomHotkeyStore::load(ports_.defaults);
        if (!stored)
            return std::nullopt;
        return CarbonShortcut{stored->keyCode, stored->carbonModifiers};
    }
    return fixedCarbonShortcut(preset);
}

bool GlobalHotkeyMonitor::somethingInstalled() const {
    return hotKey_ || globalModifierMonitor_ || localModifierMonitor_;
}

void GlobalHotkeyMonitor::start(Preset preset, bool forceReinstall) {
    auto pair = carbonShortcutFor(preset);
    // Skips reinstalling when the same preset with the same Carbon pair is already live. Because
    // the pair is compared, an edited custom shortcut is reinstalled.
    if (!forceReinstall && registeredShortcut_ == preset && somethingInstalled() && registeredCarbonShortcut_ == pair)
        return;
    // stop clears registeredShortcut_, so the early returns below set it again to remember the
    // choice even though nothing is installed.
    stop();
    if (preset == Preset::noHotkey) {
        registeredShortcut_ = preset;
        logger_.info("Global hotkey monitor stopped — no hotkey selected");
        debug("Registered shortcut preset: None (no hotkey)");
        return;
    }
    if (preset == Preset::custom && !pair) {
        registeredShortcut_ = preset;
        logger_.info("Global hotkey monitor idle — custom shortcut not configured");
        debug("Registered shortcut preset: .custom (not configured)");
        return;
    }
    // Modifier-only presets are followed by event monitors. The others use the Carbon handler plus
    // one registered hot key.
    bool modifierOnly = isModifierOnly(preset);
    if (modifierOnly) {
        installModifierMonitors(preset);
    } else {
        installEventHandler();
        registerShortcutHotKey(preset, pair);
        // Escape monitors are added only when the port supplies this setting and it returns true.
        if (ports_.escapeCancelInFlightEnabled && ports_.escapeCancelInFlightEnabled())
            installEscapeMonitors();
    }
    // Kept only for Carbon presets. Its presence is what installDiagnosticMonitors and
    // handleDiagnosticMonitorEvent check before watching.
    registeredCarbonShortcut_ = modifierOnly ? std::nullopt : pair;
    registeredShortcut_ = preset;
    // Runs after both members are set, because it returns early without them. Modifier-only
    // presets therefore get no diagnostic monitors.
    installDiagnosticMonitors();
    std::string_view mechanism = modifierOnly ? "modifier_flags" : "carbon";
    logger_.info("Global hotkey monitor started", {{"shortcut", shortLabel(preset)}, {"mechanism", mechanism}});
    debug("Registered global shortcut: " + std::string(displayName(preset)) + " via " + std::string(mechanism));
}

void GlobalHotkeyMonitor::stop() {
    // Every handle is released and the held flags are reset, so the next start begins from
    // released. A pending Fn debounce is cancelled so it cannot apply a transition after stop.
    hotKey_.reset();
    escapeCaptureHotKeys_.clear();
    eventHandler_.reset();
    globalModifierMonitor_.reset();
    localModifierMonitor_.reset();
    diagnosticExpectedGlobalMonitor_.reset();
    diagnosticExpectedLocalMonitor_.reset();
    escapeGlobalMonitor_.reset();
    escapeLocalMonitor_.reset();
    if (functionDebounce_)
        functionDebounce_->cancel();
    functionDebounce_.reset();
    rightCommandIsHeld_ = false;
    rightOptionIsHeld_ = false;
    legacyShortcutIsActive_ = false;
    registeredCarbonShortcut_.reset();
    registeredShortcut_.reset();
    logger_.info("Global hotkey monitor stopped");
    debug("Global hotkey monitor stopped");
}

void GlobalHotkeyMonitor::installEventHandler() {
    // One handler serves the shortcut hot key and the Escape-capture hot keys. A second call keeps
    // the existing handler.
    if (eventHandler_)
        return;
    auto installed =
        ports_.hotKeys.installHandler([this, alive = std::weak_ptr<bool>(alive_)](const platform::HotKeyEvent& event) {
            // Once the monitor is gone, the event is answered with noError without touching this.
            if (!alive.lock())
                return platform::hot_key_status::noError;
            return handleHotKeyEvent(event);
        });
    // On failure eventHandler_ stays empty, so a later call tries the install again.
    if (!installed)
        throw GlobalHotkeyMonitorError::eventHandlerInstallationFailed(installed.error());
    eventHandler_ = std::move(*installed);
}

void GlobalHotkeyMonitor::registerShortcutHotKey(Preset preset, const std::optional<CarbonShortcut>& pair) {
    // Without a pair there is nothing to register, so this is reported as a registration failure
    // with eventNotHandled.
    if (!pair)
        throw GlobalHotkeyMonitorError::hotkeyRegistrationFailed(preset, platform::hot_key_status::eventNotHandled);
    // kSignature and kShortcutId are what handleHotKeyEvent uses to tell this key from the
    // Escape-capture keys.
    auto registered = ports_.hotKeys.registerHotKey(pair->keyCode, pair->modifiers, {kSignature, kShortcutId});
    if (!registered) {
        hotKey_.reset();
        throw GlobalHotkeyMonitorError::hotkeyRegistrationFailed(preset, registered.error());
    }
    hotKey_ = std::move(*registered);
}

void GlobalHotkeyMonitor::installModifierMonitors(Preset preset) {
    auto alive = std::weak_ptr<bool>(alive_);
    // Both monitors share this router. It acts only while a modifier-only preset is registered:
    // keyDown events go to Escape handling and flagsChanged events go to modifier tracking.
    auto route = [this, alive](const platform::KeyEvent& event, Source source) {
        if (!alive.lock() || !registeredShortcut_ || !isModifierOnly(*registeredShortcut_))
            return;
        if (event.type == platform::KeyEventType::keyDown)
            handleEscape(event);
        else if (event.type == platform::KeyEventType::flagsChanged)
            handleModifierEvent(event, source);
    };
    globalModifierMonitor_ = ports_.keyboard.addGlobalMonitor(
        kMonitorMask, [route](const platform::KeyEvent& event) { route(event, Source::global); });
    localModifierMonitor_ = ports_.keyboard.addLocalMonitor(kMonitorMask, [route](const platform::KeyEvent& event) {
        route(event, Source::local);
        // Local monitors hand the event back so the app still receives it.
        return std::optional<platform::KeyEvent>(event);
    });
    rightCommandIsHeld_ = false;
    rightOptionIsHeld_ = false;
    legacyShortcutIsActive_ = false;
    // Only the global monitor is required. Without it the local one is dropped too and the error
    // is thrown.
    if (!globalModifierMonitor_) {
        localModifierMonitor_.reset();
        throw GlobalHotkeyMonitorError::modifierMonitorInstallationFailed(preset);
    }
}

void GlobalHotkeyMonitor::installEscapeMonitors() {
    auto alive = std::weak_ptr<bool>(alive_);
    auto escape = [this, alive](const platform::KeyEvent& event) {
        if (alive.lock())
            handleEscape(event);
    };
    escapeGlobalMonitor_ = ports_.keyboard.addGlobalMonitor(platform::key_event_mask::keyDown, escape);
    escapeLocalMonitor_ =
        ports_.keyboard.addLocalMonitor(platform::key_event_mask::keyDown, [escape](const platform::KeyEvent& event) {
            escape(event);
            return std::optional<platform::KeyEvent>(event);
        });
    // Escape then still cancels through the local monitor or the in-flight capture; only the watch is incomplete.
    if (!escapeGlobalMonitor_ || !escapeLocalMonitor_)
        logger_.error("Escape monitor refused",
                      {{"global", escapeGlobalMonitor_.has_value()}, {"local", escapeLocalMonitor_.has_value()}});
}

void GlobalHotkeyMonitor::installDiagnosticMonitors() {
    // Old diagnostic monitors are dropped first, so repeated calls from start and
    // setDiagnosticCaptureActive never stack them.
    diagnosticExpectedGlobalMonitor_.reset();
    diagnosticExpectedLocalMonitor_.reset();
    if (!registeredShortcut_ || !registeredCarbonShortcut_)
        return;
    auto alive = std::weak_ptr<bool>(alive_);
    diagnosticExpectedGlobalMonitor_ =
        ports_.keyboard.addGlobalMonitor(kMonitorMask, [this, alive](const platform::KeyEvent& event) {
            if (alive.lock())
                handleDiagnosticMonitorEvent(event, Source::global);
        });
    diagnosticExpectedLocalMonitor_ =
        ports_.keyboard.addLocalMonitor(kMonitorMask, [this, alive](const platform::KeyEvent& event) {
            if (alive.lock())
                handleDiagnosticMonitorEvent(event, Source::local);
            return std::optional<platform::KeyEvent>(event);
        });
}

void GlobalHotkeyMonitor::setDiagnosticCaptureActive(bool active) {
    bool started = false;
    {
        std::lock_guard lock(diagnosticStateLock_);
        // Only a real change bumps the generation. Starting a capture reinstalls the diagnostic
        // monitors after the lock is released.
        if (diagnosticCaptureActive_ == active)
            return;
        started = active;
        diagnosticCaptureActive_ = active;
        // The bump makes emitDiagnostic drop events posted or buffered under the previous state.
        ++diagnosticGeneration_;
    }
    if (started)
        installDiagnosticMonitors();
}

std::int32_t GlobalHotkeyMonitor::handleHotKeyEvent(const platform::HotKeyEvent& event) {
    // When the hot-key id cannot be read, that status is returned to the event system unchanged.
    if (!event.hotKeyId)
        return event.hotKeyId.error();
    // Events with another signature belong to other hot keys and are answered with noError without
    // further work.
    if (event.hotKeyId->signature != kSignature)
        return platform::hot_key_status::noError;
    double uptime = eventUptime(event.time);
    auto id = event.hotKeyId->id;
    // Escape-capture keys use ids from kFirstEscapeId upward, and only their press cancels. For
    // example, with masks {0, cmdKey} armed, ids kFirstEscapeId and kFirstEscapeId + 1 both land
    // here.
    if (id >= kFirstEscapeId) {
        if (event.kind == platform::hot_key_event_kind::pressed) {
            if (onEscapeCancelArm)
                onEscapeCancelArm();
            post(GlobalHotkeyEvent::cancelRequested(uptime));
            debug("Escape captured (Carbon) — dictation canceled, key swallowed.");
        }
        return platform::hot_key_status::noError;
    }
    bool pressed = event.kind == platform::hot_key_event_kind::pressed;
    // Other ids, and kinds other than pressed or released, are ignored.
    if (id != kShortcutId || (!pressed && event.kind != platform::hot_key_event_kind::released))
        return platform::hot_key_status::noError;

    HotkeyMonitorDiagnosticEvent observation;
    observation.uptime = uptime;
    observation.source = Source::carbon;
    observation.code = pressed ? HotkeyMonitorDiagnosticEvent::Code::carbonPressed
                               : HotkeyMonitorDiagnosticEvent::Code::carbonReleased;
    observation.shortcut = std::string(rawValue(registeredShortcut_.value_or(Preset::noHotkey)));
    if (registeredCarbonShortcut_) {
        observation.keyCode = static_cast<int>(registeredCarbonShortcut_->keyCode);
        observation.modifierFlags = registeredCarbonShortcut_->modifiers;
    }
    observation.transition = pressed ? Transition::pressed : Transition::released;
    // No held state is tracked for Carbon presets, so the state before is taken as the opposite of
    // the new state.
    observation.activeBefore = !pressed;
    observation.activeAfter = pressed;
    observation.secureInputEnabled = ports_.keyboard.isSecureEventInputEnabled();
    emitDiagnostic(std::move(observation));

    post(pressed ? GlobalHotkeyEvent::pressed(uptime) : GlobalHotkeyEvent::released(uptime));
    if (registeredShortcut_)
        debug((pressed ? "Hotkey pressed: " : "Hotkey released: ") + std::string(displayName(*registeredShortcut_)));
    return platform::hot_key_status::noError;
}

void GlobalHotkeyMonitor::handleModifierEvent(const platform::KeyEvent& event, Source source) {
    // Only reached through the modifier router, which has already checked registeredShortcut_.
    auto preset = *registeredShortcut_;
    if (preset == Preset::rightCommand || preset == Preset::rightCommandRightOption) {
        handleRightKeyEvent(preset, event, source);
        return;
    }
    // Captured before any decision so the observation reports the state as it was.
    bool activeBefore = legacyShortcutIsActive_;
    auto transition = Transition::ignored;
    std::optional<FnDiagnosticObservation> fnObservation;
    auto flags = event.modifierFlags;
    if (preset == Preset::fn) {
        bool functionDown = (flags & flag::function) != 0;
        // For Fn, a transition is decided when the event's key is Fn or the Fn flag disagrees with
        // the tracked state. For example, if the state is inactive and another key's event arrives
        // with the Fn flag set, that counts as a press.
        if (event.keyCode == key::function || functionDown != legacyShortcutIsActive_)
            transition = functionDown ? Transition::pressed : Transition::released;
        // The fuller Fn sample is taken only for Fn's own events or while the flag is down.
        if (event.keyCode == key::function || functionDown)
            fnObservation = sampleFnDiagnosticObservation(event, ports_.keyboard, systemUptime());
    } else if (auto rule = singleKeyRule(preset)) {
        std::optional<bool> down;
        // Device bits, when any of the watched ones is present, say exactly which side is down.
        // Otherwise the event's key code with the generic flag decides; otherwise the event is
        // undecided.
        if (flags & rule->deviceBits)
            down = (flags & rule->downBit) != 0;
        else if (event.keyCode == rule->keyCode)
            down = (flags & rule->modifierFlag) != 0;
        if (down) {
            if (*down != legacyShortcutIsActive_)
                transition = *down ? Transition::pressed : Transition::released;
        } else if (legacyShortcutIsActive_ && !(flags & rule->downBit) &&
                   (!rule->releaseNeedsNoModifier || !(flags & rule->modifierFlag))) {
            transition = Transition::released;
        }
    }
    // Reported before applying, including ignored events, with the state as it stood.
    reportModifierObservation(preset, event, source, transition, activeBefore, fnObservation);
    if (transition == Transition::ignored)
        return;
    bool pressed = transition == Transition::pressed;
    if (preset != Preset::fn) {
        applyTransition(pressed, event.timestamp);
        return;
    }
    // The Fn key reports itself more than once per press on some keyboards: only the newest transition within the
    // debounce interval is applied.
    if (functionDebounce_)
        functionDebounce_->cancel();
    // Each new Fn transition cancels the pending one and is re-posted after kFunctionDebounce. The
    // event's own timestamp travels with it, so the posted event keeps the original time.
    functionDebounce_ = ports_.main.postAfter(
        kFunctionDebounce, [this, alive = std::weak_ptr<bool>(alive_), pressed, timestamp = event.timestamp] {
            if (!alive.lock())
                return;
            // Cleared before applying, so nothing later sees a debounce that has already fired.
            functionDebounce_.reset();
            applyTransition(pressed, timestamp);
        });
}

void GlobalHotkeyMonitor::handleRightKeyEvent(Preset preset, const platform::KeyEvent& event, Source source) {
    auto flags = event.modifierFlags;
    // Starts from the tracked state; a side changes only when the event says something about it.
    bool command = rightCommandIsHeld_;
    bool option = rightOptionIsHeld_;
    // The same order as SingleKeyRule: device bits first, then the key code with the generic flag.
    if (flags & (device::leftCommand | device::rightCommand))
        command = (flags & device::rightCommand) != 0;
    else if (event.keyCode == key::rightCommand)
        command = (flags & flag::command) != 0;
    if (flags & (device::leftOption | device::rightOption))
        option = (flags & device::rightOption) != 0;
    else if (event.keyCode == key::rightOption)
        option = (flags & flag::option) != 0;
    bool changed = command != rightCommandIsHeld_ || option != rightOptionIsHeld_;
    rightCommandIsHeld_ = command;
    rightOptionIsHeld_ = option;
    bool activeBefore = legacyShortcutIsActive_;
    // When no side changed, only events from the watched keys are reported, and they are marked as
    // ignored.
    if (!changed) {
        const auto& watched = watchedKeyCodes(preset);
        if (std::ranges::find(watched, event.keyCode) != watched.end())
            reportModifierObservation(preset, event, source, Transition::ignored, activeBefore, std::nullopt);
        return;
    }
    // Right Command alone, or both right keys for the combined preset. For example, with Option
    // held, pressing Command gives true (pressed), and releasing either key gives false
    // (released).
    bool target = preset == Preset::rightCommand ? command : (command && option);
    // The reported transition follows target even when applyTransition then sees no change. For
    // example, Command going down while Option is up reports released although the shortcut was
    // already inactive.
    reportModifierObservation(preset, event, source, target ? Transition::pressed : Transition::released, activeBefore,
                              std::nullopt);
    applyTransition(target, event.timestamp);
}

void GlobalHotkeyMonitor::reportModifierObservation(Preset preset, const platform::KeyEvent& event, Source source,
                                                    Transition transition, bool activeBefore,
                                                    std::optional<FnDiagnosticObservation> fnObservation) {
    const auto& watched = watchedKeyCodes(preset);
    // Uses the event's key code if it is watched, otherwise the preset's first watched key for a
    // real transition. With neither, the observation is dropped.
    std::optional<std::uint16_t> keyCode;
    if (std::ranges::find(watched, event.keyCode) != watched.end())
        keyCode = event.keyCode;
    else if (transition != Transition::ignored && !watched.empty())
        keyCode = watched.front();
    if (!keyCode)
        return;
    if (onDebugEvent) {
        // A 64-bit value in hex needs at most 16 digits plus the terminator, so 24 bytes is
        // enough.
        char flags[24];
        std::snprintf(flags, sizeof flags, "%llx", static_cast<unsigned long long>(event.modifierFlags));
        debug("Modifier event: shortcut=" + std::string(rawValue(preset)) +
              " source=" + std::string(sourceName(source)) + " keyCode=" + std::to_string(*keyCode) + " rawFlags=0x" +
              flags + " transition=" + std::string(rawValue(transition)) + " activeBefore=" + boolText(activeBefore) +
              " rightCommandHeld=" + boolText(rightCommandIsHeld_) +
              " rightOptionHeld=" + boolText(rightOptionIsHeld_));
    }
    HotkeyMonitorDiagnosticEvent observation;
    observation.uptime = event.timestamp;
    observation.source = source;
    observation.code = HotkeyMonitorDiagnosticEvent::Code::modifierFlagsChanged;
    observation.shortcut = std::string(rawValue(preset));
    observation.keyCode = *keyCode;
    observation.modifierFlags = event.modifierFlags;
    observation.transition = transition;
    observation.activeBefore = activeBefore;
    // For an ignored event, the state after repeats the state before.
    observation.activeAfter = transition == Transition::ignored ? activeBefore : transition == Transition::pressed;
    observation.rightCommandHeld = rightCommandIsHeld_;
    observation.rightOptionHeld = rightOptionIsHeld_;
    observation.secureInputEnabled = ports_.keyboard.isSecureEventInputEnabled();
    observation.fnObservation = fnObservation;
    emitDiagnostic(std::move(observation));
}

void GlobalHotkeyMonitor::applyTransition(bool pressed, double timestamp) {
    // Repeated presses or repeated releases are collapsed, so onEvent only sees changes of state.
    if (pressed == legacyShortcutIsActive_)
        return;
    legacyShortcutIsActive_ = pressed;
    double uptime = eventUptime(timestamp);
    post(pressed ? GlobalHotkeyEvent::pressed(uptime) : GlobalHotkeyEvent::released(uptime));
    if (registeredShortcut_)
        debug((pressed ? "Hotkey pressed: " : "Hotkey released: ") + std::string(displayName(*registeredShortcut_)));
}

void GlobalHotkeyMonitor::handleEscape(const platform::KeyEvent& event) {
    if (event.keyCode != key::escape)
        return;
    // Escape cancels only while a cancel gesture is expected or the shortcut is held; otherwise it
    // is left alone.
    bool expected = isCancelGestureExpected && isCancelGestureExpected();
    if (!expected && !legacyShortcutIsActive_)
        return;
    // Drops a pending Fn press and the held sides, which could otherwise land as a press after the
    // cancel.
    if (functionDebounce_)
        functionDebounce_->cancel();
    functionDebounce_.reset();
    rightCommandIsHeld_ = false;
    rightOptionIsHeld_ = false;
    bool wasDown = legacyShortcutIsActive_;
    legacyShortcutIsActive_ = false;
    if (onEscapeCancelArm)
        onEscapeCancelArm();
    post(GlobalHotkeyEvent::cancelRequested(eventUptime(event.timestamp)));
    auto name = std::string(displayName(registeredShortcut_.value_or(Preset::noHotkey)));
    debug(wasDown ? "Recording canceled with Escape while " + name + " was held."
                  : "Recording canceled with Escape (hands-free/deferred state, " + name + ").");
}

void GlobalHotkeyMonitor::handleDiagnosticMonitorEvent(const platform::KeyEvent& event, Source source) {
    if (!registeredShortcut_ || !registeredCarbonShortcut_)
        return;
    auto expected = *registeredCarbonShortcut_;
    auto eventMask = carbonModifierMask(event.modifierFlags);
    bool record = false;
    // Records non-repeat presses of the main key that carry at least one expected modifier (any
    // press when none is expected), and flag changes of the expected modifier keys.
    if (event.type == platform::KeyEventType::keyDown && !event.isRepeat && event.keyCode == expected.keyCode &&
        (expected.modifiers == 0 || (expected.modifiers & eventMask) != 0))
        record = true;
    else if (event.type == platform::KeyEventType::flagsChanged &&
             modifierKeyCodes(expected.modifiers).contains(event.keyCode))
        record = true;
    if (!record)
        return;
    HotkeyMonitorDiagnosticEvent observation;
    observation.uptime = event.timestamp;
    observation.source = source;
    observation.code = HotkeyMonitorDiagnosticEvent::Code::modifierFlagsChanged;
    observation.shortcut = std::string(rawValue(*registeredShortcut_));
    // The key code is capped at 255.
    observation.keyCode = std::min<int>(event.keyCode, 255);
    observation.modifierFlags = event.modifierFlags;
    observation.transition = Transition::ignored;
    // Here activeAfter means the event's modifiers exactly match the expected mask, not that the
    // shortcut fired.
    observation.activeAfter = eventMask == expected.modifiers;
    observation.secureInputEnabled = ports_.keyboard.isSecureEventInputEnabled();
    observation.expectedMainKeyCode = static_cast<int>(expected.keyCode);
    emitDiagnostic(std::move(observation));
}

void GlobalHotkeyMonitor::armEscapeCapture() {
    // If Escape capture is already armed, nothing is done; disarmEscapeCapture must run first.
    if (!escapeCaptureHotKeys_.empty())
        return;
    // The Carbon handler is needed even for modifier-only presets, which never installed it. If it
    // fails, Escape is not swallowed and the failure is only logged.
    try {
        installEventHandler();
    } catch (const GlobalHotkeyMonitorError& error) {
        logger_.error("Escape-capture: Carbon event handler install failed — Escape will NOT be swallowed",
                      {{"status", error.status()}});
        return;
    }
    // A Carbon hot key matches one exact modifier mask. So Escape is registered bare and with each
    // modifier the user may be holding for the shortcut.
    std::vector<std::uint32_t> candidates;
    switch (registeredShortcut_.value_or(Preset::noHotkey)) {
    case Preset::leftCommand:
    case Preset::rightCommand:
        candidates = {carbon_modifier::cmdKey};
        break;
    case Preset::rightCommandRightOption:
        candidates = {carbon_modifier::cmdKey, carbon_modifier::optionKey};
        break;
    case Preset::leftOption:
    case Preset::rightOption:
        candidates = {carbon_modifier::optionKey};
        break;
    case Preset::rightControl:
        candidates = {carbon_modifier::controlKey};
        break;
    case Preset::rightShift:
        candidates = {carbon_modifier::shiftKey};
        break;
    case Preset::fn:
    case Preset::noHotkey:
        break;
    default:
        if (registeredCarbonShortcut_)
            candidates = {registeredCarbonShortcut_->modifiers};
        break;
    }
    // Mask 0 always comes first, and zero, duplicate and force-quit masks are skipped. For
    // example, a custom Command+Option shortcut gives only {0}, and right Command plus right
    // Option gives {0, cmdKey, optionKey}.
    std::vector<std::uint32_t> masks = {0};
    for (auto mask : candidates)
        if (mask != 0 && mask != kForceQuitModifiers && std::ranges::find(masks, mask) == masks.end())
            masks.push_back(mask);
    // Ids count up from kFirstEscapeId so handleHotKeyEvent recognises them. A failed registration
    // still uses up its id.
    auto id = kFirstEscapeId;
    for (auto mask : masks) {
        auto registered = ports_.hotKeys.registerHotKey(key::escape, mask, {kSignature, id++});
        if (registered)
            escapeCaptureHotKeys_.push_back(std::move(*registered));
        else
            debug("Escape-capture: RegisterEventHotKey failed mask=" + std::to_string(mask) +
                  " status=" + std::to_string(registered.error()));
    }
    if (!escapeCaptureHotKeys_.empty())
        debug("Escape-capture armed (" + std::to_string(escapeCaptureHotKeys_.size()) +
              " combo(s)) — Escape swallowed while in-flight");
}

void GlobalHotkeyMonitor::disarmEscapeCapture() {
    if (escapeCaptureHotKeys_.empty())
        return;
    // Clearing the handles is what disarms the Escape hot keys, so Escape reaches the foreground
    // app again.
    escapeCaptureHotKeys_.clear();
    debug("Escape-capture disarmed — Escape flows to the foreground app");
}

void GlobalHotkeyMonitor::post(GlobalHotkeyEvent event) {
    // onEvent is copied when the event is posted, so a handler set afterwards does not receive
    // this event.
    ports_.main.post([handler = onEvent, event] {
        if (handler)
            handler(event);
    });
}

void GlobalHotkeyMonitor::debug(std::string line) {
    if (!onDebugEvent)
        return;
    // Only posted when a debug handler is set; the handler is copied at post time.
    ports_.main.post([handler = onDebugEvent, line = std::move(line)] { handler(line); });
}

void GlobalHotkeyMonitor::emitDiagnostic(HotkeyMonitorDiagnosticEvent event) {
    // The capture flag and generation are read together under the lock, then the event is routed
    // without holding it.
    bool captureActive = false;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(diagnosticStateLock_);
        captureActive = diagnosticCaptureActive_;
        generation = diagnosticGeneration_;
    }
    event.wasGuidedCapture = captureActive;
    // During a guided capture, each event is posted on its own. It is dropped if the generation
    // moved before it runs, so events from an ended capture never reach the handler.
    if (captureActive) {
        ports_.main.post([this, alive = std::weak_ptr<bool>(alive_), handler = onDiagnosticEvent, generation,
                          event = std::move(event)] {
            if (!alive.lock() || !handler)
                return;
            {
                std::lock_guard lock(diagnosticStateLock_);
                if (diagnosticGeneration_ != generation)
                    return;
            }
            handler(event);
        });
        return;
    }
    bool drainNeeded = false;
    {
        std::lock_guard lock(diagnosticStateLock_);
        // A generation change between the two locks drops the event. append's result decides
        // whether a drain must be posted, so one drain can deliver several events.
        if (diagnosticGeneration_ == generation)
            drainNeeded = diagnosticBuffer_->append(std::move(event));
    }
    if (!drainNeeded)
        return;
    // The drain captures the buffer handle rather than this and does not check alive_. Each
    // drained event goes to the handler copied at post time.
    ports_.main.post([buffer = diagnosticBuffer_, handler = onDiagnosticEvent] {
        for (auto& drained : buffer->drain())
            if (handler)
                handler(std::move(drained));
    });
}

} // namespace orvane
