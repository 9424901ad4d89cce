#include "platform/linux/UnavailableDesktopServices.h"

#include <sys/stat.h>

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

std::unique_ptr<AudioPlayer> UnavailableAudioPlayerFactory::makePlayer(int descriptor) {
    struct ::stat status {};
    if (descriptor < 0 || ::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
        throw AudioPlayerError(AudioPlayerErrorCode::unreadableFile, "not an open regular file");
    throw AudioPlayerError(AudioPlayerErrorCode::unavailable, "audio playback is not available");
}

} // namespace orvane::platform::linux_host
