#include "platform/linux/UnavailableDesktopServices.h"

namespace orvane::platform::linux_host {
namespace {

constexpr const char* kLoginItemsUnavailable = "Автозапуск при входе в систему здесь недоступен.";

} // namespace

void UnavailableNowPlaying::fetchNowPlaying(Completion completion) {
    main_.post([completion = std::move(completion)] { completion(std::nullopt); });
}

std::expected<void, LoginItemError> UnavailableLoginItems::registerItem() {
    return std::unexpected(LoginItemError(kNotAvailableCode, kLoginItemsUnavailable));
}

std::expected<void, LoginItemError> UnavailableLoginItems::unregisterItem() {
    return std::unexpected(LoginItemError(kNotAvailableCode, kLoginItemsUnavailable));
}

std::expected<concurrency::Subscription, CrashPayloadsError> UnavailableCrashPayloads::subscribe(Handler) {
    return std::unexpected(CrashPayloadsError("crash diagnostics are not available"));
}

} // namespace orvane::platform::linux_host
