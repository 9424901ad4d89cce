/*
 * Keeps the app's hosted-backend sign-in state on the main executor. The constructor resolves
 * configuration from options, baked config, process Info and environment. It builds its own client
 * over a session storage chain when none is injected, and it loads the persisted retired flag.
 * make() then calls start(), which begins observation and, depending on the authentication
 * experience, acceptance restore or anonymous bootstrap. Tokens are handed out only through a
 * generation fence: beginAuthOperation blocks it, and observed identities re-admit it. Retirement
 * records retired user IDs, persists the flag, stops refresh and cancels pending tasks; quarantine
 * also removes the stored session.
 */
#include "orvane/account/SupabaseAuthService.h"

#include "concurrency/Cancellation.h"
#include "concurrency/Clocks.h"
#include "concurrency/MainExecutor.h"
#include "concurrency/ServiceScope.h"
#include "concurrency/TaskLocal.h"
#include "concurrency/ValueOrThrown.h"
#include "orvane/account/AccessTokenIdentity.h"
#include "orvane/account/HostedBackendAuthClient.h"
#include "orvane/account/HostedBackendAuthRestClient.h"
#include "orvane/account/HostedBackendConfiguration.h"
#include "orvane/account/SessionStorageChain.h"
#include "orvane/account/SupabaseAuthStorageNamespace.h"
#include "orvane/account/SupportAuthEvents.h"
#include "orvane/diagnostics/evidence/ElapsedUptime.h"
#include "orvane/diagnostics/journal/FriendFlowDiagnostic.h"
#include "orvane/diagnostics/journal/SupportDiagnosticJournal.h"
#include "orvane/foundation/RequiredChannelContract.h"
#include "orvane/foundation/TavrinIdleActivityCounters.h"
#include "orvane/records/FeedbackPrincipal.h"
#include "platform/Crypto.h"
#include "platform/Process.h"
#include "platform/network/HttpError.h"
#include "shared/BundleIdentifiers.h"

#include <cassert>

namespace orvane {
namespace {

using Experience = AppAuthenticationExperience;

// The platform's URL-loading code for a request that needs a signed-in user.
constexpr int kUserAuthenticationRequiredCode = -1013;

constexpr std::string_view kAnonymousAuthBootstrapEnabledKey = "anonymousAuthBootstrapEnabled";
constexpr std::string_view kAnonymousAuthBootstrapInfoKey = "OVAnonymousAuthBootstrapEnabled";
constexpr std::string_view kProdAnonymousPolicyName = "TAVRIN_PUBLIC_AUTH_POLICY_V4_ANONYMOUS_EMAIL_PROD_V2";

// The support address named in user-facing texts; the packaged Info sets the maker's.
constexpr std::string_view kSupportEmailInfoKey = "OVSupportEmail";
constexpr std::string_view kFallbackSupportEmail = "support@orvane.invalid";

constexpr std::string_view kAutomaticBuildCheckFailedMessage =
    "Автоматическая сессия недоступна: проверка сборки не пройдена. Установите актуальную версию Tavrin.";

// Fractional seconds of the uptime clock, used as the start mark that elapsedUptimeMilliseconds
// measures from.
double uptimeSecondsOf(const concurrency::Clocks& clocks) {
    return std::chrono::duration<double>(clocks.uptime().time_since_epoch()).count();
}

// Whole wall-clock seconds, truncated, compared against a session's expiresAt with <=. A session
// expiring at exactly this second already counts as expired.
std::int64_t wallSecondsOf(const concurrency::Clocks& clocks) {
    return std::chrono::duration_cast<std::chrono::seconds>(clocks.wallNow().time_since_epoch()).count();
}

// Empty strings and non-string values count as absent, so callers fall back to their defaults.
std::optional<std::string> infoString(const platform::Process& process, std::string_view key) {
    if (auto value = process.infoValue(key)) {
        if (const std::string* text = value->asString(); text != nullptr && !text->empty()) {
            return *text;
        }
    }
    return std::nullopt;
}

// Classifies a captured failure by rethrowing it. Both a CancellationError and an HttpError
// reporting cancellation count as cancellations; anything else is a plain failure. The pointer
// must be non-null.
bool isCancellationOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const concurrency::CancellationError&) {
        return true;
    } catch (const platform::HttpError& httpError) {
        return httpError.isCancelled();
    } catch (...) {
        return false;
    }
}

