/*
 * Builds the simulated environment a DictationSessionCoordinator test runs against and wires the
 * coordinator to it. SessionCoordinatorWorld owns the file system, file boundary, outbox, encoder
 * and fake injection services. Its build step creates the history store, capture, transcription,
 * injection and diagnostics services in that order, then the hotkey, media, activation and
 * selection services. The fixture applies permission and preference options before build and
 * allows one coordinator per test. On teardown it releases the coordinator, unloads transcription
 * and destroys the world, draining virtual time after each step.
 */
#include "tests/orvane/session/support/SessionCoordinatorFixture.h"

#include "concurrency/SerialQueue.h"
#include "concurrency/Spawn.h"
#include "orvane/capture/AACm4aEncoder.h"
#include "orvane/capture/AudioCaptureService.h"
#include "orvane/capture/AudioResampler.h"
#include "orvane/capture/MediaPlaybackControlling.h"
#include "orvane/capture/MediaPlaybackPauseService.h"
#include "orvane/capture/hotkey/GlobalHotkeyMonitor.h"
#include "orvane/capture/hotkey/HotkeyDiagnosticsController.h"
#include "orvane/diagnostics/journal/OrdinaryHotkeyDiagnosticTimelineBuffer.h"
#include "orvane/diagnostics/journal/SupportDiagnosticJournal.h"
#include "orvane/diagnostics/trace/DictationSessionTraceRecorder.h"
#include "orvane/foundation/PrivateFileBoundary.h"
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/history/ReadyResultOutboxServices.h"
#include "orvane/injection/pipeline/TextInjectionService.h"
#include "orvane/injection/routes/SelfActivationLog.h"
#include "orvane/injection/targeting/FrontmostActivationTracker.h"
#include "orvane/injection/targeting/InjectionFlags.h"
#include "orvane/injection/targeting/SelectionProbeService.h"
#include "orvane/session/rules/MicrophonePermissionClosures.h"
#include "orvane/transcription/TranscriptionManager.h"
#include "platform/sim/SimAudioPlayer.h"
#include "platform/sim/SimFileSystem.h"
#include "platform/sim/SimHttpSession.h"
#include "tests/orvane/injection/targeting/InjectionTestDoubles.h"

#include <stdexcept>
#include <thread>

