#pragma once

#include "concurrency/Published.h"
#include "concurrency/Spawn.h"
#include "concurrency/Task.h"
#include "orvane/account/AccountEmailOTPState.h"
#include "orvane/account/AccountEmailRules.h"
#include "orvane/account/AuthGenerationFences.h"
#include "orvane/account/AuthSession.h"
#include "orvane/account/SupabaseAuthRetirementStorage.h"
#include "orvane/foundation/BakedClientConfig.h"
#include "platform/Log.h"
#include "shared/AppChannel.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace orvane {
namespace concurrency {
class Clocks;
class MainExecutor;
} // namespace concurrency
namespace platform {
class Crypto;
class PreferencesSuite;
class Process;
} // namespace platform
class HostedBackendAuthClient;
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
    std::function<concurrency::Task<void>()> startAutoRefresh;
    std::function<bool()> removeRetiredSession;
    std::function<bool(const AuthSession&)> verifyStoredSession;
    std::function<void()> stopAutoRefresh;
};

struct SupabaseAuthServiceOptions {
    std::optional<AppAuthenticationExperience> authenticationExperience; // none: the build's
    std::optional<BakedClientConfig::ClientAuthMode> clientAuthMode;     // none: the build's
    std::optional<bool> runtimeConfigurationAllowed;                     // false forces an invalid configuration
    bool backgroundRefreshAllowed = true;
    std::chrono::nanoseconds anonymousBootstrapTimeout = std::chrono::seconds(5);
};

// What the service is built from. `supportJournal` is the process's support journal; `routeDiagnosticJournal` takes
// the feature-flow events of session lookups (usually the same journal).
struct SupabaseAuthServiceDependencies {
    concurrency::MainExecutor& main;
    const concurrency::Clocks& clocks;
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

    SupabaseAuthService(SupabaseAuthServiceDependencies dependencies, SupabaseAuthOperations operations,
                        SupabaseAuthServiceOptions options);
    ~SupabaseAuthService();
    SupabaseAuthService(const SupabaseAuthService&) = delete;
    SupabaseAuthService& operator=(const SupabaseAuthService&) = delete;

    // ---- Published model.
    concurrency::Published<SupabaseAuthState>& state() { return state_; }
    concurrency::Published<AccountEmailOTPState>& accountEmailOTPState() { return accountEmailOTPState_; }
    concurrency::Published<std::optional<platform::Uuid>>& activeSessionUserID() { return activeSessionUserID_; }

    // ---- Configuration, fixed after construction.
    bool runtimeConfigurationIsValid() const { return runtimeConfigurationIsValid_; }
    AppAuthenticationExperience authenticationExperience() const { return authenticationExperience_; }
    bool automaticAnonymousBootstrapAllowed() const { return automaticAnonymousBootstrapAllowed_; }
    bool isAcceptanceRestoreOnly() const { return isAcceptanceRestoreOnly_; }

    // ---- Session state.
    bool hasAuthenticatedSession() const { return hasAuthenticatedSession_; }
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
    void failAccountEmailOTPSessionChanged(std::uint64_t attemptID, const std::string& email);
    std::optional<std::string> confirmedAccountEmail(const AuthSession& session) const;
    std::optional<ScopedCredential> currentScopedCredential() const;
    std::uint64_t accountEmailOTPAttemptID() const { return accountEmailOTPAttemptID_; }
    std::optional<PendingAccountEmailOTP>& pendingAccountEmailOTP() { return pendingAccountEmailOTP_; }
    std::optional<ActiveOTPVerification>& activeOTPVerification() { return activeOTPVerification_; }
    bool accountEmailOTPDefiniteCodeRejection() const { return accountEmailOTPDefiniteCodeRejection_; }
    bool accountEmailOTPDefiniteEmailConflict() const { return accountEmailOTPDefiniteEmailConflict_; }

    // ---- Session lookup, counted and journaled inside a feature flow.
    concurrency::Task<AuthSession> resolveSessionWithJournal();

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
    void storeRetiredFlag(bool retired);
    void resetAutomaticAnonymousSession(const std::optional<AuthSession>& session, std::string_view source,
                                        bool removeStored);
    concurrency::Task<AuthSession> obtainSession();
    bool verifyStoredSession(const AuthSession& session);
    bool removeRetiredSession();
    void assertOnMain() const;

    concurrency::MainExecutor& main_;
    const concurrency::Clocks& clocks_;
    platform::Crypto& crypto_;
    platform::Logger logger_;
    std::shared_ptr<platform::PreferencesSuite> channelDefaults_;
    std::shared_ptr<SupportDiagnosticJournal> supportJournal_;
    std::shared_ptr<SupportDiagnosticJournal> routeDiagnosticJournal_;
    TavrinIdleActivityCounters& counters_;
    std::shared_ptr<HostedBackendAuthClient> client_;
    SupabaseAuthOperations operations_;
    SupabaseAuthRetirementStorage retirementStorage_;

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
    bool anonymousBootstrapInFlight_ = false;
    int anonymousBootstrapAttemptCount_ = 0;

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