// The stop may still run after the service is gone; the task keeps the client it stops.
concurrency::Task<void> stopRefreshKeepingClient(std::shared_ptr<HostedBackendAuthClient> client) {
    co_await client->stopAutoRefresh();
}

} // namespace

SupabaseAuthService::SupabaseAuthService(SupabaseAuthServiceDependencies dependencies,
                                         SupabaseAuthOperations operations, SupabaseAuthServiceOptions options)
    : main_(dependencies.main), clocks_(dependencies.clocks), scope_(dependencies.scope), crypto_(dependencies.crypto),
      logger_(std::move(dependencies.logger)), channelDefaults_(std::move(dependencies.channelDefaults)),
      supportJournal_(std::move(dependencies.supportJournal)),
      routeDiagnosticJournal_(std::move(dependencies.routeDiagnosticJournal)), counters_(dependencies.counters),
      client_(std::move(dependencies.client)), operations_(std::move(operations)),
      state_(SupabaseAuthState::signedOut()), anonymousBootstrapTimeout_(options.anonymousBootstrapTimeout) {
    // Construction must happen on the main executor, like every later call that touches the
    // published state.
    assertOnMain();
    const std::optional<std::string> bundleIdentifier = dependencies.process.bundleIdentifier();
    bundleIdentifier_ = bundleIdentifier;
    application_ = dependencies.application;
    workspace_ = dependencies.workspace;
    // A presentation provider exists only when windows were supplied.
    if (dependencies.windows != nullptr) {
        presentationProvider_.emplace(*dependencies.windows);
    }
    isNotAcceptanceBuild_ = dependencies.bakedConfig.isNotAcceptanceBuild();
    defaultAcceptanceRestoreAllowed_ = dependencies.bakedConfig.acceptanceRuntimeConfiguration().has_value();
    if (auto baked = dependencies.process.infoValue(kAnonymousAuthBootstrapInfoKey)) {
        infoBootstrapSwitch_ = baked->asBool();
    }
    // Options override the baked configuration for both the experience and the client auth mode.
    authenticationExperience_ =
        options.authenticationExperience.value_or(dependencies.bakedConfig.authenticationExperience());
    const ClientAuthMode mode = options.clientAuthMode.value_or(dependencies.bakedConfig.clientAuthMode());
    clientAuthMode_ = mode;
    {
        // Environment and Info are copied here only to resolve the backend configuration. The
        // default URL comes from Info alone and serves as a fallback when the client's base URL is
        // chosen.
        const std::map<std::string, std::string> environment = dependencies.process.environment();
        const BakedClientConfig::InfoDictionary info = dependencies.process.infoDictionary();
        const HostedBackendConfiguration configured = resolveHostedBackendConfiguration(
            ProcessEnvironment(environment.begin(), environment.end()), mode, bundleIdentifier, &info);
        hostedBackendURL_ = configured.url;
        hostedBackendAnonKey_ = configured.anonKey;
        defaultHostedBackendURL_ = defaultHostedBackendConfiguration(&info).url;
    }
    websiteURL_ = infoString(dependencies.process, kWebsiteURLInfoKey).value_or("");
    supportEmail_ = infoString(dependencies.process, kSupportEmailInfoKey).value_or(std::string(kFallbackSupportEmail));
    // A client handed in from outside is not ours to bypass: an address change then needs its verification injected.
    emailChangeRequiresInjectedTransport_ = client_ != nullptr;
    emailChangeHttpSession_ = std::move(dependencies.emailChangeHttpSession);

    // An unset option counts as allowed, since only an explicit false fails the comparison.
    // Example: with email registration and a mode other than jwtOnly, the configuration is invalid
    // and the constructor ends in the failed state.
    runtimeConfigurationIsValid_ =
        options.runtimeConfigurationAllowed != false && bundleIdentifier != kJointAccountBundleIdentifier &&
        (authenticationExperience_ != Experience::emailRegistration || mode == ClientAuthMode::jwtOnly);
    automaticAnonymousBootstrapAllowed_ = authenticationExperience_ == Experience::buildConfigured ||
                                          authenticationExperience_ == Experience::restoreOnly ||
                                          mode == ClientAuthMode::jwtOnly;

    const AppChannelNamespace::Contract& contract = requireChannelContract(bundleIdentifier);
    // An injected retirement storage wins over the channel-defaults one.
    retirementStorage_ = dependencies.retirementStorage
                             ? std::move(*dependencies.retirementStorage)
                             : SupabaseAuthRetirementStorage::makeDefault(
                                   channelDefaults_, contract, SupabaseAuthStorageNamespace::keychainService(contract));
    // The service builds its own client only when none was injected and both a keychain and an
    // HTTP session are present. Otherwise client_ may stay null, and the fallbacks below handle
    // that case.
    if (!client_ && dependencies.keychain != nullptr && dependencies.httpSession) {
        buildOwnClient(*dependencies.keychain, std::move(dependencies.httpSession), contract);
    }
    const bool storedRetired = retirementStorage_.load();
    // For automatic anonymous builds the stored flag is ignored and cleared instead.
    sessionIsRetired_ = storedRetired && authenticationExperience_ != Experience::automaticAnonymous;
    if (storedRetired && authenticationExperience_ == Experience::automaticAnonymous) {
        // Automatic builds never start retired: they replace an unusable session instead.
        storeRetiredFlag(false);
    }

    backgroundRefreshAllowed_ = options.backgroundRefreshAllowed;
    // A session retired by an earlier launch must not be refreshed by this one.
    if (sessionIsRetired_) {
        stopAutoRefresh();
    }
    isAcceptanceRestoreOnly_ = authenticationExperience_ == Experience::restoreOnly;
    // Restore-only builds start with the acceptance session unusable, so currentScopedCredential
    // refuses tokens until that changes.
    acceptanceSessionIsUsable_ = !isAcceptanceRestoreOnly_;

    // An invalid configuration ends in the failed state and records no baseline event.
    if (!runtimeConfigurationIsValid_) {
        state_ = SupabaseAuthState::failed(std::string(kConfigurationFailureMessage));
        return;
    }
    recordSupportAuthEvent("baseline");
}