namespace orvane::testsupport {
namespace {

// Preference suite that the fixture's defaults are read from and written to.
constexpr const char* kSessionFixtureDefaultsSuite = "com.varnel.dictation.v2.prod.defaults";
// Fixed launch id stamped on trace and timeline records.
constexpr const char* kSessionFixtureLaunchID = "abcdef01-2345-4678-89ab-cdef01234567";
// Relay address on the simulated network, used when the options give no loopback relay URL.
constexpr const char* kSessionFixtureRelayURL = "https://relay.test/v1/transcriptions";

// The relay of the fixture's transcription manager: one candidate on the simulated network, bearer from a fixed token.
class SessionFixtureBearerResolver final : public BackendBearerResolving {
public:
    // Every resolve yields the same bearer without touching the network.
    concurrency::Task<std::string> resolve() override { co_return std::string("token-session"); }
};

// No API key and JWT-only client auth. The relay URL serves both as the backend URL and as the
// sole candidate, named "relay".
ResolvedTranscriptionConfiguration sessionFixtureTranscriptionConfiguration(const std::string& relayURL) {
    ResolvedTranscriptionConfiguration configuration;
    configuration.apiKey = "";
    configuration.clientAuthMode = BakedClientConfig::ClientAuthMode::jwtOnly;
    configuration.backendURL = relayURL;
    configuration.backendCandidates = {{"relay", relayURL, 1, false, std::nullopt}};
    return configuration;
}

} // namespace

// Everything the coordinator works with, built once per test in dependency order and torn down after it.
class SessionCoordinatorWorld {
public:
    // Private members are initialised in declaration order: the file system comes before the
    // boundary that uses it, and the boundary before the outbox. The service pointers declared
    // below stay empty until build runs.
    SessionCoordinatorWorld(concurrency::VirtualTime& time, platform::sim::SimDesktop& desktop,
                            const std::filesystem::path& root)
        : time_(time), desktop_(desktop), fileSystem_(root),
          boundary_(fileSystem_, desktop.process(), desktop.crypto()), outbox_(boundary_, desktop.crypto(), time),
          players_(time.main()),
          encoder_(AudioResampler(desktop.sampleRateConverter()), desktop.aacFileWriter(), fileSystem_,
                   desktop.crypto(), platform::Logger(desktop.log(), kSessionFixtureBundleIdentifier, "audio")),
          sessions_(std::make_shared<platform::sim::SimHttpSessionFactory>(desktop.httpNetwork())),
          injectionRescues_(desktop.accessibility()), injectionDelivery_(desktop.workspace(), desktop.keyboard()) {
        // Creates the simulated file system's temporary directory before any service is built.
        std::filesystem::create_directories(fileSystem_.temporaryDirectory());
        // Account data lives under account_data/v2 inside the test root. buildHistoryStore hands
        // this folder to the history store.
        accountRoot_ = root / "account_data" / "v2";
        std::filesystem::create_directories(accountRoot_);
        // Owner-only, as the application makes them: the ready-result outbox refuses a folder others may enter.
        for (const auto& folder : {root / "account_data", accountRoot_}) {
            std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace);
        }
        // Defaults, journal and hotkey diagnostics exist from construction. This lets buildWorld
        // write options into the defaults before any service that reads them is built.
        defaults = desktop.preferences().suite(kSessionFixtureDefaultsSuite);
        journal = std::make_shared<SupportDiagnosticJournal>(time.main());
        // The diagnostics clock is virtual uptime in seconds as a double, so it advances only as
        // the test advances virtual time.
        hotkeyDiagnostics = std::make_unique<HotkeyDiagnosticsController>(HotkeyDiagnosticsController::Ports{
            desktop.keyboard(), desktop.application(), desktop.workspace(),
            [&time] { return std::chrono::duration<double>(time.uptime().time_since_epoch()).count(); }});
    }

    // Transcription and injection take the defaults filled in by buildWorld. The later services
    // read them too. Each call assigns every service pointer afresh.
    void build(const SessionCoordinatorOptions& options) {
        buildHistoryStore();
        buildCapture(options.captureConfiguration);
        buildTranscription(options);
        buildInjection();
        buildDiagnostics();
        // The escape-cancel closure reads the defaults at each call, so a later preference change
        // takes effect without rebuilding the monitor.
        hotkeyMonitor = std::make_shared<GlobalHotkeyMonitor>(
            GlobalHotkeyMonitor::Ports{time_.main(), desktop_.keyboard(), desktop_.globalHotKeys(), *defaults,
                                       desktop_.log(), kSessionFixtureBundleIdentifier,
                                       [this] { return escapeCancelInFlightEnabled(*defaults, desktop_.process()); }});
        // Media pause drives the simulated now-playing source and shares the same defaults.
        mediaPause = MediaPlaybackPauseService::make(
            std::make_unique<MediaRemotePlaybackController>(desktop_.nowPlaying()), defaults,
            platform::Logger(desktop_.log(), kSessionFixtureBundleIdentifier, "audio"));
        activationTracker = std::make_shared<FrontmostActivationTracker>(time_, desktop_.workspace());
        selectionProbe = std::make_shared<SelectionProbeService>(
            SelectionProbeService::Ports{time_, desktop_.accessibility(), desktop_.keyboard(), desktop_.crypto(),
                                         desktop_.log(), kSessionFixtureBundleIdentifier},
            *defaults);
    }

