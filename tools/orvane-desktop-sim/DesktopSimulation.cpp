#include "tools/orvane-desktop-sim/DesktopSimulation.h"

#include "concurrency/Spawn.h"
#include "orvane/account/HostedBackendConfiguration.h"
#include "orvane/account/SupabaseAuthService.h"
#include "orvane/capture/hotkey/GlobalHotkeyPresetBinding.h"
#include "orvane/capture/hotkey/RecordingActivationMode.h"
#include "orvane/diagnostics/trace/DictationSessionTraceRecorder.h"
#include "orvane/diagnostics/trace/TraceFileLayout.h"
#include "orvane/diagnostics/trace/TraceTimestamps.h"
#include "orvane/foundation/BakedClientConfig.h"
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/history/HistoryArchiveIndex.h"
#include "orvane/history/HistoryAuthLifecycleAdapter.h"
#include "orvane/hud/DictationStatusHUDController.h"
#include "orvane/session/roles/SessionHudRole.h"
#include "orvane/session/roles/SessionLaunchRole.h"
#include "orvane/session/rules/DictationProgressPhase.h"
#include "orvane/session/rules/ManualPasteReason.h"
#include "orvane/shell/status/DictationStatusItemController.h"
#include "platform/KeyboardEvents.h"
#include "platform/PlatformReplacements.h"
#include "platform/linux/ProcessAllocatorPolicy.h"
#include "platform/sim/SimAXFixtures.h"
#include "shared/AppChannelNamespace.h"
#include "shared/BundleIdentifiers.h"
#include "tools/audio-encode/SpeechLikeSignal.h"
#include "tools/orvane-desktop-sim/SoakMeasures.h"

#include <algorithm>
#include <array>
#include <set>
#include <thread>