std::shared_ptr<SupabaseAuthService> SupabaseAuthService::make(SupabaseAuthServiceDependencies dependencies,
                                                               SupabaseAuthOperations operations,
                                                               SupabaseAuthServiceOptions options) {
    // These two options are read before options is moved into the constructor.
    const std::optional<bool> bootstrapEnabled = options.anonymousAuthBootstrapEnabled;
    const std::optional<bool> restoreAllowed = options.acceptanceRestoreAllowed;
    auto service =
        std::make_shared<SupabaseAuthService>(std::move(dependencies), std::move(operations), std::move(options));
    // start runs after make_shared so that weak_from_this is available; it cannot work inside the
    // constructor.
    service->start(bootstrapEnabled, restoreAllowed);
    return service;
}

void SupabaseAuthService::start(std::optional<bool> anonymousAuthBootstrapEnabled,
                                std::optional<bool> acceptanceRestoreAllowed) {
    // When start returns early here, no observation, refresh observers or bootstrap tasks are set
    // up.
    if (!runtimeConfigurationIsValid_ || !backgroundRefreshAllowed_) {
        return; // test instances and builds that may not talk to the backend start nothing
    }
    startAuthStateObservation();
    installRefreshObservers();
    switch (authenticationExperience_) {
    case Experience::restoreOnly: {
        // An explicit option wins; otherwise the baked acceptance runtime configuration decides.
        const bool allowed = acceptanceRestoreAllowed.value_or(defaultAcceptanceRestoreAllowed_);
        // The task holds only a weak reference, so it does not keep the service alive.
        anonymousBootstrapTask_ = scope_.spawnWeak(
            weak_from_this(), main_, [allowed](std::shared_ptr<SupabaseAuthService> self) -> concurrency::Task<void> {
                co_await self->restoreAcceptanceSession(allowed);
            });
        return;
    }
    case Experience::buildConfigured: {
        // Precedence is the option, then the value stored in channel defaults, then the Info
        // switch, then jwtOnly mode as the default. Example: with no option, no stored value, no
        // Info key and jwtOnly mode, bootstrap starts.
        std::optional<bool> enabled = anonymousAuthBootstrapEnabled;
        if (!enabled && channelDefaults_) {
            if (auto stored = channelDefaults_->object(kAnonymousAuthBootstrapEnabledKey)) {
                enabled = stored->asBool();
            }
        }
        if (!enabled) {
            if (auto baked = infoBootstrapSwitch_) {
                enabled = baked;
            }
        }
        if (!enabled.value_or(clientAuthMode_ == ClientAuthMode::jwtOnly)) {
            return;
        }
        break;
    }
    case Experience::automaticAnonymous:
        // Automatic anonymous builds require jwtOnly. Any other mode fails the state and starts no
        // bootstrap.
        if (clientAuthMode_ != ClientAuthMode::jwtOnly) {
            state_ = SupabaseAuthState::failed(std::string(kAutomaticBuildCheckFailedMessage));
            logger_.error("automatic_anonymous_bootstrap_disabled_invalid_build");
            return;
        }
        break;
    case Experience::emailRegistration:
        break;
    }
    // The policy name is only logged; it does not change the flow.
    if (requireChannelContract(bundleIdentifier_).channel == AppChannel::prod) {
        logger_.info("Using signed automatic anonymous PROD-v2 policy", {{"policy", kProdAnonymousPolicyName}});
    }
    startAnonymousBootstrapIfNeeded();
}