    // Set in the constructor and returned by accountRoot().
    std::filesystem::path accountRoot_;
    std::shared_ptr<ChannelDefaults> defaults;
    std::shared_ptr<SupportDiagnosticJournal> journal;
    std::unique_ptr<HotkeyDiagnosticsController> hotkeyDiagnostics;
    std::unique_ptr<DictationHistoryStore> historyStore;
    std::shared_ptr<AudioCaptureService> captureService;
    std::shared_ptr<TranscriptionManager> transcriptionManager;
    std::shared_ptr<TextInjectionService> injection;
    std::shared_ptr<DictationSessionTraceRecorder> traceRecorder;
    std::shared_ptr<OrdinaryHotkeyDiagnosticTimelineBuffer> hotkeyTimeline;
    std::shared_ptr<GlobalHotkeyMonitor> hotkeyMonitor;
    std::shared_ptr<MediaPlaybackPauseService> mediaPause;
    std::shared_ptr<FrontmostActivationTracker> activationTracker;
    std::shared_ptr<SelectionProbeService> selectionProbe;
    // Made at construction, unlike the other service pointers, so it exists before build.
    std::shared_ptr<SelfActivationLog> selfActivations = std::make_shared<SelfActivationLog>();
    FakeInjectionPipeline& injectionPipeline() { return injectionPipeline_; }
    FakeDeliveryServices& injectionDelivery() { return injectionDelivery_; }

private:
    // The history store takes its clock from virtual wall time.
    void buildHistoryStore() {
        DictationHistoryStore::Configuration configuration;
        configuration.accountRootDirectory = accountRoot_;
        configuration.nowProvider = [this] { return ReferenceDate::fromWall(time_.wallNow()); };
        // Free space is reported as 2^40 bytes for any path.
        configuration.availableCapacityProvider = [](const std::filesystem::path&) {
            return std::optional<std::int64_t>(std::int64_t{1} << 40);
        };
        historyStore = std::make_unique<DictationHistoryStore>(
            time_, outbox_, boundary_, desktop_.crypto(), *defaults,
            platform::Logger(desktop_.log(), kSessionFixtureBundleIdentifier, "cloud"), players_,
            std::move(configuration));
    }

    void buildCapture(const AudioCaptureConfiguration& configuration) {
        auto& hardware = desktop_.audioHardware();
        // One simulated 48 kHz mono built-in microphone is plugged in and made the default input,
        // so capture always starts from a known device.
        const platform::AudioObjectId builtIn = hardware.plugIn({.uid = "built-in",
                                                                 .name = "MacBook Microphone",
                                                                 .transportType = platform::AudioTransportType::builtIn,
                                                                 .sampleRate = 48000,
                                                                 .channelCount = 1});
        hardware.setDefaultInput(builtIn);
        desktop_.audioEngines().setAutomaticInput(false);
        captureService = AudioCaptureService::make(
            AudioCaptureServiceDependencies{
                .runtime = time_,
                .hardware = hardware,
                .inputUnits = desktop_.audioInputUnits(),
                .engines = desktop_.audioEngines(),
                .defaults = *defaults,
                .process = desktop_.process(),
                .notifications = desktop_.notificationCenter(),
                .systemState = desktop_.systemState(),
                .logger = platform::Logger(desktop_.log(), kSessionFixtureBundleIdentifier, "audio")},
            configuration);
    }

