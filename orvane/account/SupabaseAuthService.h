#pragma once

#include "concurrency/Published.h"
#include "concurrency/Spawn.h"
#include "concurrency/Subscription.h"
#include "concurrency/Task.h"
#include "orvane/account/AccountEmailChangeTransport.h"
#include "orvane/account/AccountEmailOTPState.h"
#include "orvane/account/AccountEmailRules.h"
#include "orvane/account/AuthGenerationFences.h"
#include "orvane/account/AuthPresentationContextProvider.h"
#include "orvane/account/AuthSession.h"
#include "orvane/account/AuthStateChange.h"
#include "orvane/account/AutomaticAnonymousBootstrapMilestones.h"
#include "orvane/account/BrowserEmailOTPRequest.h"
#include "orvane/account/HostedBackendAuthError.h"
#include "orvane/account/SupabaseAuthRetirementStorage.h"
#include "orvane/foundation/BackendBearerResolving.h"
#include "orvane/foundation/BakedClientConfig.h"
#include "platform/Log.h"
#include "shared/AppChannel.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {
namespace concurrency {
class Clocks;
class MainExecutor;
class ServiceScope;
} // namespace concurrency
namespace platform {
class Application;
class Crypto;
class HttpSession;
class KeychainItems;
class PreferencesSuite;
class Process;
class Workspace;
} // namespace platform
class BackendBearerResolving;
class HostedBackendAuthClient;
class LoopbackOAuthRedirectServer;
class SessionStorageChain;
class SupportDiagnosticJournal;
class TavrinIdleActivityCounters;

// The sign-in state the menus and windows show.
struct SupabaseAuthState {
    enum class Phase { signedIn, failed, signedOut, signingIn };

    Phase phase = Phase::signedOut;
    std::optional<std::string> email; // signedIn only
    std::string message;              // failed only

    static SupabaseAuthState signedIn(std::optional<std::string> email) {
        return {Phase::signedIn, std::move(email), {}};
    }
    static SupabaseAuthState failed(std::string message) { return {Phase::failed, std::nullopt, std::move(message)}; }
    static SupabaseAuthState signedOut() { return {}; }
    static SupabaseAuthState signingIn() { return {Phase::signingIn, std::nullopt, {}}; }

    friend bool operator==(const SupabaseAuthState&, const SupabaseAuthState&) = default;
};

// The steps the service takes against the hosted backend. Each one left empty is performed on the service's client;
// tests and special builds replace them.
struct SupabaseAuthOperations {
    std::function<concurrency::Task<void>()> signOut;
    std::function<concurrency::Task<AuthSession>()> resolveSession;
    std::function<concurrency::Task<AuthSession>()> signInAnonymously;
    std::function<concurrency::Task<void>()> startAutoRefresh;
    std::function<bool()> removeRetiredSession;
    std::function<bool(const AuthSession&)> verifyStoredSession;
    std::function<void()> stopAutoRefresh;
    // Asks for an e-mailed one-time code (email, shouldCreateUser).
    std::function<concurrency::Task<void>(std::string, bool)> signInWithEmailOTP;
    // Sets the signed-in user's address; the backend mails a code to confirm it. Answers the updated user.
    std::function<concurrency::Task<AuthUser>(std::string)> updateUserEmail;
    // Checks a mailed code (email, code, mode) and answers the session it started.
    std::function<concurrency::Task<AuthSession>(std::string, std::string, AccountEmailOTPMode)> verifyEmailOTP;
    // Confirms an address change (address the code went to, code, expected user, address the account must carry).
    std::function<concurrency::Task<AccountEmailChangeTransport::Result>(std::string, std::string, platform::Uuid,
                                                                         std::string)>
        emailChangeVerification;
    // Makes the session of a finished address change the client's session.
    std::function<concurrency::Task<void>(AuthSession)> adoptEmailChangeSession;
};

