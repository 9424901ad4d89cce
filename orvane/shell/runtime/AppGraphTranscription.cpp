// The graph's transcription: the manager with its relay client, endpoint selector and the build's configuration, every
// account-side provider of it set from the account service.
#include "orvane/account/BackendBearerResolver.h"
#include "orvane/account/SupabaseAuthService.h"
#include "orvane/capture/AACm4aEncoder.h"
#include "orvane/diagnostics/journal/SupportDiagnosticJournal.h"
#include "orvane/foundation/TranscriptionConfigurationLoader.h"
#include "orvane/history/HistoryAccountNamespace.h"
#include "orvane/records/CloudDictationTimeoutPolicyStore.h"
#include "orvane/shell/runtime/AppGraph.h"
#include "orvane/transcription/TranscriptionManager.h"

namespace orvane {

namespace {

// Holds the service only weakly; a released account yields no token, and the strong pointer taken
// here keeps the service alive across the awaited session resolution.
concurrency::Task<std::optional<std::string>> managerAccountToken(std::weak_ptr<SupabaseAuthService> account) {
    const auto strong = account.lock();
    if (!strong)
        co_return std::nullopt;
    co_return co_await strong->resolveSession();
}

// A released account skips the preparation instead of failing.
concurrency::Task<void> managerRecordingPreparation(std::weak_ptr<SupabaseAuthService> account) {
    if (const auto strong = account.lock())
        co_await strong->prepareForRecordingSession();
}

// A released account yields a default-constructed snapshot.
concurrency::Task<RoutingAuthorizationSnapshot>
managerRoutingAuthorization(std::weak_ptr<SupabaseAuthService> account) {
    const auto strong = account.lock();
    co_return strong ? strong->routingAuthorizationSnapshot() : RoutingAuthorizationSnapshot{};
}

} // namespace

// The timeout policy store and encoder are built first because the client and environment receive
// raw pointers to them; the graph owns both, so they must outlive the manager's use of them.
void AppGraph::buildTranscriptionManager() {
    timeoutPolicyStore_ = std::make_unique<CloudDictationTimeoutPolicyStore>(foundation_.channelDefaults);
    encoder_ = std::make_unique<AACm4aEncoder>(AudioResampler(platform_.audio.sampleRateConverter),
                                               platform_.audio.aacFileWriter, platform_.fileSystem, platform_.crypto,
                                               foundation_.loggers.audio);

    const BakedClientConfig& baked = *foundation_.bakedClientConfig;
    const AppChannel channel = foundation_.channelContract->channel;
    platform::Crypto& crypto = platform_.crypto;
    // The namespace callback maps a token to its account directory name, returning none when no
    // namespace can be derived from the token for this channel.
    OpenAITranscriptionClient::Environment client(
        foundation_.loggers.cloud, *foundation_.redirectDelegate,
        [&baked](const platform::HttpRequest& request) { return baked.acceptancePolicyAllows(request); },
        [channel, &crypto](std::string_view token) -> std::optional<std::string> {
            const auto name = HistoryAccountNamespace::fromAccessToken(token, channel, crypto);
            return name ? std::optional(name->directoryName()) : std::nullopt;
        });
    // The client gets its own serial queue, separate from the encoding queue made below.
    client.queue = serviceRuntime_.makeSerialQueue("com.varnel.dictation.transcription-client");
    client.clocks = &runtime_.clocks();
    // The port outlives the graph; the environment only borrows it.
    client.sessionFactory =
        std::shared_ptr<platform::HttpSessionFactory>(std::shared_ptr<void>(), &platform_.network.http);
    client.crypto = &platform_.crypto;
    client.policyStore = timeoutPolicyStore_.get();
    client.isAcceptanceBuild = baked.isAcceptanceBuild();
    client.infoDictionary = platform_.process.infoDictionary();
    client.workspace = &platform_.workspace;
    client.mainExecutor = &runtime_.main();

    // The three account providers below capture this weak reference, so the manager never extends
    // the account service's life.
    std::weak_ptr<SupabaseAuthService> account = accountService_;
    const concurrency::Clocks& clocks = runtime_.clocks();
    const platform::Logger authLogger = foundation_.loggers.auth;
    const platform::Logger cloudLogger = foundation_.loggers.cloud;
    TranscriptionManager::Dependencies dependencies{
        .loadConfiguration = [&baked, cloudLogger] { return loadBakedTranscriptionConfiguration(baked, cloudLogger); },
        .makeBearerResolver = [&clocks, authLogger](TranscriptionManager::JwtProvider provider)
            -> std::shared_ptr<BackendBearerResolving> {
            return std::make_shared<BackendBearerResolver>(std::move(provider), clocks, authLogger);
        },
        .jwtProvider = [account] { return managerAccountToken(account); },
        .recordingSessionPreparation = [account] { return managerRecordingPreparation(account); },
        .routingAuthorizationProvider = [account] { return managerRoutingAuthorization(account); },
        .makeSelectorQueue = [this](std::string label) { return serviceRuntime_.makeSerialQueue(std::move(label)); },
        .makeUuid = [&crypto] { return crypto.randomUuid(); },
    };

    // The client and dependencies are moved into the environment and must not be used here
    // afterwards.
    TranscriptionManager::Environment environment(std::move(client), std::move(dependencies));
    environment.main = &runtime_.main();
    environment.scope = &serviceRuntime_.scope();
    environment.clocks = &runtime_.clocks();
    std::weak_ptr<SupportDiagnosticJournal> journal = supportJournal_;
    // Diagnostics reach the support journal only while it still exists, and are dropped silently
    // after that.
    environment.selector.diagnostic = [journal](const FriendFlowDiagnostic& diagnostic) {
        if (const auto strong = journal.lock())
            strong->recordFeatureFromAnyThread(diagnostic);
    };
    // Endpoint choices persist in the channel defaults under the channel contract's key prefix.
    environment.selector.persistence = EndpointSelector::Persistence::channelDefaults(
        foundation_.channelDefaults, foundation_.channelContract->userDefaultsKeyPrefix, foundation_.loggers.cloud);
    // The same non-owning pointer as the session factory, here over the network path monitors.
    environment.selector.pathMonitors =
        std::shared_ptr<platform::NetworkPathMonitorFactory>(std::shared_ptr<void>(), &platform_.network.networkPaths);
    environment.defaults = foundation_.channelDefaults;
    environment.policyStore = timeoutPolicyStore_.get();
    environment.isAcceptanceBuild = baked.isAcceptanceBuild();
    environment.encodingQueue = serviceRuntime_.makeSerialQueue("com.varnel.dictation.transcription-encoding");
    environment.encoder = encoder_.get();
    // Only the resulting manager is kept; the environment is consumed by make.
    transcriptionManager_ = TranscriptionManager::make(std::move(environment));
}

} // namespace orvane