    void buildTranscription(const SessionCoordinatorOptions& options) {
        // The request predicate returns true for every request. The account lookup maps any name
        // to the fixture's account namespace.
        OpenAITranscriptionClient::Environment client(
            platform::Logger(desktop_.log(), kSessionFixtureBundleIdentifier, "cloud"),
            AcceptanceRedirectDelegate(desktop_.process()), [](const platform::HttpRequest&) { return true; },
            [](std::string_view) { return std::optional<std::string>(kSessionFixtureAccountNamespace); });
        client.queue = time_.makeSerialQueue("session-transcription-client");
        client.clocks = &time_;
        // A loopback relay session factory, when the test supplies one, replaces the simulated
        // network sessions. The trusted certificates are copied from the options in either case.
        client.sessionFactory = options.loopbackRelaySessions ? options.loopbackRelaySessions : sessions_;
        client.sessionBase.trustedCertificatesPem = options.loopbackRelayTrustedCertificatesPem;
        client.crypto = &desktop_.crypto();
        // No JWT is produced, session preparation does nothing, and routing authorization is a
        // default snapshot. The relay URL is captured by value, so each configuration load returns
        // the same relay.
        TranscriptionManager::Dependencies dependencies{
            .loadConfiguration =
                [relayURL = options.loopbackRelayURL.value_or(kSessionFixtureRelayURL)] {
                    return sessionFixtureTranscriptionConfiguration(relayURL);
                },
            .makeBearerResolver =
                [](TranscriptionManager::JwtProvider) { return std::make_shared<SessionFixtureBearerResolver>(); },
            .jwtProvider = []() -> concurrency::Task<std::optional<std::string>> { co_return std::nullopt; },
            .recordingSessionPreparation = []() -> concurrency::Task<void> { co_return; },
            .routingAuthorizationProvider = []() -> concurrency::Task<RoutingAuthorizationSnapshot> {
                co_return RoutingAuthorizationSnapshot{};
            },
            .makeSelectorQueue = [this](std::string label) { return time_.makeSerialQueue(std::move(label)); },
            .makeUuid = [this] { return desktop_.crypto().randomUuid(); },
        };
        TranscriptionManager::Environment environment(std::move(client), std::move(dependencies));
        environment.main = &time_.main();
        environment.scope = &time_.scope();
        environment.clocks = &time_;
        environment.selector.diagnostic = [](const FriendFlowDiagnostic&) {};
        // Selector persistence reads back nothing and discards writes and forgets, so no backend
        // choice carries over between loads.
        environment.selector.persistence.read = [] {
            return std::pair<std::optional<std::string>, std::optional<std::string>>{};
        };
        environment.selector.persistence.write = [](const std::string&, const std::string&) {};
        environment.selector.persistence.forget = [] {};
        // The aliasing constructor with an empty owner gives a non-owning pointer to the desktop's
        // path monitors. The desktop must therefore outlive the manager.
        environment.selector.pathMonitors = std::shared_ptr<platform::NetworkPathMonitorFactory>(
            std::shared_ptr<platform::NetworkPathMonitorFactory>{}, &desktop_.networkPaths());
        environment.defaults = defaults;
        // Encoding runs on its own serial queue and is given the address of the world's encoder,
        // not a copy.
        environment.encodingQueue = time_.makeSerialQueue("session-transcription-encoding");
        environment.encoder = &encoder_;
        transcriptionManager = TranscriptionManager::make(std::move(environment));
    }

    void buildInjection() {
        TextInjectionService::Ports ports{time_,
                                          desktop_.accessibility(),
                                          desktop_.workspace(),
                                          desktop_.pasteboard(),
                                          desktop_.keyboard(),
                                          desktop_.log(),
                                          kSessionFixtureBundleIdentifier};
        // A focused secure text field is reported as a secureTextField block with reason
        // "secure_text_field", and any other focus gives no block. The last collaborator ignores
        // both of its arguments.
        TextInjectionService::Collaborators collaborators{
            *defaults,
            injectionRescues_,
            injectionPipeline_,
            injectionDelivery_,
            [](const FocusedElementCapture& focus) -> std::optional<CapturedFocusBlock> {
                if (focus.isSecureTextField()) {
                    return CapturedFocusBlock{CapturedFocusBlock::Kind::secureTextField, "secure_text_field"};
                }
                return std::nullopt;
            },
            [](std::int32_t, double) {}};
        // Elements are identified as "node-" plus their node number. Every browser menu owner
        // proof is accepted.
        injection = std::make_shared<TextInjectionService>(
            ports, collaborators,
            [](const platform::AXElement& element) -> std::optional<std::string> {
                return "node-" + std::to_string(element.node());
            },
            [](const BrowserMenuOwnerProof&, const FocusedElementCapture&) { return true; });
    }

