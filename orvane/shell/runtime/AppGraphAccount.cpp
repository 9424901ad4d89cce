// The graph's account: the support journal the account service journals into, the one account service with its
// REST client and Keychain storage, the endpoint providers built on it, and the routing refresh on every change.
#include "orvane/account/AccessTokenIdentity.h"
#include "orvane/account/SupabaseAuthService.h"
#include "orvane/diagnostics/journal/SupportDiagnosticJournal.h"
#include "orvane/records/FeedbackPrincipal.h"
#include "orvane/shell/runtime/AppGraph.h"
#include "orvane/transcription/EndpointSelector.h"
#include "orvane/transcription/TranscriptionManager.h"

namespace orvane {

namespace {

// Owns the selector through a by-value shared_ptr parameter, which the coroutine frame keeps, so
// the selector stays alive until the spawned refresh finishes, even if the manager replaces or
// drops it in the meantime.
concurrency::Task<void> refreshRoutingAuthorization(std::shared_ptr<EndpointSelector> selector) {
    co_await selector->refreshRoutingAuthorization();
}

// Holds the manager only weakly, so the endpoint provider never keeps it alive; an empty or
// expired pointer yields no endpoint.
concurrency::Task<std::optional<std::pair<std::string, std::string>>>
managerFeedbackEndpoint(std::weak_ptr<TranscriptionManager> manager) {
    // The locked copy keeps the manager alive across the whole await below, not just the check.
    const auto strong = manager.lock();
    if (!strong)
        co_return std::nullopt;
    co_return co_await strong->feedbackEndpoint();
}

// Same shape as the feedback endpoint: a weak hold on the account, and no session once the account
// is gone.
concurrency::Task<std::optional<std::string>> resolveAccountSession(std::weak_ptr<SupabaseAuthService> account) {
    const auto strong = account.lock();
    if (!strong)
        co_return std::nullopt;
    co_return co_await strong->resolveSession();
}

} // namespace

// The change hook and the feedback provider read transcriptionManager_ when they run, not here, so
// they cope with the manager not having been built yet.
void AppGraph::buildAccount() {
    // One journal serves the account service as both its support journal and its route diagnostic
    // journal.
    supportJournal_ = std::make_shared<SupportDiagnosticJournal>(runtime_.main());
    SupabaseAuthServiceDependencies dependencies{.main = runtime_.main(),
                                                 .clocks = runtime_.clocks(),
                                                 .scope = serviceRuntime_.scope(),
                                                 .crypto = platform_.crypto,
                                                 .logger = foundation_.loggers.auth,
                                                 .process = platform_.process,
                                                 .bakedConfig = *foundation_.bakedClientConfig,
                                                 .channelDefaults = foundation_.channelDefaults,
                                                 .supportJournal = supportJournal_,
                                                 .routeDiagnosticJournal = supportJournal_,
                                                 .counters = idleActivityCounters_,
                                                 .client = nullptr,
                                                 .retirementStorage = std::nullopt,
                                                 .application = &platform_.application,
                                                 .workspace = &platform_.workspace,
                                                 .windows = &platform_.windows,
                                                 .emailChangeHttpSession = httpSession_,
                                                 .keychain = &platform_.keychain,
                                                 .httpSession = httpSession_};
    accountService_ = SupabaseAuthService::make(std::move(dependencies), {}, {});

    // Every change of the account may change who routing is authorised for; the selector takes the refreshes in turn.
    routingAuthCancellable_ = accountService_->onObjectWillChange([this] {
        // Changes that arrive before the manager or its selector exist refresh nothing.
        const auto& manager = transcriptionManager_;
        if (!manager || !manager->endpointSelector())
            return;
        // Spawned into scope_ on the main executor so stop() cancels refreshes still pending; each
        // change starts its own task.
        scope_.spawn(runtime_.main(), refreshRoutingAuthorization(manager->endpointSelector()));
    });

    // Held weakly so the providers, which the graph owns alongside the account, never extend the
    // account's life.
    std::weak_ptr<SupabaseAuthService> account = accountService_;
    // Captured by reference: platform_ is declared before endpointProviders_, so it is destroyed
    // after the providers and the fingerprint closure stays valid.
    platform::Crypto& crypto = platform_.crypto;
    endpointProviders_ = std::make_unique<RuntimeEndpointProviders>(RuntimeEndpointProviders::Dependencies{
        // The manager as it is when asked: none until it joins the graph.
        .feedbackEndpoint = [this] { return managerFeedbackEndpoint(transcriptionManager_); },
        .isSignedIn =
            [account] {
                // Signed in means an authenticated session that is not retired; an account already
                // destroyed counts as signed out.
                const auto strong = account.lock();
                return strong && strong->hasAuthenticatedSession() && !strong->sessionIsRetired();
            },
        .resolveSession = [account] { return resolveAccountSession(account); },
        .principalOfToken = [](const std::string& token) { return FeedbackPrincipal::fromAccessToken(token); },
        .fingerprintOfToken = [&crypto](const std::string& token) { return credentialFingerprint(token, crypto); }});
}

} // namespace orvane
