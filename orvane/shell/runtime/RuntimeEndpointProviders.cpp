/*
 * Builds the endpoints from the injected dependencies, each as a coroutine on the main thread.
 * chooseToken holds the shared rule: it reads the feedback endpoint first and, when signed in,
 * swaps its bearer for a freshly resolved account token. hotkeyDiagnostics and feedbackQueue use
 * chooseToken, while crashReporter, userData and feedbackPrincipal read the dependencies directly.
 */
#include "orvane/shell/runtime/RuntimeEndpointProviders.h"

namespace orvane {

concurrency::Task<std::optional<RuntimeEndpointProviders::Chosen>> RuntimeEndpointProviders::chooseToken() const {
    auto feedback = co_await deps_.feedbackEndpoint();
    if (!feedback)
        co_return std::nullopt;
    // Signed out, the manager's own bearer is used. Signed in, a failed resolution yields nothing
    // rather than falling back to that bearer.
    if (!deps_.isSignedIn())
        co_return Chosen{std::move(feedback->first), std::move(feedback->second)};
    auto token = co_await deps_.resolveSession();
    if (!token)
        co_return std::nullopt;
    co_return Chosen{std::move(feedback->first), std::move(*token)};
}

concurrency::Task<std::optional<HotkeyDiagnosticsController::Endpoint>>
RuntimeEndpointProviders::hotkeyDiagnostics() const {
    auto chosen = co_await chooseToken();
    if (!chosen)
        co_return std::nullopt;
    co_return HotkeyDiagnosticsController::Endpoint{std::move(chosen->url), std::move(chosen->token)};
}

concurrency::Task<std::optional<ClientCrashDiagnosticReporter::Endpoint>>
RuntimeEndpointProviders::crashReporter() const {
    auto feedback = co_await deps_.feedbackEndpoint();
    if (!feedback)
        co_return std::nullopt;
    co_return ClientCrashDiagnosticReporter::Endpoint{std::move(feedback->first), std::move(feedback->second)};
}

concurrency::Task<std::optional<PrincipalEndpoint>> RuntimeEndpointProviders::feedbackQueue() const {
    auto chosen = co_await chooseToken();
    if (!chosen)
        co_return std::nullopt;
    // When signed out, the token is the manager's bearer; if it names no usable subject, the
    // principal is the legacy static one.
    auto principal = deps_.principalOfToken(chosen->token).value_or(legacyStaticPrincipal());
    auto fingerprint = deps_.fingerprintOfToken(chosen->token);
    co_return PrincipalEndpoint{std::move(chosen->url), std::move(chosen->token), std::move(principal),
                                std::move(fingerprint)};
}

concurrency::Task<std::optional<PrincipalEndpoint>> RuntimeEndpointProviders::userData() const {
    auto feedback = co_await deps_.feedbackEndpoint();
    // Unlike chooseToken, there is no signed-out fallback here: user data needs the account's own
    // token and a principal for it.
    if (!feedback || !deps_.isSignedIn())
        co_return std::nullopt;
    auto token = co_await deps_.resolveSession();
    if (!token)
        co_return std::nullopt;
    auto principal = deps_.principalOfToken(*token);
    if (!principal)
        co_return std::nullopt;
    auto fingerprint = deps_.fingerprintOfToken(*token);
    co_return PrincipalEndpoint{std::move(feedback->first), std::move(*token), std::move(*principal),
                                std::move(fingerprint)};
}

concurrency::Task<std::optional<FeedbackPrincipal>> RuntimeEndpointProviders::feedbackPrincipal() const {
    // The session is resolved even when signed out. A token with a usable subject wins either way,
    // and only its absence consults the sign-in state.
    const auto token = co_await deps_.resolveSession();
    if (token) {
        if (auto principal = deps_.principalOfToken(*token))
            co_return principal;
    }
    if (deps_.isSignedIn())
        co_return std::nullopt;
    co_return legacyStaticPrincipal();
}

} // namespace orvane