    void buildDiagnostics() {
        // The diagnostics folder is created under the file system root before the trace recorder
        // is given its path.
        const std::filesystem::path diagnostics = fileSystem_.root() / "diagnostics";
        std::filesystem::create_directories(diagnostics);
        // The recorder does its file work on a separate serial queue, through the private file
        // boundary.
        traceRecorder = DictationSessionTraceRecorder::make(
            {.main = time_.main(),
             .ioQueue = time_.makeSerialQueue("session-trace-io"),
             .files = boundary_,
             .crypto = desktop_.crypto(),
             .root = fileSystem_.root(),
             .diagnosticsDirectory = diagnostics,
             .launchID = kSessionFixtureLaunchID,
             .bundleIdentifier = std::string(kSessionFixtureBundleIdentifier),
             .logger = platform::Logger(desktop_.log(), kSessionFixtureBundleIdentifier, "state")});
        // The hotkey timeline stamps entries with virtual wall time and the fixed launch id.
        hotkeyTimeline = std::make_shared<OrdinaryHotkeyDiagnosticTimelineBuffer>(
            [this] { return time_.wallNow(); }, kSessionFixtureLaunchID, std::string(kSessionFixtureBundleIdentifier));
    }

    // Held by reference, so the fixture's time and desktop must outlive the world.
    concurrency::VirtualTime& time_;
    platform::sim::SimDesktop& desktop_;
    platform::sim::SimFileSystem fileSystem_;
    PrivateFileBoundary boundary_;
    ReadyResultOutboxServices outbox_;
    platform::sim::SimAudioPlayerFactory players_;
    AACm4aEncoder encoder_;
    // Shared because the transcription client stores its own copy of this pointer when no loopback
    // factory is given.
    std::shared_ptr<platform::sim::SimHttpSessionFactory> sessions_;
    // Fakes handed to the injection service by reference. The pipeline and delivery fakes are also
    // exposed for tests to inspect.
    FakeInjectionRescues injectionRescues_;
    FakeInjectionPipeline injectionPipeline_;
    FakeDeliveryServices injectionDelivery_;
};

// The world gets the fixture's virtual time, simulated desktop and temporary folder as its root.
// Only the world constructor's setup runs here; services wait for buildWorld.
SessionCoordinatorFixture::SessionCoordinatorFixture()
    : world_(std::make_unique<SessionCoordinatorWorld>(time, desktop, temporary.path())) {}

// The coordinator goes first and its pending work is drained. Then transcription is unloaded and
// drained again. Last, the world is destroyed and whatever its services left queued is run.
SessionCoordinatorFixture::~SessionCoordinatorFixture() {
    coordinator.reset();
    time.runUntilIdle();
    if (world_ && world_->transcriptionManager) {
        // Held in a local so the spawned unload's handle lasts through the drain that follows.
        auto unloading = concurrency::spawn(time.main(), world_->transcriptionManager->unload());
        time.runUntilIdle();
    }
    world_.reset();
    time.runUntilIdle();
}

// Options are stored first because the coordinator's providers read them back later. Permissions
// and preferences are set before the world's services are built, so those services see them from
// the start.
void SessionCoordinatorFixture::buildWorld(SessionCoordinatorOptions options) {
    options_ = std::move(options);
    auto& permissions = desktop.permissions();
    permissions.setMicrophoneAuthorization(options_.microphone);
    permissions.setAccessibilityTrusted(options_.accessibilityTrusted);
    ChannelDefaults& stored = *world_->defaults;
    // Each preference is written only when its option is set. EXPECT_TRUE flags a write the
    // defaults refuse.
    if (options_.recordingActivationMode) {
        EXPECT_TRUE(
            stored.set(kRecordingActivationModeKey, platform::PropertyValue(*options_.recordingActivationMode)));
    }
    if (options_.escapeCancelInFlightEnabled) {
        EXPECT_TRUE(stored.set(std::string(injection_flag_key::escapeCancelInFlight),
                               platform::PropertyValue(*options_.escapeCancelInFlightEnabled)));
    }
    if (options_.undoCancelBannerEnabled) {
        EXPECT_TRUE(stored.set(std::string(injection_flag_key::undoCancelBanner),
                               platform::PropertyValue(*options_.undoCancelBannerEnabled)));
    }
    world_->build(options_);
}