struct SupabaseAuthServiceOptions {
    std::optional<AppAuthenticationExperience> authenticationExperience; // none: the build's
    std::optional<BakedClientConfig::ClientAuthMode> clientAuthMode;     // none: the build's
    std::optional<bool> runtimeConfigurationAllowed;                     // false forces an invalid configuration
    std::optional<bool> anonymousAuthBootstrapEnabled;                   // none: the channel defaults, then Info
    std::optional<bool> acceptanceRestoreAllowed; // none: whether the acceptance configuration resolves
    bool backgroundRefreshAllowed = true;
    std::chrono::nanoseconds anonymousBootstrapTimeout = std::chrono::seconds(5);
};

// What the service is built from. `supportJournal` is the process's support journal; `routeDiagnosticJournal` takes
// the feature-flow events of session lookups (usually the same journal).
struct SupabaseAuthServiceDependencies {
    concurrency::MainExecutor& main;
    const concurrency::Clocks& clocks;
    // Where the service's tasks (bootstrap, refresh guard, sign-out, event stream) run: its owner's stop ends them.
    concurrency::ServiceScope& scope;
    platform::Crypto& crypto;
    platform::Logger logger; // category "auth"
    const platform::Process& process;
    const BakedClientConfig& bakedConfig;
    std::shared_ptr<platform::PreferencesSuite> channelDefaults;
    std::shared_ptr<SupportDiagnosticJournal> supportJournal;
    std::shared_ptr<SupportDiagnosticJournal> routeDiagnosticJournal;
    TavrinIdleActivityCounters& counters;
    std::shared_ptr<HostedBackendAuthClient> client;
    std::optional<SupabaseAuthRetirementStorage> retirementStorage;
    // Where the application's became-active and the machine's wake come from; none observes nothing.
    platform::Application* application = nullptr;
    platform::Workspace* workspace = nullptr;
    // What a browser sign-in sheet would be presented over; none leaves the service without a presentation anchor.
    platform::ApplicationWindows* windows = nullptr;
    // Carries the e-mail change verification when the service builds it itself; none refuses such a change.
    std::shared_ptr<platform::HttpSession> emailChangeHttpSession;
    // Without `client`, the service builds its own from these: the session kept in the channel's Keychain items,
    // the requests sent through `httpSession`. Without them too, it has no client at all.
    platform::KeychainItems* keychain = nullptr;
    std::shared_ptr<platform::HttpSession> httpSession = nullptr;
};

// The one object through which the program holds its account session with the hosted backend. It publishes the
// sign-in state, hides the credential while the account changes, numbers e-mail code attempts, journals session
// lookups, and retires sessions that must not come back. Main-thread confined: every await in its flows is followed
// by a comparison with a generation noted before it, and a result whose generation moved changes nothing.
class SupabaseAuthService : public std::enable_shared_from_this<SupabaseAuthService> {
public:
    using ClientAuthMode = BakedClientConfig::ClientAuthMode;

    // Shown when the build may not talk to the hosted backend at all.
    static constexpr std::string_view kConfigurationFailureMessage =
        "Вход недоступен: сборка настроена неверно. Установите актуальную версию Tavrin.";
    static constexpr std::string_view kSessionChangedMessage = "Сессия изменилась. Запросите новый код.";

    struct PendingAccountEmailOTP {
        std::uint64_t attemptID = 0;
        std::string email;
        AccountEmailOTPMode mode = AccountEmailOTPMode::signIn;
        std::optional<platform::Uuid> originalUserID;
        std::optional<AuthSession> originalSession;
        std::uint64_t retirementGeneration = 0;
        std::optional<std::string> previousEmail;
        std::string confirmationEmail;
    };

    struct ActiveOTPVerification {
        std::uint64_t attemptID = 0;
        std::uint64_t authGeneration = 0;
        std::uint64_t credentialGeneration = 0;
        std::optional<AuthSession> preVerificationSession;
    };

    struct ScopedCredential {
        std::uint64_t credentialGeneration = 0;
        std::string accessToken;
    };

