#pragma once

#include "platform/linux/atspi/AtspiCalls.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace orvane::platform::linux_host {

// Which element has the keyboard focus, per application, from AT-SPI's focus events: AT-SPI has no query for the
// focused element, only the focused state of each element and the events that announce its changes. An element that
// gains the focus becomes its application's focus (and the latest anywhere), and stays its application's last focus
// until another one gains it. Callers confirm a remembered focus against the element's live state before they trust
// it. Loop thread only.
class AtspiFocusTracker {
public:
    // Called for every element that gains the focus (the observers' focus notifications).
    using FocusGained = std::function<void(AtspiAccessible* element)>;

    explicit AtspiFocusTracker(FocusGained focusGained) : focusGained_(std::move(focusGained)) {}
    ~AtspiFocusTracker();
    AtspiFocusTracker(const AtspiFocusTracker&) = delete;
    AtspiFocusTracker& operator=(const AtspiFocusTracker&) = delete;

    // Starts listening; the reason when libatspi refuses.
    [[nodiscard]] std::optional<std::string> start();
    // Stops listening and forgets every element.
    void stop();

    // The remembered focus of the application on `busName`, and the latest focus of any application.
    AtspiAccessible* focusOf(std::string_view busName) const;
    AtspiAccessible* latest() const;
    // A focus found another way (a search of the application's tree) is remembered as if it had been announced.
    void remember(AtspiAccessible* element);
    // The element no longer has the focus (its live state says so).
    void forget(AtspiAccessible* element);

private:
    static void onFocusEvent(AtspiEvent* event, void* tracker);
    void focusChanged(AtspiAccessible* source, bool gained);

    FocusGained focusGained_;
    AtspiEventListener* listener_ = nullptr;
    std::map<std::string, AtspiRef<AtspiAccessible>, std::less<>> byApplication_;
    std::string latestApplication_;
};

} // namespace orvane::platform::linux_host