SupabaseAuthService::~SupabaseAuthService() {
    // Cancels every task the service may have spawned, so none keeps running against a destroyed
    // service.
    authStateTask_.cancel();
    signOutTask_.cancel();
    autoRefreshStopTask_.cancel();
    refreshGuardTask_.cancel();
    anonymousBootstrapTask_.cancel();
}

void SupabaseAuthService::assertOnMain() const {
    assert(main_.isCurrent());
}

// ---- Published model and fences.

concurrency::Subscription SupabaseAuthService::onObjectWillChange(std::function<void()> observer) {
    // One shared observer is called by the forwarders of all three published values.
    auto shared = std::make_shared<std::function<void()>>(std::move(observer));
    auto forwarders = std::make_shared<std::vector<concurrency::Subscription>>();
    forwarders->push_back(state_.onWillChange([shared](const SupabaseAuthState&) { (*shared)(); }));
    forwarders->push_back(accountEmailOTPState_.onWillChange([shared](const AccountEmailOTPState&) { (*shared)(); }));
    forwarders->push_back(
        activeSessionUserID_.onWillChange([shared](const std::optional<platform::Uuid>&) { (*shared)(); }));
    // The returned subscription releases all three forwarders at once.
    return concurrency::Subscription([forwarders] { forwarders->clear(); });
}

bool SupabaseAuthService::hasVerifiedEmailIdentity() const {
    return orvane::hasVerifiedEmailIdentity(hasAuthenticatedSession_, sessionIsRetired_, activeSessionSnapshot_,
                                            activeSessionUserID_.get());
}

std::optional<CapturedCredentialIdentity>
SupabaseAuthService::captureCredentialIdentity(std::string_view accessToken, std::uint64_t credentialGeneration) {
    return orvane::captureCredentialIdentity(authCredentialGeneration_, accessToken, credentialGeneration, crypto_);
}

bool SupabaseAuthService::isCredentialIdentityCurrent(const CapturedCredentialIdentity& captured,
                                                      std::string_view accessToken) {
    return orvane::isCredentialIdentityCurrent(authCredentialGeneration_, captured, accessToken, crypto_);
}

void SupabaseAuthService::recordSupportAuthEvent(std::string_view action,
                                                 const std::optional<std::string_view>& reason) {
    supportJournal_->record(kSupportAuthEventName, supportAuthEventFields(action, reason, hasAnonymousSession_,
                                                                          activeSessionUserID_.get(), crypto_));
}

// The previous ID is read before publishing, so the event compares the old and new identities. A
// record is written only when a field set is returned.
void SupabaseAuthService::publishActiveSessionUserID(const std::optional<platform::Uuid>& userID) {
    const std::optional<platform::Uuid> previous = activeSessionUserID_.get();
    activeSessionUserID_ = userID;
    if (auto fields = identityChangedEventFields(previous, userID, hasAnonymousSession_, crypto_)) {
        supportJournal_->record(kSupportAuthEventName, std::move(*fields));
    }
}

