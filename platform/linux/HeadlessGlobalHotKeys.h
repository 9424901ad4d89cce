#pragma once

#include "platform/GlobalHotKeys.h"

namespace orvane::platform::linux_host {

// Without a display server there is no keyboard to grab keys from: the handler installs (it will never be called) and
// every registration is refused with a status, so the hotkey monitor reports its registration failure.
class HeadlessGlobalHotKeys final : public GlobalHotKeys {
public:
    [[nodiscard]] std::expected<concurrency::Subscription, std::int32_t> installHandler(Handler) override {
        return concurrency::Subscription();
    }
    [[nodiscard]] std::expected<concurrency::Subscription, std::int32_t> registerHotKey(std::uint32_t, std::uint32_t,
                                                                                        HotKeyId) override {
        return std::unexpected(hot_key_status::eventNotHandled);
    }
};

} // namespace orvane::platform::linux_host