    // Shown when an automatic session cannot be restored, reset or confirmed.
    static constexpr std::string_view kAutomaticRestoreFailedMessage =
        "Автоматическую сессию не удалось безопасно восстановить.";
    static constexpr std::string_view kAutomaticResetFailedMessage =
        "Автоматическую сессию не удалось безопасно сбросить.";
    static constexpr std::string_view kAutomaticConfirmFailedMessage =
        "Автоматическую сессию не удалось безопасно подтвердить.";
    static constexpr std::string_view kAcceptanceSessionRequiredMessage =
        "Acceptance requires its existing verified session. Reinstalling or signing up is disabled.";
    static constexpr std::string_view kSessionNotStoredSecurelyMessage =
        "The signed-in session could not be stored securely. Please try again.";

    // Builds the service and starts what it runs on its own (auth events, foreground observers, the automatic
    // bootstrap or the acceptance restore), which needs the service to be shared already.
    static std::shared_ptr<SupabaseAuthService> make(SupabaseAuthServiceDependencies dependencies,
                                                     SupabaseAuthOperations operations,
                                                     SupabaseAuthServiceOptions options);
    SupabaseAuthService(SupabaseAuthServiceDependencies dependencies, SupabaseAuthOperations operations,
                        SupabaseAuthServiceOptions options);
    ~SupabaseAuthService();
    SupabaseAuthService(const SupabaseAuthService&) = delete;
    SupabaseAuthService& operator=(const SupabaseAuthService&) = delete;

    // ---- Published model.
    concurrency::Published<SupabaseAuthState>& state() { return state_; }
    concurrency::Published<AccountEmailOTPState>& accountEmailOTPState() { return accountEmailOTPState_; }
    concurrency::Published<std::optional<platform::Uuid>>& activeSessionUserID() { return activeSessionUserID_; }
    // The whole service's will-change: fires on the main thread before every change of the published model (sign-in
    // state, e-mail code state, active user), the moments its session flags change too. Observers that look at the
    // service as a whole (the launch's wait for the first account resolution, the routing refresh) subscribe here.
    concurrency::Subscription onObjectWillChange(std::function<void()> observer);

    // ---- Configuration, fixed after construction.
    bool runtimeConfigurationIsValid() const { return runtimeConfigurationIsValid_; }
    AppAuthenticationExperience authenticationExperience() const { return authenticationExperience_; }
    bool automaticAnonymousBootstrapAllowed() const { return automaticAnonymousBootstrapAllowed_; }
    bool isAcceptanceRestoreOnly() const { return isAcceptanceRestoreOnly_; }
    // Whether the user may sign out by hand: never in automatic builds nor in the acceptance build. Callers prepare
    // any teardown of account data only when this holds, since a refused sign-out changes nothing.
    bool isManualSignOutAllowed() const;

    // ---- Session state.
    bool hasAuthenticatedSession() const { return hasAuthenticatedSession_; }
    // Where a browser sign-in sheet would appear; none when the service was built without the windows port.
    AuthPresentationContextProvider* presentationProvider() {
        return presentationProvider_ ? &*presentationProvider_ : nullptr;
    }
    bool hasAnonymousSession() const { return hasAnonymousSession_; }
    const std::optional<AuthSession>& activeSessionSnapshot() const { return activeSessionSnapshot_; }
    bool sessionIsRetired() const { return sessionIsRetired_; }
    std::uint64_t sessionRetirementGeneration() const { return sessionRetirementGeneration_; }
    const std::set<platform::Uuid>& retiredSessionUserIDs() const { return retiredSessionUserIDs_; }
    bool acceptanceSessionIsUsable() const { return acceptanceSessionIsUsable_; }
    bool hasVerifiedEmailIdentity() const;

    // ---- Fences.
    const AuthOperationGenerationFence& authOperationGeneration() const { return authOperationGeneration_; }
    const AuthCredentialGenerationFence& authCredentialGeneration() const { return authCredentialGeneration_; }
    std::optional<CapturedCredentialIdentity> captureCredentialIdentity(std::string_view accessToken,
                                                                        std::uint64_t credentialGeneration);
    bool isCredentialIdentityCurrent(const CapturedCredentialIdentity& captured, std::string_view accessToken);