// An injected operation replaces the client path. Otherwise any earlier stop task is cancelled and
// a new one is spawned on main; with no client, nothing happens.
void SupabaseAuthService::stopAutoRefresh() {
    if (operations_.stopAutoRefresh) {
        operations_.stopAutoRefresh();
        return;
    }
    if (!client_) {
        return;
    }
    autoRefreshStopTask_.cancel();
    autoRefreshStopTask_ = scope_.spawn(main_, stopRefreshKeepingClient(client_));
}

void SupabaseAuthService::installActiveSession(const AuthSession& session) {
    // The flags are set before the ID is published, so the identity-change event carries the new
    // anonymous flag.
    hasAuthenticatedSession_ = true;
    hasAnonymousSession_ = session.user.isAnonymous;
    activeSessionSnapshot_ = session;
    publishActiveSessionUserID(session.user.id);
}

// ---- Code-attempt and credential bookkeeping.

std::uint64_t SupabaseAuthService::beginAuthOperation() {
    // Blocks credential admission first, then returns the advanced operation generation that
    // callers compare later.
    authCredentialGeneration_.block();
    return authOperationGeneration_.advance();
}

// Only a token whose principal is an authenticated subject yields an identity. Anything else is
// observed as no identity.
void SupabaseAuthService::observeCredentialIdentity(std::string_view accessToken, bool unblocking) {
    std::optional<AuthCredentialGenerationFence::Identity> identity;
    if (auto principal = FeedbackPrincipal::fromAccessToken(accessToken);
        principal && principal->kind == FeedbackPrincipal::Kind::authenticatedSubject) {
        identity = AuthCredentialGenerationFence::Identity{*principal, credentialFingerprint(accessToken, crypto_)};
    }
    authCredentialGeneration_.observe(identity, unblocking);
}

void SupabaseAuthService::readmitCredentialAfterVerification(std::uint64_t credentialGeneration) {
    // A verification that outlived a newer credential generation re-admits nothing.
    if (authCredentialGeneration_.current() != credentialGeneration) {
        return;
    }
    // The snapshot is re-admitted only while it still matches the stored session; otherwise
    // admission resumes with no identity.
    if (activeSessionSnapshot_ && verifyStoredSession(*activeSessionSnapshot_)) {
        observeCredentialIdentity(activeSessionSnapshot_->accessToken, true);
        return;
    }
    authCredentialGeneration_.observe(std::nullopt, true);
}

void SupabaseAuthService::finishOTPVerification(std::uint64_t attemptID, std::uint64_t authGeneration) {
    // A finish whose attempt or auth generation no longer matches is stale and ignored.
    if (!activeOTPVerification_ || activeOTPVerification_->attemptID != attemptID ||
        activeOTPVerification_->authGeneration != authGeneration) {
        return;
    }
    readmitCredentialAfterVerification(activeOTPVerification_->credentialGeneration);
    activeOTPVerification_.reset();
}

std::uint64_t SupabaseAuthService::beginAccountEmailOTPAttempt() {
    if (activeOTPVerification_) {
        // The verification in flight ends as stale; its own finishing step re-admits the credential.
        beginAuthOperation();
        activeOTPVerification_->credentialGeneration = authCredentialGeneration_.current();
    }
    // Raising the attempt ID makes results of earlier attempts stale.
    ++accountEmailOTPAttemptID_;
    pendingAccountEmailOTP_.reset();
    return accountEmailOTPAttemptID_;
}

void SupabaseAuthService::resetAccountEmailOTP() {
    accountEmailOTPDefiniteCodeRejection_ = false;
    accountEmailOTPDefiniteEmailConflict_ = false;
    (void)beginAccountEmailOTPAttempt();
    accountEmailOTPState_ = AccountEmailOTPState::idle();
}

void SupabaseAuthService::failAccountEmailOTPSessionChanged(std::uint64_t attemptID, std::string email) {
    // A late call for an older attempt changes nothing. A current one is also invalidated, so its
    // own results are ignored afterwards.
    if (accountEmailOTPAttemptID_ != attemptID) {
        return;
    }
    ++accountEmailOTPAttemptID_;
    pendingAccountEmailOTP_.reset();
    accountEmailOTPState_ = AccountEmailOTPState::failed(std::move(email), std::string(kSessionChangedMessage));
}

