// The graph's history: the ready-result outbox with its journal, the history store over the account data folder, and
// the adapter that keeps the mounted history in step with the account (mounting through the session).
#include "orvane/account/SupabaseAuthService.h"
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/history/HistoryAuthLifecycleAdapter.h"
#include "orvane/history/ReadyResultOutboxServices.h"
#include "orvane/shell/runtime/AppGraph.h"
#include "orvane/shell/windows/DictationWindowManager.h"
#include "orvane/shell/windows/HistoryPageContent.h"

namespace orvane {

namespace {

// The account is held weakly, so a pending token request does not keep the account service alive.
// A service that is already gone yields no token.
concurrency::Task<std::optional<std::string>> historyAccessToken(std::weak_ptr<SupabaseAuthService> account) {
    const auto strong = account.lock();
    if (!strong)
        co_return std::nullopt;
    co_return co_await strong->resolveSession();
}

} // namespace

// The outbox is built first because the store is given a reference to it, so readyResultOutbox_
// must outlive historyStore_.
void AppGraph::buildHistory() {
    readyResultOutbox_ =
        std::make_unique<ReadyResultOutboxServices>(*foundation_.privateFiles, platform_.crypto, serviceRuntime_);
    DictationHistoryStore::Configuration configuration;
    configuration.accountRootDirectory = foundation_.privateFiles->accountDataDirectory();
    // By default the store keeps the latest 50 entries with no storage limit.
    configuration.defaultRetentionPolicy = HistoryRetentionPolicy::latest50;
    configuration.defaultStorageLimit = HistoryStorageLimit::unlimited;
    const concurrency::Clocks& clocks = runtime_.clocks();
    // The clocks and system state are captured by reference, so the runtime and platform must
    // outlive the store.
    configuration.nowProvider = [&clocks] { return ReferenceDate::fromWall(clocks.wallNow()); };
    platform::SystemState& systemState = platform_.systemState;
    configuration.availableCapacityProvider = [&systemState](const std::filesystem::path& path) {
        return systemState.availableCapacityForImportantUsage(path);
    };
    configuration.channel = foundation_.channelContract->channel;
    historyStore_ = std::make_unique<DictationHistoryStore>(
        serviceRuntime_, *readyResultOutbox_, *foundation_.privateFiles, platform_.crypto, *foundation_.channelDefaults,
        foundation_.loggers.cloud, platform_.audioPlayers, std::move(configuration));
}

void AppGraph::buildHistoryAdapter() {
    // Every closure below captures the account weakly, so the adapter never keeps the account
    // service alive.
    std::weak_ptr<SupabaseAuthService> account = accountService_;
    const AppChannel channel = foundation_.channelContract->channel;
    platform::Crypto& crypto = platform_.crypto;
    historyAdapter_ = std::make_unique<HistoryAuthLifecycleAdapter>(HistoryAuthLifecycleAdapter::Dependencies{
        .accountHasBackendIdentity =
            [account] {
                const auto strong = account.lock();
                // The account has a backend identity only when the service still exists, holds an
                // authenticated session, and that session is not retired. If any of these is
                // missing, the answer is no.
                return strong && strong->hasAuthenticatedSession() && !strong->sessionIsRetired();
            },
        .authorityGenerationProvider = [account]() -> std::uint64_t {
            const auto strong = account.lock();
            // A released account service reports generation 0.
            return strong ? strong->authCredentialGeneration().current() : 0;
        },
        .accessTokenProvider = [account] { return historyAccessToken(account); },
        // Through the session's history role, which resets what belongs to the account; none yet mounts nothing.
        .mountJWT = [this](const std::string& token) { return historyMount_ && historyMount_->mountHistory(token); },
        .unmount =
            [this] {
                if (historyMount_)
                    historyMount_->unmountHistory();
            },
        .namespaceOfToken =
            [channel, &crypto](const std::string& token) {
                // The namespace is derived from the token itself with the graph's channel and the
                // crypto port, so the adapter can compare a token's namespace without mounting it.
                return HistoryAccountNamespace::fromAccessToken(token, channel, crypto);
            }});
    // The windows let go of the account before its history goes.
    historyAdapter_->setWillUnmount([this] {
        if (windowManager_)
            windowManager_->prepareForAccountUnmount();
    });
}

HistoryPageSources
AppGraph::historyPageSources(std::function<std::optional<std::filesystem::path>(const std::string&)> chooseSaveFile) {
    // The desktop's own save panel unless the caller brings one.
    if (!chooseSaveFile && platform_.savePanels) {
        chooseSaveFile = [panels = platform_.savePanels](const std::string& proposedName) {
            // The panel shared pointer is captured by value, so the chooser keeps the panels
            // alive. It asks only for plain-text files under the proposed name.
            return panels->runModal({.proposedName = proposedName, .plainTextOnly = true});
        };
    }
    // The sources take references to the history store and defaults, so those must outlive any
    // page built from them.
    return HistoryPageSources{.main = runtime_.main(),
                              .clocks = runtime_.clocks(),
                              .store = *historyStore_,
                              .account = accountService_,
                              .pasteboard = platform_.pasteboard,
                              .alerts = platform_.alerts,
                              .workspace = platform_.workspace,
                              .crypto = platform_.crypto,
                              .channel = foundation_.channelContract->channel,
                              .defaults = *foundation_.channelDefaults,
                              .chooseSaveFile = std::move(chooseSaveFile)};
}

} // namespace orvane
