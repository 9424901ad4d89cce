/*
 * The headless ports: the microphone request is answered yes through the main executor, an alert
 * is logged and answered as aborted, and accessibility hands out elements that hold only an owner,
 * a node number and a pid. Apart from pid(), every accessibility query refuses with apiDisabled,
 * whatever element it is given.
 */
#include "platform/linux/HeadlessDesktopPorts.h"

namespace orvane::platform::linux_host {

void LinuxPermissions::requestMicrophoneAccess(std::function<void(bool granted)> completion) {
    // The completion is posted to the main executor rather than called here, and the answer is
    // always granted, matching microphoneAuthorization.
    main_.post([completion = std::move(completion)] { completion(true); });
}

int HeadlessAlerts::runModal(const AlertRequest& alert) {
    // Only the number of buttons is logged, marked public; the alert's text is not written.
    logger_.error("alert_unavailable", {{"buttons", alert.buttons.size(), Privacy::publicValue}});
    return kAlertAborted;
}

AXElement HeadlessAccessibility::systemWideElement() {
    // Node 1 marks the system-wide element, with pid 0; pid() refuses this node.
    return AXElement(std::make_shared<AXElement::Handle>(AXElement::Handle{this, 1, 0, std::nullopt}));
}

AXElement HeadlessAccessibility::applicationElement(std::int32_t pid) {
    // Application nodes are numbered 2 plus the pid, so pid 1234 gives node 1236.
    return AXElement(std::make_shared<AXElement::Handle>(
        AXElement::Handle{this, 2 + static_cast<std::uint32_t>(pid), pid, std::nullopt}));
}

AXResult<AXValue> HeadlessAccessibility::copyAttributeValue(const AXElement&, std::string_view) {
    return std::unexpected(AXError::apiDisabled);
}

AXResult<AXValue> HeadlessAccessibility::copyParameterizedAttributeValue(const AXElement&, std::string_view,
                                                                         const AXValue&) {
    return std::unexpected(AXError::apiDisabled);
}

AXResult<std::vector<std::string>> HeadlessAccessibility::copyAttributeNames(const AXElement&) {
    return std::unexpected(AXError::apiDisabled);
}

AXError HeadlessAccessibility::setAttributeValue(const AXElement&, std::string_view, const AXValue&) {
    return AXError::apiDisabled;
}

AXResult<bool> HeadlessAccessibility::isAttributeSettable(const AXElement&, std::string_view) {
    return std::unexpected(AXError::apiDisabled);
}

AXError HeadlessAccessibility::setMessagingTimeout(const AXElement&, float) {
    return AXError::apiDisabled;
}

AXResult<std::int32_t> HeadlessAccessibility::pid(const AXElement& element) {
    // A pid is returned only for a non-empty element made by this same port that is not the
    // system-wide node 1; it comes straight from the handle.
    if (!element || element.handle()->owner != this || element.node() == 1)
        return std::unexpected(AXError::illegalArgument);
    return element.handle()->pid;
}

AXError HeadlessAccessibility::performAction(const AXElement&, std::string_view) {
    return AXError::apiDisabled;
}

AXResult<std::unique_ptr<AXObserver>> HeadlessAccessibility::createObserver(std::int32_t, ObserverCallback) {
    return std::unexpected(AXError::apiDisabled);
}

} // namespace orvane::platform::linux_host
