#include "platform/linux/atspi/AtspiAccessibility.h"

#include "platform/linux/atspi/AccessibilityBus.h"
#include "platform/linux/atspi/AtspiAttributeReader.h"
#include "platform/linux/atspi/AtspiAttributeWriter.h"
#include "platform/linux/atspi/AtspiLoop.h"
#include "platform/linux/atspi/AtspiSession.h"

#include <cerrno>
#include <signal.h>
#include <type_traits>

namespace orvane::platform::linux_host {

namespace {

using PortClock = AtspiLoop::Clock;

// How long stopping may wait for work already running on the AT-SPI thread.
constexpr auto kPortStopLimit = std::chrono::seconds(10);
// The trust test runs on every delivery; a bus that cannot answer it this fast is not one to rely on.
constexpr auto kPortTrustLimit = std::chrono::milliseconds(500);

// libatspi is one per process (see the class comment); this says whether a port holds it.
std::atomic<bool>& portLibraryInUse() {
    static std::atomic<bool> inUse{false};
    return inUse;
}

// The accessibility bus libatspi connected to, once a port started: it keeps that connection, and its registrations
// with that bus's registry, until the process ends. Only ports that take turns touch it (under portLibraryInUse).
std::string& portLibraryBus() {
    static std::string bus;
    return bus;
}

template <class R>
R portFailure(AXError error) {
    if constexpr (std::is_same_v<R, AXError>)
        return error;
    else
        return R(std::unexpected(error));
}

// A message to an application crosses the accessibility bus's broker and waits for the application's main loop, then
// comes back the same way: on a desktop whose cores are busy that takes tens of milliseconds, where a message between
// two processes on a quiet machine takes one. A caller's shorter time-out is raised to this, or every read of a busy
// desktop fails as though the application had stopped answering; callers bounding a sequence of reads keep their own
// total budget.
constexpr float kShortestMessagingTimeoutSeconds = 0.05f;

float portMessagingTimeout(float seconds) {
    return std::max(seconds, kShortestMessagingTimeoutSeconds);
}

PortClock::time_point portDeadline(float seconds) {
    return PortClock::now() +
           std::chrono::duration_cast<PortClock::duration>(std::chrono::duration<double>(std::max(seconds, 0.0f)));
}

// The object a handle names, kept for the length of one call. An application's element made before the application
// registered with AT-SPI answers as that application once it has.
AXResult<AtspiRef<AtspiAccessible>> portResolve(AtspiSession& session, const AXElement& element,
                                                const AtspiBudget& budget) {
    const auto node = element.node();
    if (AtspiElementTable::isUnknownApplication(node)) {
        auto application = session.applicationOfProcess(element.handle()->pid, budget);
        if (!application)
            return std::unexpected(application.error());
        if (!*application)
            return std::unexpected(AXError::cannotComplete);
        return application;
    }
    auto* found = session.elements().find(node);
    if (!found)
        return std::unexpected(AXError::invalidUIElement);
    return atspiRetain(found);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// Observers

class AtspiAccessibility::Observer final : public AXObserver {
public:
    // An observer may outlive its port: it keeps what it needs and only compares the handles' owner (whose
    // address no later port reuses while the handles subscribed here live).
    Observer(const void* port, std::shared_ptr<AtspiObserverHub> hub,
             std::shared_ptr<AtspiObserverHub::Observer> observer, AtspiPoster poster, AtspiSession* session)
        : port_(port), hub_(std::move(hub)), observer_(std::move(observer)), poster_(std::move(poster)),
          session_(session) {}
    ~Observer() override {
        hub_->remove(observer_);
        refreshListener();
    }

    AXError addNotification(const AXElement& element, const std::string& notification) override {
        if (!isPorts(element) || element.node() == AtspiElementTable::kSystemWideNode ||
            element.handle()->pid != observer_->pid)
            return AXError::invalidUIElement;
        const auto added = hub_->subscribe(observer_, element, notification);
        if (added == AXError::success)
            refreshListener();
        return added;
    }

    AXError removeNotification(const AXElement& element, const std::string& notification) override {
        if (!isPorts(element))
            return AXError::invalidUIElement;
        const auto removed = hub_->unsubscribe(observer_, element, notification);
        if (removed == AXError::success)
            refreshListener();
        return removed;
    }

private:
    bool isPorts(const AXElement& element) const { return element && element.handle()->owner == port_; }
    // The session lives while its loop can run posted work; after the port stops, the post is dropped.
    void refreshListener() {
        poster_.post([session = session_] { session->refreshValueListener(); });
    }

    const void* port_;
    std::shared_ptr<AtspiObserverHub> hub_;
    std::shared_ptr<AtspiObserverHub::Observer> observer_;
    AtspiPoster poster_;
    AtspiSession* session_;
};

// ---------------------------------------------------------------------------------------------------------------
// Starting and stopping

AtspiAccessibility::AtspiAccessibility(concurrency::Executor& main, const Workspace* workspace, Options options)
    : main_(main), workspace_(workspace), options_(options), globalTimeout_(options.defaultMessagingTimeout),
      loop_(std::make_unique<AtspiLoop>()),
      session_(std::make_unique<AtspiSession>(std::make_shared<char>(), loop_->poster(), main,
                                              options_.keyboardGrabbedElsewhere)) {}

std::expected<std::unique_ptr<AtspiAccessibility>, std::string>
AtspiAccessibility::start(concurrency::Executor& main, const Workspace* workspace, Options options) {
    auto bus = findAnsweringAccessibilityBus(options.busTimeout);
    if (!bus)
        return std::unexpected(bus.error());
    if (portLibraryInUse().exchange(true))
        return std::unexpected("another AT-SPI accessibility port runs in this process");
    std::unique_ptr<AtspiAccessibility> port(new AtspiAccessibility(main, workspace, options));
    port->ownsLibrary_ = true;
    // libatspi cannot follow the desktop to another bus: a port there would hear no application's events.
    if (!portLibraryBus().empty() && portLibraryBus() != *bus)
        return std::unexpected("libatspi stays connected to the accessibility bus this process found first (" +
                               portLibraryBus() + "), not " + *bus);
    auto* session = port->session_.get();
    auto* context = port->loop_->context();
    auto refused = port->loop_->call<std::optional<std::string>>(
        [session, context](PortClock::time_point) { return session->start(context); },
        PortClock::now() + options.busTimeout);
    if (!refused)
        return std::unexpected("libatspi did not connect in time");
    if (*refused)
        return std::unexpected(**refused);
    portLibraryBus() = *bus;
    return port;
}

AtspiAccessibility::~AtspiAccessibility() {
    auto* session = session_.get();
    static_cast<void>(loop_->call<bool>(
        [session](PortClock::time_point) {
            session->stop();
            return true;
        },
        PortClock::now() + kPortStopLimit));
    loop_.reset();
    // Observers may outlive the port; what the stopped loop already posted must not reach them.
    session_->observers()->silenceAll();
    session_.reset();
    if (ownsLibrary_)
        portLibraryInUse().store(false);
}

// ---------------------------------------------------------------------------------------------------------------
// Calls

bool AtspiAccessibility::isMine(const AXElement& element) const {
    return element && element.handle()->owner == session_->elements().owner();
}

float AtspiAccessibility::timeoutOf(const AXElement& element) const {
    const auto& own = element.handle()->messagingTimeout;
    if (own && *own > 0)
        return *own;
    return globalTimeout_.load();
}

std::optional<std::int32_t> AtspiAccessibility::frontmostPid() const {
    if (!workspace_)
        return std::nullopt;
    auto front = workspace_->frontmostApplication();
    if (!front)
        return std::nullopt;
    return front->pid;
}

template <class R, class Work>
std::optional<R> AtspiAccessibility::onLoop(float timeoutSeconds, Work work) {
    auto* session = session_.get();
    return loop_->call<R>(
        [session, work = std::move(work)](PortClock::time_point deadline) mutable {
            const AtspiBudget budget(deadline);
            return work(*session, budget);
        },
        portDeadline(timeoutSeconds));
}

// Runs `work(session, budget, object)` on the element's object; answers `timedOut` when the element's time-out
// passed first.
template <class R, class Work>
R AtspiAccessibility::onElement(const AXElement& element, R timedOut, Work work) {
    auto answer =
        onLoop<R>(timeoutOf(element),
                  [element, work = std::move(work)](AtspiSession& session, const AtspiBudget& budget) mutable -> R {
                      auto target = portResolve(session, element, budget);
                      if (!target)
                          return portFailure<R>(target.error());
                      return work(session, budget, target->get());
                  });
    return answer ? std::move(*answer) : std::move(timedOut);
}

AXElement AtspiAccessibility::systemWideElement() {
    return session_->elements().systemWideHandle();
}

AXElement AtspiAccessibility::applicationElement(std::int32_t pid) {
    auto found = onLoop<AXElement>(globalTimeout_.load(), [pid](AtspiSession& session, const AtspiBudget& budget) {
        auto application = session.applicationOfProcess(pid, budget);
        if (!application || !*application)
            return AXElement();
        return session.elements().handleFor(application->get(), pid);
    });
    if (found && *found)
        return std::move(*found);
    // Made all the same, as the port promises: it answers once the application registers.
    return session_->elements().unknownApplicationHandle(pid);
}

AXResult<AXValue> AtspiAccessibility::copyAttributeValue(const AXElement& element, std::string_view attribute) {
    if (!isMine(element))
        return std::unexpected(AXError::illegalArgument);
    const AXResult<AXValue> timedOut = std::unexpected(AXError::cannotComplete);
    if (element.node() == AtspiElementTable::kSystemWideNode) {
        auto answer = onLoop<AXResult<AXValue>>(
            timeoutOf(element), [attribute = std::string(attribute),
                                 frontmost = frontmostPid()](AtspiSession& session, const AtspiBudget& budget) {
                return AtspiAttributeReader(session, budget).readSystemWide(attribute, frontmost);
            });
        return answer ? std::move(*answer) : timedOut;
    }
    return onElement(element, timedOut,
                     [attribute = std::string(attribute)](AtspiSession& session, const AtspiBudget& budget,
                                                          AtspiAccessible* target) {
                         return AtspiAttributeReader(session, budget).read(target, attribute);
                     });
}

AXResult<AXValue> AtspiAccessibility::copyParameterizedAttributeValue(const AXElement& element,
                                                                      std::string_view attribute,
                                                                      const AXValue& parameter) {
    if (!isMine(element))
        return std::unexpected(AXError::illegalArgument);
    if (element.node() == AtspiElementTable::kSystemWideNode)
        return std::unexpected(AXError::parameterizedAttributeUnsupported);
    const AXResult<AXValue> timedOut = std::unexpected(AXError::cannotComplete);
    return onElement(element, timedOut,
                     [attribute = std::string(attribute), parameter](AtspiSession& session, const AtspiBudget& budget,
                                                                     AtspiAccessible* target) {
                         return AtspiAttributeReader(session, budget).readParameterized(target, attribute, parameter);
                     });
}

AXResult<std::vector<std::string>> AtspiAccessibility::copyAttributeNames(const AXElement& element) {
    if (!isMine(element))
        return std::unexpected(AXError::illegalArgument);
    if (element.node() == AtspiElementTable::kSystemWideNode)
        return std::vector<std::string>{"AXRole", "AXFocusedApplication", "AXFocusedUIElement"};
    const AXResult<std::vector<std::string>> timedOut = std::unexpected(AXError::cannotComplete);
    return onElement(element, timedOut, [](AtspiSession& session, const AtspiBudget& budget, AtspiAccessible* target) {
        return AtspiAttributeReader(session, budget).names(target);
    });
}

AXError AtspiAccessibility::setAttributeValue(const AXElement& element, std::string_view attribute,
                                              const AXValue& value) {
    if (!isMine(element) || element.node() == AtspiElementTable::kSystemWideNode)
        return AXError::illegalArgument;
    return onElement(element, AXError::cannotComplete,
                     [attribute = std::string(attribute), value](AtspiSession& session, const AtspiBudget& budget,
                                                                 AtspiAccessible* target) {
                         return AtspiAttributeWriter(session, budget).write(target, attribute, value);
                     });
}

AXResult<bool> AtspiAccessibility::isAttributeSettable(const AXElement& element, std::string_view attribute) {
    if (!isMine(element))
        return std::unexpected(AXError::illegalArgument);
    if (element.node() == AtspiElementTable::kSystemWideNode)
        return false;
    const AXResult<bool> timedOut = std::unexpected(AXError::cannotComplete);
    return onElement(element, timedOut,
                     [attribute = std::string(attribute)](AtspiSession& session, const AtspiBudget& budget,
                                                          AtspiAccessible* target) {
                         return AtspiAttributeWriter(session, budget).isSettable(target, attribute);
                     });
}

AXError AtspiAccessibility::setMessagingTimeout(const AXElement& element, float seconds) {
    if (!isMine(element) || seconds < 0)
        return AXError::illegalArgument;
    if (element.node() == AtspiElementTable::kSystemWideNode) {
        globalTimeout_.store(seconds > 0 ? portMessagingTimeout(seconds) : options_.defaultMessagingTimeout);
        return AXError::success;
    }
    element.handle()->messagingTimeout =
        seconds > 0 ? std::optional<float>(portMessagingTimeout(seconds)) : std::nullopt;
    return AXError::success;
}

AXResult<std::int32_t> AtspiAccessibility::pid(const AXElement& element) {
    if (!isMine(element) || element.node() == AtspiElementTable::kSystemWideNode)
        return std::unexpected(AXError::illegalArgument);
    if (element.handle()->pid <= 0)
        return std::unexpected(AXError::failure);
    return element.handle()->pid;
}

AXError AtspiAccessibility::performAction(const AXElement& element, std::string_view action) {
    if (!isMine(element))
        return AXError::illegalArgument;
    if (element.node() == AtspiElementTable::kSystemWideNode)
        return AXError::actionUnsupported;
    return onElement(
        element, AXError::cannotComplete,
        [action = std::string(action)](AtspiSession& session, const AtspiBudget& budget, AtspiAccessible* target) {
            return AtspiAttributeWriter(session, budget).perform(target, action);
        });
}

AXResult<std::unique_ptr<AXObserver>> AtspiAccessibility::createObserver(std::int32_t pid, ObserverCallback callback) {
    const bool running = pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
    if (!running || !callback)
        return std::unexpected(AXError::illegalArgument);
    const auto& hub = session_->observers();
    auto observer = hub->add(pid, std::move(callback));
    return std::unique_ptr<AXObserver>(std::make_unique<Observer>(
        session_->elements().owner(), hub, std::move(observer), loop_->poster(), session_.get()));
}

bool AtspiAccessibility::isProcessTrusted(bool) {
    // Nothing to prompt for: the user enables accessibility for the whole desktop session, not per process.
    const auto seconds = std::chrono::duration<float>(std::min(options_.busTimeout, kPortTrustLimit)).count();
    auto answered = onLoop<bool>(
        seconds, [](AtspiSession& session, const AtspiBudget& budget) { return session.busAnswers(budget); });
    return answered.value_or(false);
}

std::size_t AtspiAccessibility::heldElementCount() {
    auto count = onLoop<std::size_t>(
        globalTimeout_.load(), [](AtspiSession& session, const AtspiBudget&) { return session.elements().size(); });
    return count.value_or(0);
}

} // namespace orvane::platform::linux_host