std::optional<std::string> SupabaseAuthService::confirmedAccountEmail(const AuthSession& session) const {
    assertOnMain();
    // Anonymous users, unconfirmed addresses and missing addresses have no confirmed email.
    if (session.user.isAnonymous || !session.user.emailConfirmedAt || !session.user.email) {
        return std::nullopt;
    }
    try {
        // An address that fails normalization also counts as none, instead of throwing.
        return normalizeAccountEmail(*session.user.email);
    } catch (const AccountEmailValidationError&) {
        return std::nullopt;
    }
}

std::optional<SupabaseAuthService::ScopedCredential> SupabaseAuthService::currentScopedCredential() const {
    // The generation is captured first and returned with the token, so callers can check it later
    // against the fence.
    const std::uint64_t generation = authCredentialGeneration_.current();
    // Any single condition refuses the credential. Example: with expiresAt 1000 and a wall clock
    // at 1000, the session counts as expired and none is returned.
    if (sessionIsRetired_ || activeOTPVerification_ || authCredentialGeneration_.isObservationBlocked() ||
        (isAcceptanceRestoreOnly_ && !acceptanceSessionIsUsable_) || !activeSessionSnapshot_ ||
        activeSessionSnapshot_->expiresAt <= wallSecondsOf(clocks_) ||
        activeSessionUserID_.get() != activeSessionSnapshot_->user.id) {
        return std::nullopt;
    }
    const std::string& token = activeSessionSnapshot_->accessToken;
    const std::optional<FeedbackPrincipal> principal = FeedbackPrincipal::fromAccessToken(token);
    // The token must parse to a principal, and the fence must admit that principal with this
    // token's fingerprint.
    if (!principal || !authCredentialGeneration_.admits({*principal, credentialFingerprint(token, crypto_)})) {
        return std::nullopt;
    }
    return ScopedCredential{generation, token};
}

// ---- Session lookup.

concurrency::Task<std::expected<AuthSession, HostedBackendAuthError>> SupabaseAuthService::obtainSession() {
    // An injected resolver replaces the client. Without either, the call fails with the
    // authentication-required loading error.
    if (operations_.resolveSession) {
        co_return co_await operations_.resolveSession();
    }
    if (!client_) {
        throw platform::HttpError::urlLoading(kUserAuthenticationRequiredCode, "no hosted-backend client");
    }
    co_return co_await client_->currentSessionResult();
}

concurrency::Task<AuthSession> SupabaseAuthService::resolveSessionWithJournal() {
    // Turns the result's error into a thrown one.
    return concurrency::valueOrThrown(resolveSessionWithJournalResult());
}

