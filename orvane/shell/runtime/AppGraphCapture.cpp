// The graph's hotkey and capture: the hotkey diagnostics controller with its endpoint and session, the capture
// service, media pause and the hotkey monitor (which the session drives).
#include "orvane/account/SupabaseAuthService.h"
#include "orvane/capture/AudioCaptureService.h"
#include "orvane/capture/MediaPlaybackControlling.h"
#include "orvane/capture/MediaPlaybackPauseService.h"
#include "orvane/capture/hotkey/GlobalHotkeyMonitor.h"
#include "orvane/capture/hotkey/HotkeyDiagnosticsController.h"
#include "orvane/foundation/BakedClientConfig.h"
#include "orvane/injection/targeting/InjectionFlags.h"
#include "orvane/shell/runtime/AppGraph.h"

#include <chrono>

namespace orvane {

namespace {

// The capture of dictation: 11 minutes of ring, a 10-minute recording cap, 1024-frame tap buffers.
constexpr AudioCaptureConfiguration kDictationCaptureConfiguration{
    .ringBufferDurationSeconds = 660.0, .maxRecordingDurationSeconds = 600.0, .tapBufferSize = 1024};

// Uptime since the clock's epoch as fractional seconds, since duration<double> defaults to
// seconds; for example, 90500 ms of uptime gives 90.5.
double uptimeSeconds(const concurrency::Clocks& clocks) {
    return std::chrono::duration<double>(clocks.uptime().time_since_epoch()).count();
}

} // namespace

void AppGraph::buildHotkeyDiagnostics() {
    // Captured by reference in the uptime closure, which relies on the runtime outliving the
    // graph.
    const concurrency::Clocks& clocks = runtime_.clocks();
    hotkeyDiagnostics_ = std::make_unique<HotkeyDiagnosticsController>(
        HotkeyDiagnosticsController::Ports{.keyboard = platform_.keyboard,
                                           .application = platform_.application,
                                           .workspace = platform_.workspace,
                                           .uptime = [&clocks] { return uptimeSeconds(clocks); }});
    // The endpoint is asked anew on each call, so it follows whatever endpointProviders_ returns
    // at that moment; endpointProviders_ must exist before the first upload.
    hotkeyDiagnostics_->endpointProvider = [this] { return endpointProviders_->hotkeyDiagnostics(); };
    hotkeyDiagnostics_->session = httpSession_;
    const BakedClientConfig& baked = *foundation_.bakedClientConfig;
    // Uploads spawn into scope_, and the background queue comes from serviceRuntime_, so stop()
    // reaches both the tasks and the queue.
    hotkeyDiagnostics_->uploadRuntime.emplace(DiagnosticUploadRuntime{
        .main = runtime_.main(),
        .scope = scope_,
        .background = serviceRuntime_.makeSerialQueue(DiagnosticUploadRuntime::kBackgroundQueueLabel),
        .crypto = platform_.crypto,
        .acceptancePolicyAllows = [&baked](const platform::HttpRequest& request) {
            // The acceptance check borrows the foundation's baked config, which lives in the graph
            // for as long as the controller does.
            return baked.acceptancePolicyAllows(request);
        }});
    // The subject is the signed-in user's identifier in lower case; there is none when the account
    // is gone, signed out or retired, or has no user identifier.
    hotkeyDiagnostics_->subjectProvider = [account = std::weak_ptr(accountService_)]() -> std::optional<std::string> {
        const auto strong = account.lock();
        if (!strong || !strong->hasAuthenticatedSession() || strong->sessionIsRetired())
            return std::nullopt;
        const auto& user = strong->activeSessionUserID().get();
        return user ? std::optional(user->lowerString()) : std::nullopt;
    };
}

void AppGraph::buildCapture() {
    // With kDictationCaptureConfiguration, the 660 s ring holds 60 s more than the 600 s recording
    // cap.
    audioCapture_ = AudioCaptureService::make({.runtime = serviceRuntime_,
                                               .hardware = platform_.audio.hardware,
                                               .inputUnits = platform_.audio.inputUnits,
                                               .engines = platform_.audio.engines,
                                               .defaults = *foundation_.channelDefaults,
                                               .process = platform_.process,
                                               .notifications = platform_.notificationCenter,
                                               .systemState = platform_.systemState,
                                               .logger = foundation_.loggers.audio},
                                              kDictationCaptureConfiguration);
    // The pause service takes ownership of its playback controller, built on the platform's
    // now-playing port.
    mediaPause_ = MediaPlaybackPauseService::make(std::make_unique<MediaRemotePlaybackController>(platform_.nowPlaying),
                                                  foundation_.channelDefaults, foundation_.loggers.audio);
    // The escape-cancel closure borrows these from the graph and evaluates
    // escapeCancelInFlightEnabled at each call, not once at build time.
    const ChannelDefaults& defaults = *foundation_.channelDefaults;
    const platform::Process& process = platform_.process;
    hotkeyMonitor_ = std::make_shared<GlobalHotkeyMonitor>(
        GlobalHotkeyMonitor::Ports{.main = runtime_.main(),
                                   .keyboard = platform_.keyboard,
                                   .hotKeys = platform_.globalHotKeys,
                                   .defaults = *foundation_.channelDefaults,
                                   .log = platform_.log,
                                   .logSubsystem = loggerSubsystem(platform_.process),
                                   .escapeCancelInFlightEnabled = [&defaults, &process] {
                                       return escapeCancelInFlightEnabled(defaults, process);
                                   }});
}

} // namespace orvane
