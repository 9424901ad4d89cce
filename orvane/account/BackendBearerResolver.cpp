/*
 * Gets the bearer for backend calls by awaiting the token provider and sorting out the outcome. A
 * provider failure other than cancellation becomes refreshFailed. A missing token, or one that
 * fails isValidBackendAccessToken after trimming, becomes unavailable. Each failure is logged
 * once.
 */
#include "orvane/account/BackendBearerResolver.h"

#include "orvane/foundation/BackendAccessToken.h"
#include "orvane/foundation/TextChecks.h"
#include "orvane/records/BackendAuthenticationError.h"

namespace orvane {

BackendBearerResolver::BackendBearerResolver(TokenProvider jwtProvider, const concurrency::Clocks& clocks,
                                             platform::Logger logger)
    : jwtProvider_(std::move(jwtProvider)), clocks_(clocks), logger_(std::move(logger)) {}

concurrency::Task<std::string> BackendBearerResolver::resolve() {
    std::optional<std::string> token;
    bool providerFailed = false;
    try {
        token = co_await jwtProvider_();
    } catch (const concurrency::CancellationError&) {
        throw;
    } catch (...) {
        // The caller needs to know the session could not be refreshed; why is the account service's to log.
        providerFailed = true;
    }
    // The replacement error is thrown after the handler, so whatever the provider threw never
    // reaches the caller.
    if (providerFailed) {
        logger_.error("bearer_unavailable reason=refresh_failed");
        throw BackendAuthenticationError::refreshFailed();
    }
    if (token) {
        // The trimmed text is what gets checked and returned. No issuer is passed, so the token's
        // "iss" is not compared.
        std::string trimmed(trimmedWhitespaceAndNewlines(*token));
        if (isValidBackendAccessToken(trimmed, clocks_.wallNow())) {
            co_return trimmed;
        }
    }
    // Reached both for an empty optional and for a token that fails the check; both report no_jwt.
    logger_.error("bearer_unavailable reason=no_jwt");
    throw BackendAuthenticationError::unavailable();
}

} // namespace orvane
