/*
 * Answers the history list's account questions from an account service held weakly. Each call
 * locks the service first; when it is gone, the answer is that of a signed-out state: generation
 * 0, no capture, not current. Capture and check both resolve a fresh session token before asking
 * the service about the identity.
 */
#include "orvane/shell/windows/AccountHistoryGate.h"

#include "orvane/account/SupabaseAuthService.h"

namespace orvane {

std::uint64_t AccountHistoryGate::currentCredentialGeneration() const {
    const auto account = account_.lock();
    return account ? account->authCredentialGeneration().current() : 0;
}

concurrency::Task<std::optional<HistoryAccountCapture>> AccountHistoryGate::captureAccount(std::uint64_t generation) {
    const auto account = account_.lock();
    if (!account) {
        co_return std::nullopt;
    }
    const auto token = co_await account->resolveSession();
    if (!token) {
        co_return std::nullopt;
    }
    // The generation passed here is the one the caller read earlier. The service gives none when
    // that generation is no longer current, so an identity change during the session await yields
    // no capture.
    const auto captured = account->captureCredentialIdentity(*token, generation);
    if (!captured) {
        co_return std::nullopt;
    }
    // The principal kind is stored as an int in the capture; isCaptureCurrent casts it back to
    // FeedbackPrincipal::Kind.
    co_return HistoryAccountCapture{.principalIdentifier = captured->principal.identifier,
                                    .credentialFingerprint = captured->credentialFingerprint,
                                    .credentialGeneration = captured->credentialGeneration,
                                    .principalKind = static_cast<int>(captured->principal.kind)};
}

concurrency::Task<bool> AccountHistoryGate::isCaptureCurrent(HistoryAccountCapture capture) {
    const auto account = account_.lock();
    if (!account) {
        co_return false;
    }
    const auto token = co_await account->resolveSession();
    if (!token) {
        co_return false;
    }
    // The identity is rebuilt field by field from the flat capture, reversing the conversion in
    // captureAccount. The service then judges it against the freshly resolved token.
    const CapturedCredentialIdentity captured{
        .principal = {.kind = static_cast<FeedbackPrincipal::Kind>(capture.principalKind),
                      .identifier = capture.principalIdentifier},
        .credentialFingerprint = capture.credentialFingerprint,
        .credentialGeneration = capture.credentialGeneration};
    co_return account->isCredentialIdentityCurrent(captured, *token);
}

} // namespace orvane
