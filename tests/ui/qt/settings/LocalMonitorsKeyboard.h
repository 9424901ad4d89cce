#pragma once

// Local monitors from the Qt host, as the application's keyboard port gives them; nothing else: what the capture
// sheet's tests hand the sheet so that it reads the keys Qt delivers to its own windows.

#include "platform/KeyboardEvents.h"
#include "platform/linux/DesktopHost.h"

#include <cstdint>
#include <optional>
#include <utility>

namespace orvane::ui::testing {

class LocalMonitorsKeyboard final : public platform::KeyboardEvents {
public:
    explicit LocalMonitorsKeyboard(platform::linux_host::LocalKeyMonitors& local) : local_(local) {}
    [[nodiscard]] platform::KeyPostResult post(const platform::KeyEvent&) override {
        return std::unexpected(platform::KeyPostFailure::unavailable);
    }
    std::optional<concurrency::Subscription> addGlobalMonitor(std::uint64_t, GlobalHandler) override {
        return std::nullopt;
    }
    std::optional<concurrency::Subscription> addLocalMonitor(std::uint64_t mask, LocalHandler handler) override {
        return local_.addLocalMonitor(mask, std::move(handler));
    }
    bool isSecureEventInputEnabled() const override { return false; }
    std::uint64_t currentModifierFlags() const override { return 0; }

private:
    platform::linux_host::LocalKeyMonitors& local_;
};

} // namespace orvane::ui::testing