    // ---- Code-attempt and credential bookkeeping.
    std::uint64_t beginAuthOperation();
    void observeCredentialIdentity(std::string_view accessToken, bool unblocking);
    void readmitCredentialAfterVerification(std::uint64_t credentialGeneration);
    void finishOTPVerification(std::uint64_t attemptID, std::uint64_t authGeneration);
    std::uint64_t beginAccountEmailOTPAttempt();
    void resetAccountEmailOTP();
    // Takes the address by value: callers pass the pending attempt's own address, which this clears.
    void failAccountEmailOTPSessionChanged(std::uint64_t attemptID, std::string email);
    std::optional<std::string> confirmedAccountEmail(const AuthSession& session) const;
    std::optional<ScopedCredential> currentScopedCredential() const;
    std::uint64_t accountEmailOTPAttemptID() const { return accountEmailOTPAttemptID_; }
    std::optional<PendingAccountEmailOTP>& pendingAccountEmailOTP() { return pendingAccountEmailOTP_; }
    std::optional<ActiveOTPVerification>& activeOTPVerification() { return activeOTPVerification_; }
    bool accountEmailOTPDefiniteCodeRejection() const { return accountEmailOTPDefiniteCodeRejection_; }
    bool accountEmailOTPDefiniteEmailConflict() const { return accountEmailOTPDefiniteEmailConflict_; }

    // ---- E-mail one-time code: sending, the sign-in step, verification and the account switch.
    // Asks for a code for `email`: linked to the account signed in now, or signing in to its owner. The outcome is
    // published in accountEmailOTPState; never throws.
    concurrency::Task<void> sendAccountEmailOTP(std::string email);
    // Asks for a sign-in code for another existing account while a session is live; verifying it switches to that
    // account, and a failed switch puts the live session back.
    concurrency::Task<void> sendExistingAccountEmailOTP(std::string email, bool allowsNamedAccountSwitch);
    // One step of the sign-in; true when it took effect (a code was sent, or the code signed in).
    concurrency::Task<bool> handleAccountEmailOTPAction(BrowserEmailOTPRequest::Action action,
                                                        bool allowsNamedAccountSwitch, bool unifiedSignIn,
                                                        std::uint64_t expectedAttemptID, bool ignoresAttemptCheck);
    // The sign-in sheet's send: nothing while a code is pending (the sheet resets the flow first to ask again),
    // otherwise the sign-in's e-mail step. Switching to another named account asks for a sign-in code for the account
    // that owns `email` (verifying it replaces the live session); a plain sign-in links the address to an anonymous
    // account and falls back to signing in to its owner on a definite conflict. Never a change of the live account's
    // address: that is `sendAccountEmailOTP`.
    concurrency::Task<void> requestAccountEmailSignInCode(std::string email, bool switchingNamedAccount);
    concurrency::Task<void> verifyAccountEmailOTP(std::string code);
    bool hasPendingOriginalSession() const {
        return pendingAccountEmailOTP_ && pendingAccountEmailOTP_->originalSession;
    }
    // Verifying the pending code replaces the session that was live when it was sent.
    bool pendingEmailOTPReplacesSession() const { return hasPendingOriginalSession(); }
    void publishTerminalSignInState(const SupabaseAuthState& newState, std::uint64_t generation);
    bool storeSignedInSession(const AuthSession& session, std::uint64_t generation);
    concurrency::Task<void> reconcileVerificationPostimage(std::optional<AuthSession> preVerificationSession);
    concurrency::Task<AuthSession> verifyEmailOTPWithBackend(std::string email, std::string code,
                                                             AccountEmailOTPMode mode);
    concurrency::Task<void> restoreLiveSessionAfterFailedSwitch(AuthSession originalSession, std::uint64_t attemptID,
                                                                std::uint64_t generation,
                                                                std::uint64_t credentialGeneration,
                                                                std::uint64_t retirementGeneration,
                                                                std::optional<AuthSession> preVerificationSession);
    bool emailChangeRequiresInjectedTransport() const { return emailChangeRequiresInjectedTransport_; }
    const std::string& supportEmail() const { return supportEmail_; }