// A second call records a test failure and returns the existing coordinator, ignoring the new
// options.
DictationSessionCoordinator& SessionCoordinatorFixture::makeCoordinator(SessionCoordinatorOptions options) {
    if (coordinator) {
        ADD_FAILURE() << "one coordinator per test";
        return *coordinator;
    }
    buildWorld(std::move(options));
    auto& permissions = desktop.permissions();
    DictationSessionCoordinator::Dependencies dependencies{
        .runtime = time,
        .log = desktop.log(),
        .logSubsystem = kSessionFixtureBundleIdentifier,
        .defaults = world_->defaults,
        .process = desktop.process(),
        .permissions = permissions,
        .workspace = desktop.workspace(),
        .application = desktop.application(),
        .keyboard = desktop.keyboard(),
        .makeUuid = [this] { return desktop.crypto().randomUuid(); },
        .appendLaunchTrace = [this](std::string_view line) { launchTraceLines.emplace_back(line); },
        .transcriptionManager = world_->transcriptionManager,
        .undoCancelTranscriptionOperation = options_.undoCancelTranscriptionOperation,
        .undoCancelDeliveryOperation = options_.undoCancelDeliveryOperation,
        .hotkeyActivationAllowed = options_.hotkeyActivationAllowed,
        .hotkeyDiagnostics = *world_->hotkeyDiagnostics,
        .memoryAdmissionProvider = [this] { return options_.memoryAdmissionOpen; },
        .memoryAdmissionBlockReasonProvider = [this] { return options_.memoryAdmissionBlockReason; },
        .captureDiskAdmissionProvider = [this] { return options_.captureDiskAdmission; },
        .historyStore = *world_->historyStore,
        .captureService = options_.wrapCaptureService
                              ? options_.wrapCaptureService(world_->captureService)
                              : std::shared_ptr<AudioCaptureControlling>(world_->captureService),
        .installCaptureCallbacks =
            [capture = std::weak_ptr<AudioCaptureService>(world_->captureService)](AudioCaptureCallbacks callbacks) {
                if (const auto service = capture.lock()) {
                    service->setCallbacks(std::move(callbacks));
                }
            },
        .microphonePermissionStatusProvider = makeMicrophonePermissionStatusProvider(permissions),
        .microphonePermissionRequest = makeMicrophonePermissionRequest(permissions, time.main()),
        .hotkeyMonitor = world_->hotkeyMonitor,
        .mediaPauseService = world_->mediaPause,
        .textInjectionService = world_->injection,
        .traceRecorder = world_->traceRecorder,
        .holdActivationTracker = world_->activationTracker,
        .selectionProbeService = world_->selectionProbe,
        .ordinaryHotkeyTimeline = world_->hotkeyTimeline,
        .supportJournal = world_->journal,
        .pasteboard = desktop.pasteboard(),
        .loadTranscriptionModel = {},
        .realtimeSessionFactory = options_.realtimeSessionFactory,
        .selfActivationLog = world_->selfActivations,
        .warmStimulus =
            [this](std::int32_t pid, const std::optional<std::string>& bundle, bool secureTextField) {
                warmStimulusCalls_.push_back({pid, bundle, secureTextField});
                if (options_.warmStimulus) {
                    return options_.warmStimulus(pid, bundle, secureTextField);
                }
                return WarmStimulusToken{.generation = warmStimulusCalls_.size(), .pid = pid, .pressOutcome = "fired"};
            },
        .liveCaptureSpoolProvider =
            [this](const std::string& namespaceDirectoryName) {
                return options_.liveCaptureSpool && options_.liveCaptureSpool(namespaceDirectoryName);
            },
        .technicalReportGathering =
            options_.technicalReportGathering ? options_.technicalReportGathering(world_->traceRecorder) : nullptr,
    };
    coordinator = DictationSessionCoordinator::make(std::move(dependencies));
    return *coordinator;
}

