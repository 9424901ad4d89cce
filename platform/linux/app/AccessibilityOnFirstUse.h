#pragma once

#include "platform/Accessibility.h"

#include <functional>
#include <memory>
#include <mutex>

namespace orvane::platform::linux_host {

// The accessibility port, chosen when something first uses it rather than when the process starts: a launch that
// ends at once (the release launch probe, a second copy handing over to the first) never connects to the
// accessibility bus. The choice is made once, from whichever thread comes first; every call then goes to the port
// chosen, and element handles are that port's.
class AccessibilityOnFirstUse final : public Accessibility {
public:
    using Chooser = std::function<std::unique_ptr<Accessibility>()>;

    explicit AccessibilityOnFirstUse(Chooser choose) : choose_(std::move(choose)) {}

    AXElement systemWideElement() override { return chosen().systemWideElement(); }
    AXElement applicationElement(std::int32_t pid) override { return chosen().applicationElement(pid); }
    [[nodiscard]] AXResult<AXValue> copyAttributeValue(const AXElement& element, std::string_view attribute) override {
        return chosen().copyAttributeValue(element, attribute);
    }
    [[nodiscard]] AXResult<AXValue> copyParameterizedAttributeValue(const AXElement& element,
                                                                    std::string_view attribute,
                                                                    const AXValue& parameter) override {
        return chosen().copyParameterizedAttributeValue(element, attribute, parameter);
    }
    [[nodiscard]] AXResult<std::vector<std::string>> copyAttributeNames(const AXElement& element) override {
        return chosen().copyAttributeNames(element);
    }
    AXError setAttributeValue(const AXElement& element, std::string_view attribute, const AXValue& value) override {
        return chosen().setAttributeValue(element, attribute, value);
    }
    [[nodiscard]] AXResult<bool> isAttributeSettable(const AXElement& element, std::string_view attribute) override {
        return chosen().isAttributeSettable(element, attribute);
    }
    AXError setMessagingTimeout(const AXElement& element, float seconds) override {
        return chosen().setMessagingTimeout(element, seconds);
    }
    [[nodiscard]] AXResult<std::int32_t> pid(const AXElement& element) override { return chosen().pid(element); }
    AXError performAction(const AXElement& element, std::string_view action) override {
        return chosen().performAction(element, action);
    }
    [[nodiscard]] AXResult<std::unique_ptr<AXObserver>> createObserver(std::int32_t pid,
                                                                       ObserverCallback callback) override {
        return chosen().createObserver(pid, std::move(callback));
    }
    bool isProcessTrusted(bool prompt = false) override { return chosen().isProcessTrusted(prompt); }

private:
    Accessibility& chosen() {
        std::call_once(once_, [this] { port_ = choose_(); });
        return *port_;
    }

    Chooser choose_;
    std::once_flag once_;
    std::unique_ptr<Accessibility> port_;
};

} // namespace orvane::platform::linux_host
