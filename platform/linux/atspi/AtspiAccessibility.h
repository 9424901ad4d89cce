#pragma once

#include "concurrency/Executor.h"
#include "platform/Accessibility.h"
#include "platform/Workspace.h"

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace orvane::platform::linux_host {

class AtspiLoop;
class AtspiSession;

// The accessibility port on AT-SPI, the accessibility bus that GTK, Qt, Firefox, Chromium and LibreOffice serve.
// libatspi runs on a thread of its own with its own GLib main context (see AtspiLoop); each call hands its work there
// and waits at most the element's messaging time-out (the system-wide element's, else `Options`'), after which it
// answers cannotComplete, so an application that stops answering costs a caller no more than that. Calls are safe
// from any thread. The focused element comes from AT-SPI's focus events, checked against the element's live state
// and, where the workspace knows the frontmost application, against it. Offsets and lengths are in UTF-16 units, as
// the port's are; values and names in UTF-8. AT-SPI knows no per-process permission: the process is trusted while
// the accessibility bus answers.
//
// libatspi holds one connection per process, and its registrations for events (which tell applications whom to send
// them to) belong to that connection: so one port runs at a time, and a port started later in the same process
// reuses the connection of the first, with the same bus. A port on another accessibility bus (a desktop started
// later) would never hear an application's events, so it is refused.
class AtspiAccessibility final : public Accessibility {
public:
    struct Options {
        // The messaging time-out of calls whose element sets none, until the system-wide element sets another.
        float defaultMessagingTimeout = 6.0f;
        // How long the accessibility bus may take to answer when the port starts (and, up to half a second, when
        // trust is asked).
        std::chrono::milliseconds busTimeout{2000};
        // Whether another client holds the keyboard (a password prompt's grab): then an application's remembered
        // focus does not stand in for the focus its window lost, since what is typed goes to the grabbing client.
        // None: never.
        std::function<bool()> keyboardGrabbedElsewhere = {};
    };

    // Starts the port when an accessibility bus answers; the reason otherwise (the caller then uses no accessibility
    // at all). `workspace`, when given, names the frontmost application.
    [[nodiscard]] static std::expected<std::unique_ptr<AtspiAccessibility>, std::string>
    start(concurrency::Executor& main, const Workspace* workspace, Options options);
    ~AtspiAccessibility() override;
    AtspiAccessibility(const AtspiAccessibility&) = delete;
    AtspiAccessibility& operator=(const AtspiAccessibility&) = delete;

    AXElement systemWideElement() override;
    AXElement applicationElement(std::int32_t pid) override;
    [[nodiscard]] AXResult<AXValue> copyAttributeValue(const AXElement& element, std::string_view attribute) override;
    [[nodiscard]] AXResult<AXValue> copyParameterizedAttributeValue(const AXElement& element,
                                                                    std::string_view attribute,
                                                                    const AXValue& parameter) override;
    [[nodiscard]] AXResult<std::vector<std::string>> copyAttributeNames(const AXElement& element) override;
    AXError setAttributeValue(const AXElement& element, std::string_view attribute, const AXValue& value) override;
    [[nodiscard]] AXResult<bool> isAttributeSettable(const AXElement& element, std::string_view attribute) override;
    AXError setMessagingTimeout(const AXElement& element, float seconds) override;
    [[nodiscard]] AXResult<std::int32_t> pid(const AXElement& element) override;
    AXError performAction(const AXElement& element, std::string_view action) override;
    [[nodiscard]] AXResult<std::unique_ptr<AXObserver>> createObserver(std::int32_t pid,
                                                                       ObserverCallback callback) override;
    bool isProcessTrusted(bool prompt = false) override;

    // How many elements the port holds references for (handles alive anywhere); for tests of handle lifetimes.
    std::size_t heldElementCount();

private:
    class Observer;

    AtspiAccessibility(concurrency::Executor& main, const Workspace* workspace, Options options);
    bool isMine(const AXElement& element) const;
    float timeoutOf(const AXElement& element) const;
    std::optional<std::int32_t> frontmostPid() const;
    template <class R, class Work>
    std::optional<R> onLoop(float timeoutSeconds, Work work);
    template <class R, class Work>
    R onElement(const AXElement& element, R timedOut, Work work);

    concurrency::Executor& main_;
    const Workspace* workspace_;
    const Options options_;
    std::atomic<float> globalTimeout_;
    std::unique_ptr<AtspiLoop> loop_;
    std::unique_ptr<AtspiSession> session_;
    bool ownsLibrary_ = false;
};

} // namespace orvane::platform::linux_host
