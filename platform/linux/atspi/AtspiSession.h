#pragma once

#include "concurrency/Executor.h"
#include "platform/Accessibility.h"
#include "platform/linux/atspi/AtspiCalls.h"
#include "platform/linux/atspi/AtspiElementTable.h"
#include "platform/linux/atspi/AtspiFocusTracker.h"
#include "platform/linux/atspi/AtspiObserverHub.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace orvane::platform::linux_host {

// What the port knows on the AT-SPI thread: libatspi's connection, the element handles it gave out, the tracked
// focus, the process of each application connection and the observers' subscriptions. Loop thread only.
class AtspiSession {
public:
    // `keyboardGrabbedElsewhere` (may be empty) says whether another client holds the keyboard.
    AtspiSession(std::shared_ptr<const void> owner, AtspiPoster poster, concurrency::Executor& main,
                 std::function<bool()> keyboardGrabbedElsewhere);
    ~AtspiSession();
    AtspiSession(const AtspiSession&) = delete;
    AtspiSession& operator=(const AtspiSession&) = delete;

    // Connects libatspi (the bus was found before) and listens to focus events; the reason when it cannot.
    [[nodiscard]] std::optional<std::string> start(GMainContext* context);
    // Stops listening, drops every reference and hands libatspi's connection back to the default main context.
    void stop();
    // Whether the accessibility bus answers a call in time.
    [[nodiscard]] bool busAnswers(const AtspiBudget& budget);

    AtspiElementTable& elements() { return elements_; }
    const std::shared_ptr<AtspiObserverHub>& observers() const { return observers_; }
    // Listens to text changes while some observer wants value changes, and only then (every application sends them
    // to the bus once anyone listens).
    void refreshValueListener();

    // A handle of `accessible`, with its application's process.
    AXElement handleFor(AtspiAccessible* accessible, const AtspiBudget& budget);
    [[nodiscard]] AXResult<std::int32_t> processOf(AtspiAccessible* accessible, const AtspiBudget& budget);
    // The root element of `accessible`'s application.
    AtspiRef<AtspiAccessible> applicationOf(AtspiAccessible* accessible);
    // The application of `pid` among those registered with AT-SPI; none when it has not registered.
    [[nodiscard]] AXResult<AtspiRef<AtspiAccessible>> applicationOfProcess(std::int32_t pid, const AtspiBudget& budget);

    // The application's focused element: the one its focus events named if it still has the focus, else the focused
    // element of its active window. None when it has none, and none in place of a remembered focus while another
    // client holds the keyboard.
    [[nodiscard]] AXResult<AtspiRef<AtspiAccessible>> focusedElementOf(AtspiAccessible* application,
                                                                       const AtspiBudget& budget);
    // The application the user works in when the workspace cannot say which is frontmost: the one that took the
    // focus last and still has it, else one with an active window. None when no application has either.
    [[nodiscard]] AXResult<AtspiRef<AtspiAccessible>> focusedApplication(const AtspiBudget& budget);

private:
    static void onValueEvent(AtspiEvent* event, void* session);
    // Event callbacks may run inside another call's wait for its answer, so what they need of the bus is done later.
    void notifyLater(AtspiAccessible* element, std::string notification);
    void notifyObservers(AtspiAccessible* element, const std::string& notification);
    [[nodiscard]] AXResult<bool> hasState(AtspiAccessible* element, AtspiStateType state, const AtspiBudget& budget);
    [[nodiscard]] AXResult<AtspiRef<AtspiAccessible>> activeWindowOf(AtspiAccessible* application,
                                                                     const AtspiBudget& budget);

    concurrency::Executor& main_;
    AtspiPoster poster_;
    std::function<bool()> keyboardGrabbedElsewhere_;
    AtspiElementTable elements_;
    AtspiFocusTracker focus_;
    std::shared_ptr<AtspiObserverHub> observers_ = std::make_shared<AtspiObserverHub>();
    std::map<std::string, std::int32_t, std::less<>> processes_;
    AtspiEventListener* valueListener_ = nullptr;
    bool started_ = false;
};

} // namespace orvane::platform::linux_host