    // ---- Session lookup, counted and journaled inside a feature flow.
    concurrency::Task<AuthSession> resolveSessionWithJournal();
    // resolveSessionWithJournal with the client's answers about the stored session (none, unreadable, refresh held
    // back) as values, so that a launch without a session raises no exception; other failures are thrown.
    concurrency::Task<std::expected<AuthSession, HostedBackendAuthError>> resolveSessionWithJournalResult();

    // ---- Bearer resolution and adoption.
    // The access token to send to the backend now, or none (the reason is logged). Never throws.
    concurrency::Task<std::optional<std::string>> resolveSession();
    bool adoptSession(const AuthSession& session, bool clearingRetirement);
    bool isUsableAutomaticAnonymousSession(const AuthSession& session);
    bool hasConfirmedEmailAccount() const;
    // What every backend client calls for its bearer; it keeps the service only weakly.
    std::shared_ptr<BackendBearerResolving> makeBearerResolver();

    // ---- Before a recording, and for endpoint routing.
    // Refreshes the session ahead of a recording when it is about to expire: only with a valid configuration, an
    // authenticated session that is not retired, no e-mail code being verified, and the live session belonging to the
    // published user and expiring within 30 s; otherwise it does nothing. Never throws.
    concurrency::Task<void> prepareForRecordingSession();
    // The credential generation with the live session's token when a session of the published user is active, not
    // retired and not expired; without a token otherwise.
    RoutingAuthorizationSnapshot routingAuthorizationSnapshot() const;

    // ---- Automatic anonymous bootstrap.
    void startAnonymousBootstrapIfNeeded();
    concurrency::Task<void> restoreOrCreateAnonymousSession(std::uint64_t generation);
    concurrency::Task<void> raceAnonymousBootstrap(std::uint64_t generation);
    void publishAnonymousBootstrapFailure(std::string_view message, std::uint64_t generation, bool force);
    bool anonymousBootstrapInFlight() const { return anonymousBootstrapInFlight_; }
    int anonymousBootstrapAttemptCount() const { return anonymousBootstrapAttemptCount_; }
    const concurrency::TaskHandle<void>& anonymousBootstrapTask() const { return anonymousBootstrapTask_; }
    const AutomaticAnonymousBootstrapMilestones& anonymousBootstrapMilestones() const {
        return anonymousBootstrapMilestones_;
    }

    // ---- Automatic reset, recovery and foreground refresh.
    void resetAutomaticAnonymousSession(const std::optional<AuthSession>& session, std::string_view source,
                                        bool removeStored);
    concurrency::Task<void> recoverAutomaticAnonymousSession(std::string source);
    concurrency::Task<void> startAutoRefreshIfAllowed();
    concurrency::Task<void> refreshAfterForeground(std::uint64_t generation);
    const std::set<platform::Uuid>& automaticAnonymousRejectedUserIDs() const {
        return automaticAnonymousRejectedUserIDs_;
    }
    int consecutiveAutomaticAnonymousIdentitylessResets() const {
        return consecutiveAutomaticAnonymousIdentitylessResets_;
    }

    // ---- Sign-out and auth events.
    concurrency::TaskHandle<void> signOut();
    void handleAuthEvent(AuthChangeEvent event, const std::optional<AuthSession>& session);
    void startRefreshGuard();
    // The application became active or the machine woke.
    void handleShouldRefresh();
    void startAuthStateObservation();
    void installRefreshObservers();
    concurrency::Task<void> restoreAcceptanceSession(bool allowed);

