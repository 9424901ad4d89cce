#pragma once

#include "concurrency/Task.h"
#include "orvane/capture/hotkey/HotkeyDiagnosticsController.h"
#include "orvane/records/FeedbackPrincipal.h"
#include "orvane/shell/runtime/ClientCrashDiagnosticReporter.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace orvane {

// A backend endpoint for a request made on an account's behalf: the URL, the bearer, whose account it is and a
// fingerprint of the bearer.
struct PrincipalEndpoint {
    std::string url;
    std::string token;
    FeedbackPrincipal principal;
    std::string credentialFingerprint;

    friend bool operator==(const PrincipalEndpoint&, const PrincipalEndpoint&) = default;
};

inline constexpr const char* kLegacyStaticPrincipalIdentifier = "legacy-static";

// The endpoints the runtime hands to the services that send to the backend on their own: hotkey diagnostics, crash
// reports, the feedback queue and user-data deletion. All start from the transcription manager's feedback endpoint
// (its URL on the active backend, with the manager's bearer); they differ in whether a signed-in account's own token
// must be resolved afresh and whose principal it names. Each answers nothing when the manager is gone or has no
// endpoint. Main thread.
class RuntimeEndpointProviders {
public:
    // The manager's feedback URL and bearer; none when the manager is gone or names none.
    using FeedbackEndpointSource =
        std::function<concurrency::Task<std::optional<std::pair<std::string, std::string>>>()>;

    struct Dependencies {
        FeedbackEndpointSource feedbackEndpoint;
        // An authenticated session that is not retired.
        std::function<bool()> isSignedIn;
        // The account service's current access token, refreshing it when needed; none when unusable.
        std::function<concurrency::Task<std::optional<std::string>>()> resolveSession;
        // The account a token was issued for, none for a token without a usable subject.
        std::function<std::optional<FeedbackPrincipal>(const std::string& token)> principalOfToken;
        std::function<std::string(const std::string& token)> fingerprintOfToken;
    };

    explicit RuntimeEndpointProviders(Dependencies dependencies) : deps_(std::move(dependencies)) {}

    // Signed in: the account's freshly resolved token (nothing without one); else the feedback endpoint's.
    concurrency::Task<std::optional<HotkeyDiagnosticsController::Endpoint>> hotkeyDiagnostics() const;
    // The feedback endpoint's URL and token exactly.
    concurrency::Task<std::optional<ClientCrashDiagnosticReporter::Endpoint>> crashReporter() const;
    // The token as for hotkey diagnostics; its principal, else the legacy static one.
    concurrency::Task<std::optional<PrincipalEndpoint>> feedbackQueue() const;
    // Signed in only, with a freshly resolved token whose principal it names.
    concurrency::Task<std::optional<PrincipalEndpoint>> userData() const;
    // Whose feedback is sent now: the principal of the resolved token; without one, nothing when signed in and the
    // legacy static principal when not.
    concurrency::Task<std::optional<FeedbackPrincipal>> feedbackPrincipal() const;

    static FeedbackPrincipal legacyStaticPrincipal() {
        return {FeedbackPrincipal::Kind::legacyStatic, kLegacyStaticPrincipalIdentifier};
    }

private:
    struct Chosen {
        std::string url;
        std::string token;
    };
    // The feedback endpoint with the token the account rule picks; none when either is missing.
    concurrency::Task<std::optional<Chosen>> chooseToken() const;

    Dependencies deps_;
};

} // namespace orvane
