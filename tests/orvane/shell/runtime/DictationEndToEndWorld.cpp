/*
 * Builds a whole simulated desktop around one ShellRuntime: the HTTP port is routed so the
 * hosted-backend, relay and diagnostics origins reach local fakes trusted through authority_'s
 * certificate, and the simulated process, preferences and microphone are prepared as a release
 * build with a hold-to-talk shortcut. launch has to run before any dictation; it waits for the
 * runtime, the signed-in account and the hot-key monitor, then mounts history. Tests then press
 * and release the shortcut on virtual time and wait with pumpUntil, which alternates draining the
 * main executor, real sleeps for the network thread, and optional virtual-time steps.
 * stopAndRelease, also run by the destructor, stops the graph before the runtime is dropped.
 */
#include "tests/orvane/shell/runtime/DictationEndToEndWorld.h"

#include "concurrency/Spawn.h"
#include "orvane/account/HostedBackendConfiguration.h"
#include "orvane/account/SupabaseAuthService.h"
#include "orvane/capture/hotkey/GlobalHotkeyPresetBinding.h"
#include "orvane/capture/hotkey/RecordingActivationMode.h"
#include "orvane/diagnostics/trace/DictationSessionTraceRecorder.h"
#include "orvane/foundation/BakedClientConfig.h"
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/history/HistoryAuthLifecycleAdapter.h"
#include "orvane/session/roles/SessionHudRole.h"
#include "orvane/session/roles/SessionLaunchRole.h"
#include "platform/PlatformReplacements.h"
#include "shared/AppChannelNamespace.h"
#include "tools/audio-encode/SpeechLikeSignal.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <thread>