    // ---- Retirement.
    void retireSession(const std::optional<platform::Uuid>& additionalUserID = std::nullopt);
    bool isSessionRejected(const AuthSession& session) const;
    void quarantineRetiredSessionEvent(const AuthSession& session, std::string_view source);
    bool cleanUpRetiredSession();
    void clearActiveSession(bool unblockObservation);

    // ---- Housekeeping.
    void recordSupportAuthEvent(std::string_view action, const std::optional<std::string_view>& reason = std::nullopt);
    // Publishes the user id of the active session and journals the change of identity. Set the anonymous flag first.
    void publishActiveSessionUserID(const std::optional<platform::Uuid>& userID);
    void stopAutoRefresh();
    // Makes `session` the live session: its flags, its snapshot and its published user id, in the order observers
    // rely on (the anonymous flag before the user id). Deciding whether a session may be adopted is the caller's.
    void installActiveSession(const AuthSession& session);

private:
    void start(std::optional<bool> anonymousAuthBootstrapEnabled, std::optional<bool> acceptanceRestoreAllowed);
    void storeRetiredFlag(bool retired);
    void buildOwnClient(platform::KeychainItems& keychain, std::shared_ptr<platform::HttpSession> httpSession,
                        const AppChannelNamespace::Contract& contract);
    void failAutomaticAnonymousResetTerminally(std::string_view line, std::string_view source);
    concurrency::Task<std::optional<std::string>> resolveAfterLookupFailure(std::exception_ptr failure);
    concurrency::Task<std::optional<std::string>> resolveLookedUpSession(AuthSession session, std::uint64_t generation);
    concurrency::Task<void> createAnonymousSession(std::uint64_t generation);
    concurrency::Task<AuthSession> signInAnonymouslyThroughClient();
    concurrency::Task<void> startClientAutoRefresh();
    std::optional<std::string> usableSnapshotToken();
    bool countMilestone(AutomaticAnonymousBootstrapMilestones::Counter counter);
    void handleSessionEvent(AuthChangeEvent event, const AuthSession& session);
    void handleSignedOutEvent();
    void handleUserDeletedEvent(const std::optional<AuthSession>& session);
    std::string expectedTokenIssuer() const;
    concurrency::Task<std::expected<AuthSession, HostedBackendAuthError>> obtainSession();
    bool verifyStoredSession(const AuthSession& session);
    bool removeRetiredSession();
    enum class SignedInStoreOutcome { stored, stale, storageVerificationFailed, adoptionRefused };
    SignedInStoreOutcome storeSignedInSessionReporting(const AuthSession& session, std::uint64_t generation);
    bool passesEmailCodeSendGates(std::string_view blockedLine);
    void blockExistingAccountSend();
    bool existingAccountGateHolds(bool allowsNamedAccountSwitch) const;
    concurrency::Task<void> requestEmailOTP(std::string email, bool shouldCreateUser);
    concurrency::Task<AuthUser> requestEmailUpdate(std::string email);
    concurrency::Task<AccountEmailChangeTransport::Result>
    verifyEmailChange(std::string confirmationEmail, std::string code, platform::Uuid userID, std::string targetEmail);
    concurrency::Task<void> putEmailChangeSession(AuthSession session);
    concurrency::Task<void> failVerification(std::exception_ptr failure, PendingAccountEmailOTP attempt,
                                             ActiveOTPVerification verification);
    concurrency::Task<void> endStaleVerification(const PendingAccountEmailOTP& attempt,
                                                 const ActiveOTPVerification& verification);
    bool isVerificationCurrent(const PendingAccountEmailOTP& attempt, std::uint64_t generation) const;
    void assertOnMain() const;

