// What the transcription manager asks of the account before a recording and for endpoint routing.
#include "orvane/account/SupabaseAuthService.h"

#include "concurrency/Clocks.h"

#include <chrono>

namespace orvane {

namespace {

constexpr std::int64_t kRecordingRefreshWindowSeconds = 30;

std::int64_t routingNowSeconds(const concurrency::Clocks& clocks) {
    return std::chrono::duration_cast<std::chrono::seconds>(clocks.wallNow().time_since_epoch()).count();
}

} // namespace

concurrency::Task<void> SupabaseAuthService::prepareForRecordingSession() {
    assertOnMain();
    if (!runtimeConfigurationIsValid_ || !hasAuthenticatedSession_ || sessionIsRetired_ || activeOTPVerification_)
        co_return;
    const auto& session = activeSessionSnapshot_;
    if (!session || session->user.id != activeSessionUserID_.get())
        co_return;
    if (session->expiresAt - routingNowSeconds(clocks_) > kRecordingRefreshWindowSeconds)
        co_return;
    // The resolution refreshes the session and reports its own failures; the recording goes on either way.
    (void)co_await resolveSession();
}

RoutingAuthorizationSnapshot SupabaseAuthService::routingAuthorizationSnapshot() const {
    RoutingAuthorizationSnapshot snapshot{authCredentialGeneration_.current(), std::nullopt};
    const auto& session = activeSessionSnapshot_;
    if (hasAuthenticatedSession_ && !sessionIsRetired_ && session && session->user.id == activeSessionUserID_.get() &&
        session->expiresAt > routingNowSeconds(clocks_))
        snapshot.token = session->accessToken;
    return snapshot;
}

} // namespace orvane