namespace orvane::testsupport {

namespace {

constexpr GlobalHotkeyShortcutPreset kEndToEndShortcut = GlobalHotkeyShortcutPreset::controlOptionSpace;

// Hot-key events carry a timestamp in seconds; this reads the virtual uptime clock, so an uptime
// of 2.5 s since its epoch is stamped 2.5 and presses follow time_.advance rather than real time.
double endToEndUptimeSeconds(const concurrency::Clocks& clocks) {
    return std::chrono::duration<double>(clocks.uptime().time_since_epoch()).count();
}

} // namespace

// routed_ is built from the URLs of backend_, relay_ and diagnostics_, and lease_ from desktop_
// and privateFiles_, so those members have to be constructed before the ones that use them.
DictationEndToEndWorld::DictationEndToEndWorld()
    : routed_(httpFactory_, authority_.certificatePem(),
              {{std::string(kHostedBackendOrigin), backend_.baseURL()},
               // The relay's feedback, user-data and technical report resources, before the relay's own route takes the
               // rest.
               {"https://" + std::string(kDirectRelayHost) + ":8443/v1/feedback", diagnostics_.feedbackURL()},
               {"https://" + std::string(kDirectRelayHost) + ":8443/v1/me", diagnostics_.url("/v1/me")},
               {"https://" + std::string(kDirectRelayHost) + ":8443/v1/diagnostics/technical",
                diagnostics_.url(FakeDiagnosticsBackend::kTechnicalPath)},
               {"https://" + std::string(kManagedProxyHost) + "/v1/feedback", diagnostics_.feedbackURL()},
               {"https://" + std::string(kManagedProxyHost) + "/v1/me", diagnostics_.url("/v1/me")},
               {"https://" + std::string(kManagedProxyHost) + "/v1/diagnostics/technical",
                diagnostics_.url(FakeDiagnosticsBackend::kTechnicalPath)},
               {std::string(kWebsiteOrigin), backend_.baseURL()},
               {"https://" + std::string(kDirectRelayHost) + ":8443", relay_.baseURL()},
               {"https://" + std::string(kManagedProxyHost), relay_.relayRouteBaseURL()}}),
      desktop_(time_, {.fileSystemRoot = folder_.path()}), trace_(folder_.path() / "trace.log", time_),
      privateFiles_(desktop_.fileSystem(), desktop_.process(), desktop_.crypto()),
      lease_(desktop_.fileSystem(), desktop_.crypto(), privateFiles_, trace_) {
    // A release build of the default channel: tokens only, its deployment baked in.
    platform::sim::SimProcess& process = desktop_.process();
    // These values stand where the built application's configuration would be baked in; they are
    // set here because the runtime that reads process information is only created later, in
    // launch.
    process.setInfoValue(std::string(BakedClientConfig::kClientAuthModeKey), platform::PropertyValue("jwtOnly"));
    process.setInfoValue(std::string(BakedClientConfig::kHostedBackendURLKey),
                         platform::PropertyValue(std::string(kHostedBackendOrigin)));
    process.setInfoValue(std::string(kWebsiteURLInfoKey), platform::PropertyValue(std::string(kWebsiteOrigin)));
    process.setInfoValue(std::string(BakedClientConfig::kHostedBackendAnonKeyKey),
                         platform::PropertyValue(backend_.anonKey()));
    process.setInfoValue(std::string(BakedClientConfig::kDirectTranscriptionHostKey),
                         platform::PropertyValue(std::string(kDirectRelayHost)));
    process.setInfoValue(std::string(BakedClientConfig::kManagedProxyHostKey),
                         platform::PropertyValue(std::string(kManagedProxyHost)));
    // Tying the backend's clock to virtual wall time makes the times it stamps follow the jumps
    // made by advance.
    backend_.setIssuer(std::string(kHostedBackendOrigin) + "/auth/v1");
    backend_.setClock([this] { return time_.wallNow(); });
    // By default a result is ready at once; a test that needs the dictation left processing sets
    // no processing time instead.
    relay_.setProcessingTime(std::chrono::milliseconds(0));

    // The user chose a key-and-modifier shortcut, so the press goes through the registered hot key, and holds it to
    // talk.
    const auto* contract = AppChannelNamespace::contract(process.bundleIdentifier());
    // The suite name comes from the channel contract of the simulated bundle identifier, so that
    // identifier has to be one AppChannelNamespace knows.
    const auto defaults = desktop_.preferences().suite(contract->userDefaultsSuiteName);
    EXPECT_TRUE(defaults->set(kSelectedGlobalHotkeyPresetKey,
                              platform::PropertyValue(std::string(rawValue(kEndToEndShortcut)))));
    EXPECT_TRUE(defaults->set(kRecordingActivationModeKey,
                              platform::PropertyValue(std::string(rawValue(RecordingActivationMode::holdToTalk)))));

    // The built-in microphone hears the speech over and over, whenever a capture starts.
    auto& hardware = desktop_.audioHardware();
    // One generated speech clip of kSpeechSeconds at kMicrophoneRate, replayed from the start of
    // every capture.
    const auto microphone =
        hardware.plugIn({.uid = "BuiltInMicrophoneDevice",
                         .name = "MacBook Pro Microphone",
                         .sampleRate = kMicrophoneRate,
                         .channelCount = 1,
                         .source = platform::sim::SimMicrophoneSource::recording(
                             {tools::SpeechLikeSignal::generate(kSpeechSeconds, kMicrophoneRate)}, true)});
    // Made the default input, so a capture that opens the default device hears this source.
    hardware.setDefaultInput(microphone);

    // Opened before launch, so launch can record the frontmost process and bring it back once the
    // status window has taken the front.
    editor_.emplace(platform::sim::fixtures::nativeTextEditor(desktop_));
}

DictationEndToEndWorld::~DictationEndToEndWorld() {
    stopAndRelease();
}

// Every port stays simulated except HTTP, which goes through routed_, and the AAC file writer,
// replaced by aacWriter_.
platform::Platform DictationEndToEndWorld::ports() {
    return platform::withReplacedPorts(desktop_.platform(), {.http = &routed_, .aacFileWriter = &aacWriter_});
}

bool DictationEndToEndWorld::launch() {
    // Read before the runtime exists, because launching brings the status window to the front.
    const auto working = desktop_.workspace().frontmostPid();
    runtime_ =
        std::make_unique<ShellRuntime>(ShellRuntime::Dependencies{.runtime = time_,
                                                                  .platform = ports(),
                                                                  .trace = trace_,
                                                                  .lease = lease_,
                                                                  .lifecycle = lifecycle_,
                                                                  .returnFreeMemory = [this] { ++freeMemoryReturns_; }},
                                       TavrinLaunchPresentationState{});
    // Runs after the runtime is created so it is there to observe the finished launch.
    desktop_.application().finishLaunching();
    SupabaseAuthService& account = graph().accountService();
    // Returns false when either wait runs past pumpUntil's time limit.
    const bool ready = pumpUntil([&] {
        return runtime_->hasFinishedLaunching() && account.hasAuthenticatedSession() &&
               graph().launchSession().isHotkeyMonitorStarted();
    });
    if (!ready)
        return false;
    // The status window the launch opened came to the front; the user goes back to the editor.
    if (working)
        desktop_.workspace().bringToFront(*working);
    // Tests read history().catalog() right after launch, so launch succeeds only once
    // synchronization has finished and the store is mounted.
    auto synchronizing = concurrency::spawn(time_.main(), graph().historyAdapter().synchronize());
    return pumpUntil([&] { return synchronizing.isDone(); }) && graph().historyStore().isMounted();
}

void DictationEndToEndWorld::scriptTranscript(std::string text) {
    // Imitates the relay's fitting of text to the caret: a left label of continuationChar or
    // sentenceTerminator adds a leading space, a right label of continuationChar a trailing one.
    // With both labels continuationChar and text "word", the result text is " word ". A missing or
    // unparsable snapshot (parsed without exceptions, so not an object) gives "unknown" labels and
    // no separators. text is captured by value because the source runs long after this call
    // returns.
    relay_.setResultSource([text](const FakeRelayOperation& operation) {
        const auto snapshot = operation.insertionSnapshot
                                  ? nlohmann::json::parse(*operation.insertionSnapshot, nullptr, false)
                                  : nlohmann::json();
        const auto label = [&](const char* key) {
            return snapshot.is_object() && snapshot.contains(key) && snapshot[key].is_string()
                       ? snapshot[key].get<std::string>()
                       : std::string("unknown");
        };
        const std::string left = label("left");
        const std::string leading = left == "continuationChar" || left == "sentenceTerminator" ? " " : "";
        const std::string trailing = label("right") == "continuationChar" ? " " : "";
        const nlohmann::ordered_json formatting = {
            {"protocol_version", 1}, {"policy_version", 1},          {"request_id", operation.requestID.upperString()},
            {"body", text},          {"leading_separator", leading}, {"trailing_separator", trailing}};
        FakeRelayResult result;
        result.body =
            nlohmann::ordered_json{{"text", leading + text + trailing}, {"insertion_formatting", formatting}}.dump();
        return result;
    });
}

void DictationEndToEndWorld::holdShortcutFor(std::chrono::milliseconds hold) {
    pressShortcut();
    // Only virtual time moves during the hold, so the recording covers exactly hold, e.g. 2000 ms
    // gives a two-second upload.
    time_.advance(hold);
    releaseShortcut();
}

void DictationEndToEndWorld::pressShortcut() {
    const auto shortcut = fixedCarbonShortcut(kEndToEndShortcut);
    // On failure ASSERT_TRUE returns from this function, so no hot-key event is sent.
    ASSERT_TRUE(shortcut);
    desktop_.globalHotKeys().userPressesHotKey(shortcut->keyCode, shortcut->modifiers, endToEndUptimeSeconds(time_));
}

void DictationEndToEndWorld::releaseShortcut() {
    const auto shortcut = fixedCarbonShortcut(kEndToEndShortcut);
    ASSERT_TRUE(shortcut);
    desktop_.globalHotKeys().userReleasesHotKey(shortcut->keyCode, shortcut->modifiers, endToEndUptimeSeconds(time_));
    // Drains the main executor so the release has been handled before the caller goes on.
    time_.runUntilIdle();
}

bool DictationEndToEndWorld::remountHistory() {
    // Unmount work is drained before synchronizing again, and the wait includes indexIsReady, so
    // the catalog afterwards is rebuilt from the files on disk.
    graph().historyStore().unmount();
    time_.runUntilIdle();
    auto synchronizing = concurrency::spawn(time_.main(), graph().historyAdapter().synchronize());
    return pumpUntil([&] { return synchronizing.isDone() && graph().historyStore().indexIsReady(); }) &&
           graph().historyStore().isMounted();
}

// tasksLeft is written only when the stop finishes within 20 s of real time; the zero idle step
// keeps virtual time still while stopping.
bool DictationEndToEndWorld::quit(std::size_t& tasksLeft) {
    auto stopping = concurrency::spawn(time_.main(), runtime_->graph().stop());
    if (!pumpUntil([&] { return stopping.isDone(); }, std::chrono::seconds(20), concurrency::Duration::zero()))
        return false;
    tasksLeft = runtime_->graph().scope().trackedTaskCount();
    runtime_.reset();
    return true;
}

// Moves virtual time in steps of at most one second, draining the executor and sleeping 1 ms of
// real time before each, so network callbacks can post work in between; ten minutes is 600 steps.
void DictationEndToEndWorld::runOn(concurrency::Duration span) {
    const auto end = time_.now() + span;
    while (time_.now() < end) {
        time_.runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        time_.advance(std::min<concurrency::Duration>(std::chrono::seconds(1), end - time_.now()));
    }
    time_.runUntilIdle();
}

// limit counts real steady-clock time, not virtual time, and done is checked before the deadline,
// so a met condition wins. A turn that ran tasks resets the idle count; after five idle turns in a
// row virtual time advances by idleStep, so a 250 ms step moves the clock about 250 ms per 5 ms of
// real idleness. A zero step keeps the virtual clock still.
bool DictationEndToEndWorld::pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
                                       concurrency::Duration idleStep) {
    constexpr int kIdleTurnsBeforeStep = 5;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int idleTurns = 0;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        if (time_.runUntilIdle() > 0) {
            idleTurns = 0;
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (++idleTurns >= kIdleTurnsBeforeStep && idleStep > concurrency::Duration::zero()) {
            time_.advance(idleStep);
            idleTurns = 0;
        }
    }
    // Runs whatever the satisfied condition left queued before the caller inspects state.
    time_.runUntilIdle();
    return true;
}