    concurrency::MainExecutor& main_;
    const concurrency::Clocks& clocks_;
    concurrency::ServiceScope& scope_;
    platform::Crypto& crypto_;
    platform::Logger logger_;
    std::shared_ptr<platform::PreferencesSuite> channelDefaults_;
    std::shared_ptr<SupportDiagnosticJournal> supportJournal_;
    std::shared_ptr<SupportDiagnosticJournal> routeDiagnosticJournal_;
    TavrinIdleActivityCounters& counters_;
    // The storage under a client the service built itself; none when the client was handed in.
    std::shared_ptr<SessionStorageChain> ownSessionStorage_;
    std::shared_ptr<HostedBackendAuthClient> client_;
    SupabaseAuthOperations operations_;
    SupabaseAuthRetirementStorage retirementStorage_;
    std::optional<std::string> bundleIdentifier_;
    std::string hostedBackendURL_;
    std::string hostedBackendAnonKey_;
    std::string defaultHostedBackendURL_;
    std::string websiteURL_;
    std::string supportEmail_;
    bool emailChangeRequiresInjectedTransport_ = false;
    std::shared_ptr<platform::HttpSession> emailChangeHttpSession_;
    bool isNotAcceptanceBuild_ = true;
    bool defaultAcceptanceRestoreAllowed_ = false;
    std::optional<bool> infoBootstrapSwitch_; // the baked "anonymous bootstrap enabled" value, when it is a Bool
    ClientAuthMode clientAuthMode_ = ClientAuthMode::invalid;
    platform::Application* application_ = nullptr;
    platform::Workspace* workspace_ = nullptr;
    std::vector<concurrency::Subscription> refreshObservers_;
    // Kept for a sign-in through the browser's authentication sheet; no flow starts one yet, so the redirect slot
    // stays empty.
    std::optional<AuthPresentationContextProvider> presentationProvider_;
    std::shared_ptr<LoopbackOAuthRedirectServer> activeLoopbackServer_;

    concurrency::Published<SupabaseAuthState> state_;
    concurrency::Published<AccountEmailOTPState> accountEmailOTPState_;
    concurrency::Published<std::optional<platform::Uuid>> activeSessionUserID_;
    bool accountEmailOTPDefiniteCodeRejection_ = false;
    bool accountEmailOTPDefiniteEmailConflict_ = false;

    bool runtimeConfigurationIsValid_ = false;
    AppAuthenticationExperience authenticationExperience_ = AppAuthenticationExperience::automaticAnonymous;
    bool automaticAnonymousBootstrapAllowed_ = false;
    bool backgroundRefreshAllowed_ = true;
    std::chrono::nanoseconds anonymousBootstrapTimeout_;
    bool isAcceptanceRestoreOnly_ = false;
    bool acceptanceSessionIsUsable_ = true;

    concurrency::TaskHandle<void> autoRefreshStopTask_;
    concurrency::TaskHandle<void> refreshGuardTask_;
    concurrency::TaskHandle<void> anonymousBootstrapTask_;
    concurrency::TaskHandle<void> authStateTask_;
    concurrency::TaskHandle<void> signOutTask_;
    concurrency::TaskHandle<void> signInTask_; // no flow starts one yet; a deleted user cancels it
    bool anonymousBootstrapInFlight_ = false;
    int anonymousBootstrapAttemptCount_ = 0;
    AutomaticAnonymousBootstrapMilestones anonymousBootstrapMilestones_;
    std::optional<std::uint64_t> anonymousBootstrapTerminalStateGeneration_;
    std::set<platform::Uuid> automaticAnonymousRejectedUserIDs_;
    int consecutiveAutomaticAnonymousIdentitylessResets_ = 0;

    std::optional<PendingAccountEmailOTP> pendingAccountEmailOTP_;
    std::uint64_t accountEmailOTPAttemptID_ = 0;
    std::optional<ActiveOTPVerification> activeOTPVerification_;

    bool hasAuthenticatedSession_ = false;
    bool hasAnonymousSession_ = false;
    std::optional<AuthSession> activeSessionSnapshot_;
    bool sessionIsRetired_ = false;
    std::uint64_t sessionRetirementGeneration_ = 0;
    std::set<platform::Uuid> retiredSessionUserIDs_;

    AuthOperationGenerationFence authOperationGeneration_;
    AuthCredentialGenerationFence authCredentialGeneration_;
};

} // namespace orvane