namespace orvane::desktopsim {

namespace {

using namespace std::chrono_literals;
namespace fixtures = platform::sim::fixtures;

// The user chose a key-and-modifier shortcut, held to talk.
constexpr GlobalHotkeyShortcutPreset kSimulatedShortcut = GlobalHotkeyShortcutPreset::controlOptionSpace;
constexpr double kMicrophoneRate = 48'000;
// Bounds of real time: getting the application ready, and playing the scenario to its end.
constexpr std::chrono::milliseconds kLaunchLimit{30'000};
constexpr std::chrono::milliseconds kPlayLimit{90'000};
// How long the simulation waits after the session's last change for the application's own follow-ups (the history
// write, the re-paste watches), in virtual time; and the most it waits for a dictation to end after the release.
constexpr concurrency::Duration kSettleTime = 3s;
constexpr concurrency::Duration kLongestDictation = 60s;
constexpr concurrency::Duration kLaunchQuietTime = 1s;

// A launch nobody ends: the simulation stops the application itself.
class SimulatedLaunchLifecycle final : public LaunchLifecycle {
public:
    void recordLaunchStart(concurrency::WallInstant) override {}
    void recordRequestedReason(LaunchEndReason) override {}
    void markEnded(concurrency::WallInstant) override {}
};

std::optional<Outcome> terminalOutcome(DictationProgressPhase phase) {
    switch (phase) {
    case DictationProgressPhase::completed:
        return Outcome::completed;
    case DictationProgressPhase::manualPaste:
        return Outcome::manualPaste;
    case DictationProgressPhase::needsAttention:
        return Outcome::needsAttention;
    case DictationProgressPhase::cancelled:
        return Outcome::cancelled;
    case DictationProgressPhase::error:
        return Outcome::error;
    default:
        return std::nullopt;
    }
}

std::string_view manualPasteReasonName(ManualPasteReason reason) {
    switch (reason) {
    case ManualPasteReason::noFieldSelected:
        return "no_field_selected";
    case ManualPasteReason::accessibilityPermissionMissing:
        return "accessibility_permission_missing";
    case ManualPasteReason::dispatchedUnverified:
        return "dispatched_unverified";
    case ManualPasteReason::replaySecureBlocked:
        return "replay_secure_blocked";
    case ManualPasteReason::cancelledUndo:
        return "cancelled_undo";
    case ManualPasteReason::silenceSuppressed:
        return "silence_suppressed";
    case ManualPasteReason::localSaveUnavailable:
        return "local_save_unavailable";
    }
    return "unknown";
}

std::chrono::milliseconds realTimeLeft(std::chrono::steady_clock::time_point deadline) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
}

double uptimeSeconds(const concurrency::Clocks& clocks) {
    return std::chrono::duration<double>(clocks.uptime().time_since_epoch()).count();
}

// The virtual wall clock starts at the real one, so that the stand-in's tokens (issued on its real clock) are as
// fresh to the application as they are.
concurrency::WallInstant simulationWallStart() {
    return std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

} // namespace

DesktopSimulation::DesktopSimulation(const DesktopScenario& scenario, const StandinAddresses& standin,
                                     std::filesystem::path folder)
    : scenario_(scenario), folder_(std::move(folder)), time_(simulationWallStart()),
      http_(httpFactory_, standin.certificatePem,
            {{std::string(kHostedBackendOrigin), standin.accounts},
             {std::string(kWebsiteOrigin), standin.accounts},
             {"https://" + std::string(kDirectRelayHost) + ":8443", standin.relayPrimary},
             {"https://" + std::string(kManagedProxyHost), standin.relayRoute}}),
      uploadArrivals_(standin.uploadRecords), desktop_(time_, {.fileSystemRoot = folder_}),
      trace_(folder_ / "launch-trace.log", time_),
      privateFiles_(desktop_.fileSystem(), desktop_.process(), desktop_.crypto()),
      lease_(desktop_.fileSystem(), desktop_.crypto(), privateFiles_, trace_),
      lifecycle_(std::make_unique<SimulatedLaunchLifecycle>()), soaking_(scenario.soak().has_value()) {
    if (soaking_) {
        // Nothing reads the simulated desktop's records of calls and log lines, and a soak would measure them: a
        // thousand dictations' worth is tens of megabytes of the process it probes.
        desktop_.callLog().setEnabled(false);
        desktop_.log().setKeeping(false);
        desktop_.keyboard().setKeepingPosted(false);
    }
    seedProcess();
    plugInMicrophone();
    launchFixture(scenario_.focus().fixture);
}

DesktopSimulation::~DesktopSimulation() {
    stopApplication();
}

void DesktopSimulation::seedProcess() {
    // A development build: it signs in anonymously by itself; its deployment baked in.
    platform::sim::SimProcess& process = desktop_.process();
    process.setBundleIdentifier(std::string(kDevBundleIdentifier));
    process.setInfoValue(std::string(BakedClientConfig::kClientAuthModeKey), platform::PropertyValue("jwtOnly"));
    process.setInfoValue(std::string(BakedClientConfig::kHostedBackendURLKey),
                         platform::PropertyValue(std::string(kHostedBackendOrigin)));
    process.setInfoValue(std::string(kWebsiteURLInfoKey), platform::PropertyValue(std::string(kWebsiteOrigin)));
    process.setInfoValue(std::string(BakedClientConfig::kHostedBackendAnonKeyKey),
                         platform::PropertyValue(std::string(kAnonKey)));
    process.setInfoValue(std::string(BakedClientConfig::kDirectTranscriptionHostKey),
                         platform::PropertyValue(std::string(kDirectRelayHost)));
    process.setInfoValue(std::string(BakedClientConfig::kManagedProxyHostKey),
                         platform::PropertyValue(std::string(kManagedProxyHost)));

    // As after a finished onboarding: the shortcut chosen, held to talk (the simulated desktop grants the
    // permissions).
    const auto* contract = AppChannelNamespace::contract(process.bundleIdentifier());
    if (contract == nullptr) {
        throw SimulationError("the development build's identifier has no channel");
    }
    const auto defaults = desktop_.preferences().suite(contract->userDefaultsSuiteName);
    if (!defaults->set(kSelectedGlobalHotkeyPresetKey,
                       platform::PropertyValue(std::string(rawValue(kSimulatedShortcut)))) ||
        !defaults->set(kRecordingActivationModeKey,
                       platform::PropertyValue(std::string(rawValue(RecordingActivationMode::holdToTalk))))) {
        throw SimulationError("cannot seed the application's settings");
    }
}

void DesktopSimulation::plugInMicrophone() {
    const auto& speech = scenario_.speech();
    std::optional<platform::sim::SimMicrophoneSource> source;
    if (speech.wavFile) {
        auto wav = platform::sim::SimMicrophoneSource::wavFile(*speech.wavFile, true);
        if (!wav) {
            throw SimulationError("the scenario's WAV file: " + wav.error());
        }
        source = std::move(*wav);
    } else {
        source = platform::sim::SimMicrophoneSource::recording(
            {tools::SpeechLikeSignal::generate(speech.speechLikeSeconds, kMicrophoneRate)}, true);
    }
    auto& hardware = desktop_.audioHardware();
    const auto microphone = hardware.plugIn({.uid = "BuiltInMicrophoneDevice",
                                             .name = "Built-in Microphone",
                                             .sampleRate = kMicrophoneRate,
                                             .channelCount = 1,
                                             .source = std::move(*source)});
    hardware.setDefaultInput(microphone);
}

DesktopSimulation::Fixture DesktopSimulation::launchFixture(HostFixture which) {
    const auto remember = [&](auto& app, auto& ax, auto& field) -> Fixture {
        const auto [entry, added] = fixtures_.emplace(which, Fixture{app, ax, field});
        fields_.push_back(&field);
        return entry->second;
    };
    const auto& focus = scenario_.focus();
    const bool starting = fixtures_.empty();
    Fixture launched = [&] {
        switch (which) {
        case HostFixture::nativeTextEditor: {
            auto host = fixtures::nativeTextEditor(desktop_);
            return remember(host.app, host.ax, host.field);
        }
        case HostFixture::browserPageField: {
            auto page = fixtures::browserPageField(desktop_);
            return remember(page.app, page.ax, page.field);
        }
        case HostFixture::webRuntimeChat: {
            auto chat = fixtures::webRuntimeChat(desktop_);
            return remember(chat.app, chat.ax, chat.composer);
        }
        case HostFixture::terminal: {
            auto host = fixtures::terminal(desktop_);
            return remember(host.app, host.ax, host.field);
        }
        case HostFixture::passwordManager: {
            auto host = fixtures::passwordManager(desktop_);
            return remember(host.app, host.ax, host.field);
        }
        }
        throw SimulationError("unknown fixture");
    }();
    if (starting) {
        startingField_ = &launched.field;
    }
    if (starting && focus.text) {
        launched.field.setValue(*focus.text);
    }
    if (starting && focus.selection) {
        launched.field.setSelection({focus.selection->first, focus.selection->second});
    }
    return launched;
}

DesktopSimulation::Fixture& DesktopSimulation::fixture(HostFixture which) {
    if (!fixtures_.contains(which)) {
        launchFixture(which);
    }
    return fixtures_.at(which);
}

platform::Platform DesktopSimulation::ports() {
    // The simulated desktop's ports, except the wire (the Beast HTTP client to the stand-in) and the AAC writer
    // (libav's).
    return platform::withReplacedPorts(desktop_.platform(), {.http = &http_, .aacFileWriter = &aacWriter_});
}

void DesktopSimulation::launchApplication() {
    const auto working = desktop_.workspace().frontmostPid();
    runtime_ = std::make_unique<ShellRuntime>(
        ShellRuntime::Dependencies{
            .runtime = time_,
            .platform = ports(),
            .trace = trace_,
            .lease = lease_,
            .lifecycle = *lifecycle_,
            // As the application's entry hands it: the allocator's free memory goes back each time it goes idle.
            .returnFreeMemory = [] { platform::linux_host::returnFreeHeapMemory(); }},
        TavrinLaunchPresentationState{});
    desktop_.application().finishLaunching();
    AppGraph& graph = runtime_->graph();
    SupabaseAuthService& account = graph.accountService();
    const bool ready = pumpUntil(
        [&] {
            return runtime_->hasFinishedLaunching() && account.hasAuthenticatedSession() &&
                   graph.launchSession().isHotkeyMonitorStarted();
        },
        kLaunchLimit);
    if (!ready) {
        const auto said = [](bool done) { return done ? "yes" : "no"; };
        throw SimulationError(std::string("the application did not get ready (launched: ") +
                              said(runtime_->hasFinishedLaunching()) +
                              ", signed in: " + said(account.hasAuthenticatedSession()) +
                              ", hotkey monitor: " + said(graph.launchSession().isHotkeyMonitorStarted()) + ")");
    }
    // The status window the launch opened came to the front; the user goes back to the application they work in.
    if (working) {
        desktop_.workspace().bringToFront(*working);
    }
    // What the status item's account synchronisation does once the account is known: the history mounts.
    auto synchronizing = concurrency::spawn(time_.main(), graph.historyAdapter().synchronize());
    if (!pumpUntil([&] { return synchronizing.isDone(); }, kLaunchLimit) || !graph.historyStore().isMounted()) {
        throw SimulationError("the account's history did not mount");
    }
    // The scenario starts on a quiet application: the launch's own requests (the relay's health, the upload probe)
    // have been answered, so that however fast the machine, the scenario's timeline holds only its own.
    std::optional<concurrency::ContinuousInstant> quietSince;
    const bool quiet = pumpUntil(
        [&] {
            if (http_.inFlight() > 0) {
                quietSince.reset();
                return false;
            }
            if (!quietSince) {
                quietSince = time_.now();
            }
            return time_.now() >= *quietSince + kLaunchQuietTime;
        },
        kLaunchLimit);
    if (!quiet) {
        throw SimulationError("the application's launch requests did not end");
    }
}

SimulationResult DesktopSimulation::run() {
    launchApplication();
    AppGraph& graph = runtime_->graph();
    auto& session = graph.sessionHud();

    playing_ = true;
    const auto start = time_.now();
    firstTraceSequence_ = graph.traceRecorder().nextSequence();
    nextTraceSequence_ = firstTraceSequence_;
    http_.setObserver(this);
    subscriptions_.push_back(
        session.published().progressPhase.onDidChange([this, &session](DictationProgressPhase phase) {
            mark("phase", std::string(name(phase)));
            // Phases carry no session: they count for the newest dictation.
            if (tracks_.empty()) {
                return;
            }
            auto& track = tracks_.back();
            // The phase is published on every assignment, a repeat of the same phase included: one offer is one
            // move into the manual-paste phase.
            const bool entered = phase != lastPhase_;
            lastPhase_ = phase;
            if (phase == DictationProgressPhase::manualPaste) {
                const auto reason = session.published().manualPasteReason.get();
                track.manualPasteReason = reason;
                // The undo banner of a cancelled dictation offers «Вернуть», not the text to paste.
                if (entered && reason != ManualPasteReason::cancelledUndo) {
                    ++track.manualPasteOffers;
                }
            }
            if (const auto outcome = terminalOutcome(phase)) {
                track.phaseOutcome = outcome;
            }
            if (phase == DictationProgressPhase::error) {
                const auto& message = session.published().lastErrorMessage.get();
                track.errorMessage = message ? errorMessageNumber(*message) : 0;
            }
        }));

    // The scenario's actions in time order; at one moment a dictation's gestures go in the order they are listed
    // here, before the desktop's changes.
    struct Action {
        concurrency::Duration at;
        int order;
        std::function<void()> run;
    };
    std::vector<Action> actions;
    const auto& dictations = scenario_.dictations();
    for (std::size_t index = 0; index < dictations.size(); ++index) {
        const auto& dictation = dictations[index];
        actions.push_back({dictation.pressAt, 0, [this, index] { press(index); }});
        if (dictation.escapeAt) {
            actions.push_back({*dictation.escapeAt, 0, [this, index] { pressEscape(index); }});
        }
        if (dictation.cancelAt) {
            actions.push_back({*dictation.cancelAt, 0, [this, index] { cancelFromStatusItem(index); }});
        }
        actions.push_back({dictation.releaseAt, 0, [this, index] { release(index); }});
        if (dictation.undoAt) {
            actions.push_back({*dictation.undoAt, 0, [this, index] { tapUndo(index); }});
        }
    }
    for (const auto& change : scenario_.worldChanges()) {
        actions.push_back({change.at, 1, [this, change] { applyWorldChange(change); }});
    }
    std::stable_sort(actions.begin(), actions.end(),
                     [](const Action& a, const Action& b) { return a.at != b.at ? a.at < b.at : a.order < b.order; });

    // Real time scales with the dictations: each may take as long as a single one does.
    const auto playDeadline = Clock::now() + kPlayLimit * static_cast<int>(dictations.size());
    bool inTime = true;
    for (auto& action : actions) {
        const auto due = start + action.at;
        inTime = inTime && pumpUntil(
                               [&] {
                                   readTrace();
                                   return time_.now() >= due;
                               },
                               realTimeLeft(playDeadline), due);
        if (!inTime) {
            break;
        }
        action.run();
    }

    // Then until the last dictation has ended and the application has been quiet for a while.
    const auto sessionIsIdle = [&] { return session.published().state->is(DictationSessionState::Kind::idle); };
    const auto giveUpAt = time_.now() + kLongestDictation;
    std::optional<concurrency::ContinuousInstant> quietSince;
    // Ended: quiet after the outcome, or given up on in virtual time (no outcome); not ended when real time ran out.
    const bool ended = inTime && pumpUntil(
                                     [&] {
                                         if (time_.now() >= giveUpAt) {
                                             return true;
                                         }
                                         readTrace();
                                         const bool ended = !tracks_.empty() && tracks_.back().outcome();
                                         if (!ended || !sessionIsIdle() || http_.inFlight() > 0) {
                                             quietSince.reset();
                                             return false;
                                         }
                                         if (!quietSince) {
                                             quietSince = time_.now();
                                         }
                                         return time_.now() >= *quietSince + kSettleTime;
                                     },
                                     realTimeLeft(playDeadline), std::nullopt);
    readTrace();
    if (soaking_) {
        probe(dictations.size());
    }
    http_.setObserver(nullptr);
    subscriptions_.clear();
    return collect(ended);
}

std::optional<DesktopSimulation::SessionName> DesktopSimulation::sessionName(const std::string& id, bool remember) {
    if (auto uuid = platform::Uuid::parse(id); uuid && uuid->upperString() == id) {
        return SessionName{.uuid = *uuid, .otherName = 0};
    }
    const auto found = std::ranges::find(otherSessionNames_, id);
    if (found != otherSessionNames_.end()) {
        return SessionName{.uuid = {}, .otherName = static_cast<std::uint32_t>(found - otherSessionNames_.begin()) + 1};
    }
    if (!remember) {
        return std::nullopt;
    }
    otherSessionNames_.push_back(id);
    return SessionName{.uuid = {}, .otherName = static_cast<std::uint32_t>(otherSessionNames_.size())};
}

std::string DesktopSimulation::sessionNameText(const SessionName& name) const {
    return name.otherName != 0 ? otherSessionNames_[name.otherName - 1] : name.uuid.upperString();
}

DesktopSimulation::DictationTrack* DesktopSimulation::trackOf(const std::optional<std::string>& sessionID) {
    if (const auto name = sessionID ? sessionName(*sessionID, false) : std::nullopt) {
        for (auto& track : tracks_) {
            if (track.sessionID == name) {
                return &track;
            }
        }
    }
    return tracks_.empty() ? nullptr : &tracks_.back();
}

std::uint32_t DesktopSimulation::errorMessageNumber(const std::string& message) {
    const auto found = std::ranges::find(errorMessages_, message);
    if (found == errorMessages_.end()) {
        errorMessages_.push_back(message);
        return static_cast<std::uint32_t>(errorMessages_.size());
    }
    return static_cast<std::uint32_t>(found - errorMessages_.begin()) + 1;
}

void DesktopSimulation::readTrace() {
    const auto& recorder = runtime_->graph().traceRecorder();
    // The pump reads at every turn, and finding the place among the spilled events reads some of them back: nothing
    // recorded since the last read, nothing to look for.
    if (recorder.nextSequence() <= nextTraceSequence_) {
        return;
    }
    const auto& events = recorder.allEvents();
    // The recorder keeps tens of thousands of events in the order of their sequence: only the new ones are read.
    const auto first =
        std::ranges::lower_bound(events, nextTraceSequence_, {}, [](const auto& e) { return e.sequence; });
    for (const auto& event : std::ranges::subrange(first, events.end())) {
        nextTraceSequence_ = event.sequence + 1;
        if (tracks_.empty()) {
            continue;
        }
        // The newest press names its session; later events of that session belong to its dictation, whenever they
        // come (a late answer after the next press included).
        if (event.event == "hotkey_pressed" && event.sessionID && !tracks_.back().sessionID &&
            trackOf(event.sessionID) == &tracks_.back()) {
            tracks_.back().sessionID = sessionName(*event.sessionID, true);
        }
        DictationTrack* track = trackOf(event.sessionID);
        // The delivery's own trace says how the text ended: typed and read back, typed without proof, failed, or
        // left for a manual paste.
        if (event.event == "injection_completed") {
            track->deliveryOutcome = Outcome::completed;
            ++track->landed;
        } else if (event.event == "injection_dispatched_unverified") {
            track->deliveryOutcome = Outcome::dispatchedUnverified;
            ++track->landed;
        } else if (event.event == "injection_failed") {
            track->deliveryOutcome = Outcome::error;
        } else if (event.event == "injection_manual_paste") {
            track->deliveryOutcome = Outcome::manualPaste;
        } else if (event.event == "undo_cancel_transcribe_pasted" || event.event == "undo_cancel_replay_completed") {
            // «Вернуть» brought the cancelled dictation back into the field.
            track->deliveryOutcome = Outcome::completed;
            ++track->landed;
        } else if (event.event == "undo_cancel_transcribe_failed_inject" ||
                   event.event == "undo_cancel_replay_failed" || event.event == "undo_cancel_transcribe_error") {
            track->deliveryOutcome = Outcome::error;
        }
    }
}

namespace {

// The Carbon modifier mask of a shortcut as the keyboard's event flags.
std::uint64_t eventFlagsOf(std::uint32_t carbonModifiers) {
    constexpr std::array<std::pair<std::uint32_t, std::uint64_t>, 4> kFlags{{
        {0x0100, platform::modifier_flag::command},
        {0x0200, platform::modifier_flag::shift},
        {0x0800, platform::modifier_flag::option},
        {0x1000, platform::modifier_flag::control},
    }};
    std::uint64_t flags = 0;
    for (const auto& [carbon, flag] : kFlags) {
        if ((carbonModifiers & carbon) != 0) {
            flags |= flag;
        }
    }
    return flags;
}

std::string dictationLabel(std::size_t dictation, std::size_t count) {
    return count > 1 ? "dictation " + std::to_string(dictation + 1) : std::string();
}

} // namespace

void DesktopSimulation::press(std::size_t dictation) {
    const auto shortcut = fixedCarbonShortcut(kSimulatedShortcut);
    if (!shortcut) {
        throw SimulationError("the simulated shortcut has no key");
    }
    if (const auto& soak = scenario_.soak(); soak && dictation % soak->probeEvery == 0) {
        probe(dictation);
    }
    if (dictation == 0) {
        firstPress_ = Clock::now();
    }
    DictationTrack track;
    track.pressUptimeMs = uptimeMs();
    tracks_.push_back(std::move(track));
    hotkeyHeld_ = true;
    mark("hotkey_down", dictationLabel(dictation, scenario_.dictations().size()));
    desktop_.globalHotKeys().userPressesHotKey(shortcut->keyCode, shortcut->modifiers, uptimeSeconds(time_));
}

void DesktopSimulation::release(std::size_t dictation) {
    const auto shortcut = fixedCarbonShortcut(kSimulatedShortcut);
    if (!shortcut) {
        throw SimulationError("the simulated shortcut has no key");
    }
    hotkeyHeld_ = false;
    mark("hotkey_up", dictationLabel(dictation, scenario_.dictations().size()));
    desktop_.globalHotKeys().userReleasesHotKey(shortcut->keyCode, shortcut->modifiers, uptimeSeconds(time_));
}

void DesktopSimulation::pressEscape(std::size_t dictation) {
    const auto shortcut = fixedCarbonShortcut(kSimulatedShortcut);
    if (!shortcut) {
        throw SimulationError("the simulated shortcut has no key");
    }
    // Pressed while the shortcut is held, Escape comes with the shortcut's modifiers down.
    const std::uint32_t modifiers = hotkeyHeld_ ? shortcut->modifiers : 0;
    mark("escape", dictationLabel(dictation, scenario_.dictations().size()));
    auto& hotKeys = desktop_.globalHotKeys();
    const auto registrations = hotKeys.registrations();
    const bool captured = std::ranges::any_of(registrations, [&](const auto& registration) {
        return registration.keyCode == platform::key_code::escape && registration.modifiers == modifiers;
    });
    if (captured) {
        // The application holds Escape as a hot key of its own while a dictation is in flight: it takes the key.
        hotKeys.userPressesHotKey(platform::key_code::escape, modifiers, uptimeSeconds(time_));
        hotKeys.userReleasesHotKey(platform::key_code::escape, modifiers, uptimeSeconds(time_));
    } else {
        // Otherwise the key goes to the frontmost application, and the application's key monitors hear it.
        desktop_.keyboard().userPressesKey(platform::key_code::escape, eventFlagsOf(modifiers));
    }
}

void DesktopSimulation::cancelFromStatusItem(std::size_t dictation) {
    mark("cancel", dictationLabel(dictation, scenario_.dictations().size()));
    runtime_->graph().statusItemController().performAction(DictationStatusItemController::kCancelRecording,
                                                           platform::MenuItem{});
}

void DesktopSimulation::tapUndo(std::size_t dictation) {
    auto& graph = runtime_->graph();
    const auto& published = graph.sessionHud().published();
    // «Вернуть» is on the toast only while a cancelled dictation waits there to be brought back.
    const bool offered = published.progressPhase.get() == DictationProgressPhase::manualPaste &&
                         published.manualPasteReason.get() == ManualPasteReason::cancelledUndo;
    auto& model = graph.hudController().model();
    if (!offered || !model.onCopyTap) {
        mark("undo_unavailable", dictationLabel(dictation, scenario_.dictations().size()));
        return;
    }
    mark("undo", dictationLabel(dictation, scenario_.dictations().size()));
    (void)model.onCopyTap();
}

void DesktopSimulation::applyWorldChange(const WorldChange& change) {
    mark("world_" + std::string(worldChangeKindName(change.kind)), std::string(hostFixtureName(change.fixture)));
    switch (change.kind) {
    case WorldChange::Kind::focus: {
        const bool running = fixtures_.contains(change.fixture);
        auto& target = fixture(change.fixture);
        if (running) {
            desktop_.workspace().bringToFront(target.app.pid);
            target.field.focus();
        }
        break;
    }
    case WorldChange::Kind::quit: {
        const auto& quitting = fixture(change.fixture);
        const auto pid = quitting.app.pid;
        platform::sim::SimAXNode* field = &quitting.field;
        desktop_.workspace().quit(pid);
        fixtures_.erase(change.fixture);
        if (soaking_ && field != startingField_) {
            forgetQuitApplication(pid, *field);
        }
        break;
    }
    case WorldChange::Kind::wake:
        fixture(change.fixture).ax.setDark(false);
        break;
    }
}

void DesktopSimulation::forgetQuitApplication(std::int32_t pid, platform::sim::SimAXNode& field) {
    // Nothing writes to a field of an application that quit: what it holds now is what it ends with.
    countNumberedTranscripts(field.value(), transcriptsInForgottenFields_);
    std::erase(fields_, &field);
    desktop_.accessibility().forgetApp(pid);
}

void DesktopSimulation::mark(std::string event, std::string details) {
    if (!playing_ || !runtime_ || soaking_) {
        return;
    }
    markers_.push_back(
        {uptimeMs(), runtime_->graph().traceRecorder().nextSequence(), std::move(event), std::move(details)});
}

std::int64_t DesktopSimulation::uptimeMs() const {
    // Rounded as the trace rounds its events' times, so that markers and events of one moment show one time.
    return tracetime::uptimeMillis(time_.uptime());
}

namespace {

// The stand-in serves the relay and, under "/auth/", the hosted backend's accounts.
std::string_view exchangeService(const RelayExchange& exchange) {
    return exchange.path.starts_with("/auth/") ? "accounts" : "relay";
}

} // namespace

void DesktopSimulation::requestStarted(const RelayExchange& exchange) {
    if (!tracks_.empty() && exchange.path.ends_with("/v1/dictation/submit")) {
        ++tracks_.back().submitRequests;
    }
    mark(std::string(exchangeService(exchange)) + "_request", exchange.method + " " + exchange.path);
}

void DesktopSimulation::answerArrived(const RelayExchange& exchange) {
    mark(std::string(exchangeService(exchange)) + "_answer",
         (exchange.status != 0 ? std::to_string(exchange.status) : std::string("failed")) + " " + exchange.path +
             (exchange.error.empty() ? "" : " (" + exchange.error + ")"));
}

bool DesktopSimulation::pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds realLimit,
                                  std::optional<concurrency::ContinuousInstant> until) {
    const auto deadline = Clock::now() + realLimit;
    lastPump_ = Clock::now();
    while (!done()) {
        if (Clock::now() > deadline) {
            return false;
        }
        pumpOnce(until);
    }
    time_.runUntilIdle();
    return true;
}

void DesktopSimulation::pumpOnce(std::optional<concurrency::ContinuousInstant> until) {
    if (time_.runUntilIdle() > 0) {
        lastPump_ = Clock::now();
        return;
    }
    if (http_.inFlight() > 0) {
        if (uploadOnItsWay()) {
            // Carrying a request to the stand-in takes no simulated time, however busy the machine: the scenario's
            // next gesture (an Escape just after the release) must find the upload at the relay, as it would on any
            // machine. The wait ends when the stand-in records it, or when the exchange ends without an answer.
            if (!heldSince_) {
                heldSince_ = lastPump_;
            }
            std::this_thread::sleep_for(1ms);
            lastPump_ = Clock::now();
            return;
        }
        // The stand-in writes its record a little after the upload arrived, and its delays run from the arrival:
        // the clock resumes from that instant, not from when the record was read, or a held answer lands early.
        if (heldSince_) {
            if (const auto arrived = uploadArrivals_.latestArrival(); arrived && *arrived > *heldSince_) {
                lastPump_ = std::min(lastPump_, *arrived);
            }
            heldSince_.reset();
        }
        // A request is on the wire: the stand-in's delays run on its real clock, so the application's deadlines
        // must too.
        std::this_thread::sleep_for(1ms);
        const auto now = Clock::now();
        auto step = std::chrono::duration_cast<concurrency::Duration>(now - lastPump_);
        lastPump_ = now;
        if (until) {
            step = std::min(step, std::max(concurrency::Duration::zero(), *until - time_.now()));
        }
        if (step > concurrency::Duration::zero()) {
            time_.advance(step);
        }
        return;
    }
    // Idle: nothing waits for the world outside, so time jumps to the next due work.
    heldSince_.reset();
    lastPump_ = Clock::now();
    auto next = time_.nextDeadline();
    if (until && (!next || *until < *next)) {
        next = until;
    }
    if (next && *next > time_.now()) {
        time_.advanceTo(*next);
    } else {
        std::this_thread::sleep_for(1ms);
    }
}

bool DesktopSimulation::uploadOnItsWay() {
    const auto uploads = http_.unansweredUploads();
    if (uploads.empty()) {
        return false;
    }
    uploadArrivals_.refresh();
    return std::ranges::any_of(uploads, [&](const auto& upload) {
        // An upload that names no request cannot be told from another at the stand-in.
        return !upload.requestID.empty() && uploadArrivals_.count(upload.requestID) < upload.arrivals;
    });
}

std::optional<HistoryRecord> DesktopSimulation::newestHistoryEntry() {
    auto& history = runtime_->graph().historyStore();
    if (history.catalog().empty()) {
        return std::nullopt;
    }
    // The catalog lists the newest entry first.
    const auto id = history.catalog().front().id;
    auto lease = history.currentWriteLease();
    if (!lease) {
        return HistoryRecord{id.upperString(), ""};
    }
    auto loading = concurrency::spawn(time_.main(), history.loadEntry(id, *lease));
    if (!pumpUntil([&] { return loading.isDone(); }, kLaunchLimit) || loading.failed()) {
        return HistoryRecord{id.upperString(), ""};
    }
    return HistoryRecord{id.upperString(), loading.get().transcript};
}

std::optional<HistoryRecord> DesktopSimulation::historyEntry(const platform::Uuid& id) {
    auto& history = runtime_->graph().historyStore();
    // The index, not the catalog: the catalog keeps only the newest entries, and a soak makes many more.
    const auto index = history.archiveIndex();
    if (!index || !index->contains(id)) {
        return std::nullopt;
    }
    auto lease = history.currentWriteLease();
    if (!lease) {
        return HistoryRecord{id.upperString(), ""};
    }
    auto loading = concurrency::spawn(time_.main(), history.loadEntry(id, *lease));
    if (!pumpUntil([&] { return loading.isDone(); }, kLaunchLimit) || loading.failed()) {
        return HistoryRecord{id.upperString(), ""};
    }
    return HistoryRecord{id.upperString(), loading.get().transcript};
}

SimulationResult DesktopSimulation::collect(bool finished) {
    SimulationResult result;
    result.finished = finished;
    const std::int64_t firstPressMs = tracks_.empty() ? uptimeMs() : tracks_.front().pressUptimeMs;
    for (const auto& track : tracks_) {
        DictationResult dictation;
        dictation.pressAtMs = track.pressUptimeMs - firstPressMs;
        if (track.sessionID) {
            dictation.sessionID = sessionNameText(*track.sessionID);
        }
        dictation.outcome = track.outcome().value_or(Outcome::none);
        if (dictation.outcome == Outcome::manualPaste && track.manualPasteReason) {
            dictation.manualPasteReason = std::string(manualPasteReasonName(*track.manualPasteReason));
        }
        dictation.landed = track.landed;
        dictation.manualPasteOffers = track.manualPasteOffers;
        dictation.submitRequests = track.submitRequests;
        if (track.errorMessage != 0) {
            dictation.errorMessage = errorMessages_[track.errorMessage - 1];
        }
        if (const auto id = dictation.sessionID ? platform::Uuid::parse(*dictation.sessionID) : std::nullopt) {
            dictation.history = historyEntry(*id);
        }
        result.dictations.push_back(std::move(dictation));
    }
    if (!result.dictations.empty()) {
        result.outcome = result.dictations.back().outcome;
        result.manualPasteReason = result.dictations.back().manualPasteReason;
    }
    result.fieldText = startingField_ != nullptr ? startingField_->value() : std::string();
    result.history = newestHistoryEntry();
    if (soaking_) {
        const auto& dictations = scenario_.dictations();
        for (std::size_t index = 0; index < result.dictations.size() && index < dictations.size(); ++index) {
            result.dictations[index].kind = dictations[index].kind;
            result.dictations[index].plannedSubmitRequests = dictations[index].plannedSubmitRequests;
        }
        result.soak = countSoak(result);
        return result;
    }

    // Trace events and markers in the order they happened: a marker goes before the trace event that was next to
    // be recorded when it was made.
    struct Ordered {
        std::int64_t sequence;
        int kind; // markers first at one sequence
        std::size_t index;
        TimelineEntry entry;
    };
    std::vector<Ordered> ordered;
    for (std::size_t index = 0; index < markers_.size(); ++index) {
        const auto& marker = markers_[index];
        ordered.push_back(
            {marker.beforeTraceSequence,
             0,
             index,
             {marker.uptimeMs - firstPressMs, TimelineEntry::Source::simulator, marker.event, marker.details}});
    }
    for (const auto& event : runtime_->graph().traceRecorder().allEvents()) {
        if (event.sequence < firstTraceSequence_) {
            continue;
        }
        ordered.push_back(
            {event.sequence,
             1,
             0,
             {event.uptimeMillis - firstPressMs, TimelineEntry::Source::trace, event.event, event.details}});
    }
    std::stable_sort(ordered.begin(), ordered.end(), [](const Ordered& a, const Ordered& b) {
        return a.sequence != b.sequence ? a.sequence < b.sequence
                                        : (a.kind != b.kind ? a.kind < b.kind : a.index < b.index);
    });
    for (auto& item : ordered) {
        result.timeline.push_back(std::move(item.entry));
    }
    return result;
}

void DesktopSimulation::probe(std::size_t dictations) {
    const auto index = runtime_->graph().historyStore().archiveIndex();
    const auto entryIDs = index ? indexedEntryIDs(*index) : std::set<std::string>();
    const auto process = measureProcess();
    const auto files = countFiles(folder_,
                                  {.historyFolderName = DictationHistoryStore::kHistoryDirectoryName,
                                   .traceArchiveFolderName = tracefiles::kArchiveDirectoryName},
                                  entryIDs);
    probes_.push_back({
        .dictations = static_cast<std::int64_t>(dictations),
        .elapsedMs = dictations == 0
                         ? 0
                         : std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - firstPress_).count(),
        .residentKiB = process.residentKiB,
        .residentAnonymousKiB = process.residentAnonymousKiB,
        .heapInUseKiB = process.heapInUseKiB,
        .heapHeldKiB = process.heapHeldKiB,
        .descriptors = process.descriptors,
        .threads = process.threads,
        .pendingTasks = static_cast<std::int64_t>(time_.pendingCount()),
        .traceRingEvents = static_cast<std::int64_t>(runtime_->graph().traceRecorder().allEvents().size()),
        .historyEntries = static_cast<std::int64_t>(entryIDs.size()),
        .historyFiles = files.historyFiles,
        .traceArchiveFiles = files.traceArchiveFiles,
        .traceArchiveBytes = files.traceArchiveBytes,
        .otherFiles = files.otherFiles,
        .otherBytes = files.otherBytes,
        .strayHistoryFiles = files.strayHistoryFiles,
    });
}

SoakCounts DesktopSimulation::countSoak(const SimulationResult& result) {
    SoakCounts counts;
    std::map<int, std::int64_t> found = transcriptsInForgottenFields_;
    for (const auto* field : fields_) {
        countNumberedTranscripts(field->value(), found);
    }
    counts.transcriptsInFields = static_cast<std::int64_t>(found.size());
    counts.transcriptsInFieldsTwice = std::ranges::count_if(found, [](const auto& seen) { return seen.second > 1; });
    for (const auto& dictation : result.dictations) {
        if (dictation.history && dictation.landed == 0 && dictation.manualPasteOffers == 0) {
            ++(dictation.outcome == Outcome::error ? counts.keptAfterError : counts.lost);
        }
        if (dictation.plannedSubmitRequests && *dictation.plannedSubmitRequests != dictation.submitRequests) {
            ++counts.offPlan;
        }
        // What a dictation of these kinds gives the user: its text, typed or offered for a manual paste.
        static const std::set<std::string, std::less<>> kDelivering{
            "plain", "escape_hold_undo", "relay_500", "connection_reset", "focus_away", "target_quits"};
        if (kDelivering.contains(dictation.kind) && dictation.landed == 0 && dictation.manualPasteOffers == 0) {
            ++counts.undeliveredByKind[dictation.kind];
        }
    }
    counts.probes = probes_;
    return counts;
}

void DesktopSimulation::stopApplication() {
    if (!runtime_) {
        return;
    }
    http_.setObserver(nullptr);
    subscriptions_.clear();
    auto stopping = concurrency::spawn(time_.main(), runtime_->graph().stop());
    (void)pumpUntil([&] { return stopping.isDone(); }, 20s);
    // Transfers cancelled by the stop still report back through the main executor; the sessions must be gone before
    // the network thread and the virtual time are.
    runtime_.reset();
    const auto quietUntil = Clock::now() + 200ms;
    while (Clock::now() < quietUntil) {
        time_.runUntilIdle();
        std::this_thread::sleep_for(1ms);
    }
}

} // namespace orvane::desktopsim
