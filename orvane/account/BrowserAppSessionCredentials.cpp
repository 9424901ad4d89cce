/*
 * Gives the app-session bridge its credentials from the auth service it watches. Each call checks
 * that a named, unretired account is signed in, resolves its bearer, and checks the account again.
 * It returns the bearer with the account id only when the same account is still signed in; a
 * vanished service or an empty token gives none.
 */
#include "orvane/account/BrowserAppSessionCredentials.h"

#include "orvane/account/SupabaseAuthService.h"

namespace orvane {
namespace {

// All four conditions must hold: an authenticated session that is not retired, is not anonymous,
// and whose phase is signedIn.
std::optional<platform::Uuid> signedInAccount(SupabaseAuthService& service) {
    if (!service.hasAuthenticatedSession() || service.sessionIsRetired() || service.hasAnonymousSession() ||
        service.state()->phase != SupabaseAuthState::Phase::signedIn) {
        return std::nullopt;
    }
    return service.activeSessionUserID().get();
}

concurrency::Task<std::optional<BrowserAppSessionBridge::Credentials>>
resolveAppSessionCredentials(std::weak_ptr<SupabaseAuthService> weak) {
    std::optional<platform::Uuid> before;
    // The service is locked afresh at each step, so it may be gone by any of them, and that yields
    // none.
    if (const std::shared_ptr<SupabaseAuthService> service = weak.lock()) {
        before = signedInAccount(*service);
    }
    if (!before) {
        co_return std::nullopt;
    }
    std::optional<std::string> token;
    if (const std::shared_ptr<SupabaseAuthService> service = weak.lock()) {
        token = co_await service->resolveSession();
    }
    const std::shared_ptr<SupabaseAuthService> service = weak.lock();
    // The account is read again after the bearer resolves, so a sign-out or switch during that
    // wait gives none.
    if (!token || token->empty() || !service || signedInAccount(*service) != before) {
        co_return std::nullopt;
    }
    co_return BrowserAppSessionBridge::Credentials{std::move(*token), *before};
}

} // namespace

BrowserAppSessionBridge::CredentialsProvider browserAppSessionCredentials(std::weak_ptr<SupabaseAuthService> service) {
    // The provider captures only the weak pointer, so holding the provider does not keep the auth
    // service alive.
    return [service = std::move(service)] { return resolveAppSessionCredentials(service); };
}

} // namespace orvane