concurrency::Task<std::expected<AuthSession, HostedBackendAuthError>>
SupabaseAuthService::resolveSessionWithJournalResult() {
    // Every resolution is counted, including ones that then fail.
    counters_.add(TavrinIdleActivityCounters::Counter::authSessionResolutions, 1);
    if (!runtimeConfigurationIsValid_) {
        throw platform::HttpError::urlLoading(kUserAuthenticationRequiredCode, "user authentication required");
    }
    const std::optional<platform::Uuid> requestID = FriendFlowDiagnostic::currentOperationID().get();
    // Without a current operation ID no diagnostics are journaled.
    if (!requestID) {
        co_return co_await obtainSession();
    }

    const double startUptime = uptimeSecondsOf(clocks_);
    FriendFlowDiagnostic diagnostic;
    diagnostic.stage = FriendFlowDiagnostic::Stage::accessSessionResolve;
    diagnostic.route = FriendFlowDiagnostic::Route::unknown;
    diagnostic.outcome = FriendFlowDiagnostic::Outcome::started;
    // Describes the snapshot as it stands before the lookup: missing, expired by the <= rule, or
    // current.
    diagnostic.reason = !activeSessionSnapshot_ ? FriendFlowDiagnostic::Reason::sessionMissing
                        : activeSessionSnapshot_->expiresAt <= wallSecondsOf(clocks_)
                            ? FriendFlowDiagnostic::Reason::sessionExpired
                            : FriendFlowDiagnostic::Reason::sessionCurrent;
    diagnostic.operationID = crypto_.randomUuid();
    diagnostic.requestID = requestID;
    SupportDiagnosticJournal& journal = *routeDiagnosticJournal_;
    // A started record is written first; each path below writes one more with the outcome and
    // duration.
    journal.record("support_feature", diagnostic.journalFields());

    std::exception_ptr failure;
    try {
        auto session = co_await obtainSession();
        // A refusal of the client is never a cancellation.
        diagnostic.outcome = session ? FriendFlowDiagnostic::Outcome::succeeded : FriendFlowDiagnostic::Outcome::failed;
        diagnostic.durationMS = elapsedUptimeMilliseconds(clocks_, startUptime);
        journal.record("support_feature", diagnostic.journalFields());
        co_return session;
    } catch (...) {
        // The failure is captured so it can be journaled as cancelled or failed, and then rethrown
        // unchanged.
        failure = std::current_exception();
    }
    diagnostic.outcome =
        isCancellationOf(failure) ? FriendFlowDiagnostic::Outcome::cancelled : FriendFlowDiagnostic::Outcome::failed;
    diagnostic.durationMS = elapsedUptimeMilliseconds(clocks_, startUptime);
    journal.record("support_feature", diagnostic.journalFields());
    std::rethrow_exception(failure);
}

// ---- Retirement.

bool SupabaseAuthService::verifyStoredSession(const AuthSession& session) {
    if (operations_.verifyStoredSession) {
        return operations_.verifyStoredSession(session);
    }
    if (!client_) {
        return false;
    }
    const std::optional<AuthSession> stored = client_->storedSession();
    // The stored session matches only if user ID, access token and refresh token are all equal.
    return stored && stored->user.id == session.user.id && stored->accessToken == session.accessToken &&
           stored->refreshToken == session.refreshToken;
}

bool SupabaseAuthService::removeRetiredSession() {
    if (operations_.removeRetiredSession) {
        return operations_.removeRetiredSession();
    }
    // A client handed in from outside keeps its own storage; the service cannot remove its session.
    if (!ownSessionStorage_) {
        return false;
    }
    try {
        // removeSession already turns the Keychain status error into false. Any other standard
        // exception is logged here and also reported as false.
        return ownSessionStorage_->removeSession();
    } catch (const std::exception&) {
        logger_.error("retired_session_remove_failed");
        return false;
    }
}

void SupabaseAuthService::buildOwnClient(platform::KeychainItems& keychain,
                                         std::shared_ptr<platform::HttpSession> httpSession,
                                         const AppChannelNamespace::Contract& contract) {
    const std::optional<std::string> sessionStorageKey =
        SupabaseAuthStorageNamespace::sessionStorageKey(hostedBackendURL_, bundleIdentifier_);
    // Without a session storage key no client is built, and the service runs without one.
    if (!sessionStorageKey) {
        logger_.error("auth_client_unavailable_no_session_storage_key");
        return;
    }
    auto chain = std::make_shared<SessionStorageChain>(keychain, contract, *sessionStorageKey, counters_,
                                                       CountingAuthLocalStorage::uptimeOf(clocks_));
    HostedBackendAuthRestClientOptions options;
    options.baseURL =
        hostedBackendClientBaseURL(hostedBackendURL_, authenticationExperience_ == Experience::emailRegistration,
                                   defaultHostedBackendURL_, websiteURL_);
    options.anonKey = hostedBackendAnonKey_;
    // The client refers to the storage chain: the chain lives as long as the client, which may outlast the service
    // while a request of it finishes. The client's refresh loop stays off until the service starts it.
    client_ = std::shared_ptr<HostedBackendAuthRestClient>(
        new HostedBackendAuthRestClient(std::move(options), std::move(httpSession), scope_, main_, clocks_,
                                        chain->storage(), *sessionStorageKey, logger_),
        [chain](HostedBackendAuthRestClient* client) { delete client; });
    // The service keeps the chain too, so removeRetiredSession can reach the session item.
    ownSessionStorage_ = std::move(chain);
}