// Moves no virtual time; succeeds once the executor has nothing to run and routed_ has no exchange
// in flight.
bool DictationEndToEndWorld::settle(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() <= deadline) {
        if (time_.runUntilIdle() > 0)
            continue;
        // An exchange counts until its last handler has run on the main executor, so nothing it answered is missed.
        if (routed_.inFlight() == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

SessionHudRole& DictationEndToEndWorld::session() {
    return graph().sessionHud();
}

// Without a session every recorded event is listed, in the recorder's order.
std::vector<std::string> DictationEndToEndWorld::traceEventNames(const std::optional<std::string>& session) {
    std::vector<std::string> names;
    for (const auto& event : graph().traceRecorder().allEvents()) {
        if (!session || event.sessionID == session)
            names.push_back(event.event);
    }
    return names;
}

// Searches from the newest event, so the session of the latest event with that name is returned.
std::optional<std::string> DictationEndToEndWorld::sessionOfLastEvent(std::string_view name) {
    const auto& events = graph().traceRecorder().allEvents();
    for (auto found = events.rbegin(); found != events.rend(); ++found) {
        const auto event = *found;
        if (event.event == name)
            return event.sessionID;
    }
    return std::nullopt;
}

void DictationEndToEndWorld::stopAndRelease() {
    // Returns at once when quit has already released the runtime, so the destructor can call this
    // after a test did.
    if (!runtime_)
        return;
    auto stopping = concurrency::spawn(time_.main(), runtime_->graph().stop());
    EXPECT_TRUE(pumpUntil([&] { return stopping.isDone(); }, std::chrono::seconds(20), concurrency::Duration::zero()));
    // Transfers cancelled by the stop still report back through the main executor; the sessions must be gone before
    // the network thread and the virtual time are.
    runtime_.reset();
    // 200 ms of real time lets callbacks of cancelled transfers arrive and run while time_ and the
    // network thread still exist.
    const auto quietUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (std::chrono::steady_clock::now() < quietUntil) {
        time_.runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace orvane::testsupport
