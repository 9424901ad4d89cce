#pragma once

#include "concurrency/Executor.h"
#include "platform/Accessibility.h"
#include "platform/Alerts.h"
#include "platform/KeyboardEvents.h"
#include "platform/Log.h"
#include "platform/Permissions.h"
#include "platform/Screens.h"

#include <functional>

namespace orvane::platform::linux_host {

// The desktop services Linux offers no counterpart for yet. Each reports honestly that it is not available, so the
// callers take their "cannot" paths (manual paste, no monitor, no prompt) rather than believing something happened.

// No synthetic events can be posted and no keyboard can be watched.
class HeadlessKeyboard final : public KeyboardEvents {
public:
    [[nodiscard]] KeyPostResult post(const KeyEvent&) override { return std::unexpected(KeyPostFailure::unavailable); }
    std::optional<concurrency::Subscription> addGlobalMonitor(std::uint64_t, GlobalHandler) override {
        return std::nullopt;
    }
    std::optional<concurrency::Subscription> addLocalMonitor(std::uint64_t, LocalHandler) override {
        return std::nullopt;
    }
    bool isSecureEventInputEnabled() const override { return false; }
    std::uint64_t currentModifierFlags() const override { return 0; }
};

// Linux asks no one for the microphone (the device permissions decide). Accessibility trust is whatever the
// accessibility port says: Linux has no per-process grant, so it is trusted while its accessibility bus answers
// (never with no accessibility at all).
class LinuxPermissions final : public Permissions {
public:
    MicrophoneAuthorization microphoneAuthorization() const override { return MicrophoneAuthorization::authorized; }
    void requestMicrophoneAccess(std::function<void(bool granted)> completion) override;
    bool isAccessibilityTrusted(bool prompt) override { return accessibility_.isProcessTrusted(prompt); }

    LinuxPermissions(concurrency::Executor& main, Accessibility& accessibility)
        : main_(main), accessibility_(accessibility) {}

private:
    concurrency::Executor& main_;
    Accessibility& accessibility_;
};

// Alerts cannot be shown: each is logged and answered as aborted, never as one of its buttons (a confirmation must
// not count as given).
class HeadlessAlerts final : public Alerts {
public:
    explicit HeadlessAlerts(Logger logger) : logger_(std::move(logger)) {}
    int runModal(const AlertRequest& alert) override;

private:
    Logger logger_;
};

// No display is known.
class HeadlessScreens final : public Screens {
public:
    std::vector<Screen> screens() const override { return {}; }
};

// No accessibility interface: every call answers apiDisabled.
class HeadlessAccessibility final : public Accessibility {
public:
    AXElement systemWideElement() override;
    AXElement applicationElement(std::int32_t pid) override;
    [[nodiscard]] AXResult<AXValue> copyAttributeValue(const AXElement&, std::string_view) override;
    [[nodiscard]] AXResult<AXValue> copyParameterizedAttributeValue(const AXElement&, std::string_view,
                                                                    const AXValue&) override;
    [[nodiscard]] AXResult<std::vector<std::string>> copyAttributeNames(const AXElement&) override;
    AXError setAttributeValue(const AXElement&, std::string_view, const AXValue&) override;
    [[nodiscard]] AXResult<bool> isAttributeSettable(const AXElement&, std::string_view) override;
    AXError setMessagingTimeout(const AXElement&, float) override;
    [[nodiscard]] AXResult<std::int32_t> pid(const AXElement& element) override;
    AXError performAction(const AXElement&, std::string_view) override;
    [[nodiscard]] AXResult<std::unique_ptr<AXObserver>> createObserver(std::int32_t, ObserverCallback) override;
    bool isProcessTrusted(bool) override { return false; }
};

} // namespace orvane::platform::linux_host