// Empty before build, while there is no recorder.
std::vector<DictationSessionTraceEvent> SessionCoordinatorFixture::traceEvents() const {
    return world_->traceRecorder ? world_->traceRecorder->recentEvents() : std::vector<DictationSessionTraceEvent>{};
}

std::vector<std::string> SessionCoordinatorFixture::traceEventNames() const {
    std::vector<std::string> names;
    for (const auto& event : traceEvents()) {
        names.push_back(event.event);
    }
    return names;
}

// Scans newest first, so the latest event with that name wins. Returns nullopt when none matches.
std::optional<DictationSessionTraceEvent> SessionCoordinatorFixture::lastTraceEvent(std::string_view name) const {
    const auto events = traceEvents();
    for (auto event = events.rbegin(); event != events.rend(); ++event) {
        if (event->event == name) {
            return *event;
        }
    }
    return std::nullopt;
}

// These accessors dereference pointers that build fills in, so makeCoordinator or buildWorld must
// have run. The defaults, journal, hotkey diagnostics, self-activation log and account root exist
// from construction.
DictationHistoryStore& SessionCoordinatorFixture::historyStore() {
    return *world_->historyStore;
}
AudioCaptureService& SessionCoordinatorFixture::captureService() {
    return *world_->captureService;
}
GlobalHotkeyMonitor& SessionCoordinatorFixture::hotkeyMonitor() {
    return *world_->hotkeyMonitor;
}
HotkeyDiagnosticsController& SessionCoordinatorFixture::hotkeyDiagnostics() {
    return *world_->hotkeyDiagnostics;
}
SupportDiagnosticJournal& SessionCoordinatorFixture::supportJournal() {
    return *world_->journal;
}
TranscriptionManager& SessionCoordinatorFixture::transcriptionManager() {
    return *world_->transcriptionManager;
}
std::shared_ptr<TranscriptionManager> SessionCoordinatorFixture::sharedTranscriptionManager() {
    return world_->transcriptionManager;
}
DictationSessionTraceRecorder& SessionCoordinatorFixture::traceRecorder() {
    return *world_->traceRecorder;
}
OrdinaryHotkeyDiagnosticTimelineBuffer& SessionCoordinatorFixture::hotkeyTimeline() {
    return *world_->hotkeyTimeline;
}
FakeInjectionPipeline& SessionCoordinatorFixture::injectionPipeline() {
    return world_->injectionPipeline();
}
FakeDeliveryServices& SessionCoordinatorFixture::injectionDelivery() {
    return world_->injectionDelivery();
}
ChannelDefaults& SessionCoordinatorFixture::defaults() {
    return *world_->defaults;
}
std::filesystem::path SessionCoordinatorFixture::accountRoot() const {
    return world_->accountRoot_;
}
SelfActivationLog& SessionCoordinatorFixture::selfActivationLog() {
    return *world_->selfActivations;
}

// done is checked before the deadline, so an already-true condition returns true at once. When a
// drain runs nothing, the loop sleeps 1 ms of real time so other threads can progress. After
// success it drains once more to run work the condition released. It returns false once the
// real-time limit passes.
bool SessionCoordinatorFixture::pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        if (time.runUntilIdle() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    time.runUntilIdle();
    return true;
}

// Waits for the unload to finish, then keeps draining until 200 ms of real time pass with no work
// run. Each drain that runs work restarts that window.
void SessionCoordinatorFixture::unloadTranscriptionOverLoopback() {
    auto unloading = concurrency::spawn(time.main(), transcriptionManager().unload());
    EXPECT_TRUE(pumpUntil([&] { return unloading.isDone(); }));
    auto quietSince = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - quietSince < std::chrono::milliseconds(200)) {
        if (time.runUntilIdle() > 0)
            quietSince = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace orvane::testsupport