void SupabaseAuthService::storeRetiredFlag(bool retired) {
    if (auto stored = retirementStorage_.store(retired); !stored) {
        // The flag holds for this process; only a restart could lose it, so say so instead of passing in silence.
        logger_.error("session_retired_flag_store_failed",
                      {{"retired", retired, platform::Privacy::publicValue},
                       {"error", stored.error().message(), platform::Privacy::publicValue}});
    }
}

void SupabaseAuthService::retireSession(const std::optional<platform::Uuid>& additionalUserID) {
    // Automatic anonymous builds replace the session instead of retiring it.
    if (authenticationExperience_ == Experience::automaticAnonymous) {
        resetAutomaticAnonymousSession(activeSessionSnapshot_, "retirement_requested",
                                       activeSessionSnapshot_.has_value());
        return;
    }
    if (activeSessionUserID_.get()) {
        retiredSessionUserIDs_.insert(*activeSessionUserID_.get());
    }
    if (additionalUserID) {
        retiredSessionUserIDs_.insert(*additionalUserID);
    }
    // The generation advances on every retirement, even when the flag is already set.
    ++sessionRetirementGeneration_;
    // The flag is persisted only on the first retirement.
    if (!sessionIsRetired_) {
        sessionIsRetired_ = true;
        storeRetiredFlag(true);
    }
    // Refresh stops, and the guard and bootstrap tasks are cancelled and cleared, so nothing
    // revives the retired session.
    stopAutoRefresh();
    refreshGuardTask_.cancel();
    refreshGuardTask_ = {};
    anonymousBootstrapTask_.cancel();
    anonymousBootstrapTask_ = {};
}

bool SupabaseAuthService::isSessionRejected(const AuthSession& session) const {
    // Example: with user A active, a session for user B is rejected even when neither is retired.
    return sessionIsRetired_ || retiredSessionUserIDs_.contains(session.user.id) ||
           (authenticationExperience_ == Experience::automaticAnonymous && !session.user.isAnonymous) ||
           (activeSessionUserID_.get() && *activeSessionUserID_.get() != session.user.id);
}

void SupabaseAuthService::quarantineRetiredSessionEvent(const AuthSession& session, std::string_view source) {
    // Automatic builds reset instead; the reset is told whether this session is the stored one.
    if (authenticationExperience_ == Experience::automaticAnonymous) {
        resetAutomaticAnonymousSession(session, source, verifyStoredSession(session));
        return;
    }
    retiredSessionUserIDs_.insert(session.user.id);
    // While signing in, the ID is recorded but retiring is put off.
    if (state_->phase == SupabaseAuthState::Phase::signingIn) {
        logger_.info("retired_session_event_deferred", {{"source", source}});
        return;
    }
    // An event for another user is ignored when that session is not the stored one but the active
    // session still is.
    if (!sessionIsRetired_ && activeSessionSnapshot_ && activeSessionSnapshot_->user.id != session.user.id &&
        !verifyStoredSession(session) && verifyStoredSession(*activeSessionSnapshot_)) {
        logger_.info("retired_session_event_ignored_not_stored", {{"source", source}});
        return;
    }
    retireSession(session.user.id);
    clearActiveSession(false);
    state_ = SupabaseAuthState::signedOut();
    (void)cleanUpRetiredSession();
    logger_.info("retired_session_quarantined", {{"source", source}});
}

bool SupabaseAuthService::cleanUpRetiredSession() {
    // While signing in, nothing is removed and the call reports success.
    if (state_->phase == SupabaseAuthState::Phase::signingIn) {
        return true;
    }
    const bool removed = removeRetiredSession();
    if (removed) {
        logger_.info("retired_session_cleanup_complete");
    } else {
        logger_.error("retired_session_cleanup_failed");
    }
    return removed;
}

void SupabaseAuthService::clearActiveSession(bool unblockObservation) {
    // Admission is cleared first, then the flags, the published ID and the snapshot.
    authCredentialGeneration_.observe(std::nullopt, unblockObservation);
    hasAuthenticatedSession_ = false;
    hasAnonymousSession_ = false;
    publishActiveSessionUserID(std::nullopt);
    activeSessionSnapshot_.reset();
}

} // namespace orvane
