/*
 * Runs the host application on Qt. Qt's active state becomes events, posted to observers on the
 * main executor once launching has finished. Termination goes through a should-terminate handshake
 * that may wait for a later reply. The appearance handler hears the override when one is set, else
 * the desktop portal's appearance, and only when it changes.
 */
#include "ui/qt/host/QtApplication.h"

#include "ui/qt/host/DesktopPortalAppearance.h"

#include <QGuiApplication>
#include <QWindow>

namespace orvane::ui {

namespace {

// The window activation goes to: the focused one, else the front-most ordinary window on screen. Panels that never
// take the focus (the HUD) do not count.
QWindow* windowToActivate() {
    // The focused window wins; otherwise the list is walked from its end.
    if (QWindow* focused = QGuiApplication::focusWindow())
        return focused;
    const auto windows = QGuiApplication::topLevelWindows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        QWindow* window = *it;
        if (window->isVisible() && window->type() == Qt::Window &&
            !window->flags().testFlag(Qt::WindowDoesNotAcceptFocus))
            return window;
    }
    return nullptr;
}

} // namespace

QtApplication::QtApplication(concurrency::Executor& main, platform::Process& process, QDBusConnection portalBus,
                             AppearanceHandler appearanceChanged)
    : main_(main), process_(process), desktop_(std::make_unique<DesktopPortalAppearance>(
                                          std::move(portalBus), [this](platform::Appearance) { publishAppearance(); })),
      appearanceChanged_(std::move(appearanceChanged)), context_(std::make_unique<QObject>()) {
    // State changes before finishLaunching are dropped; finishLaunching posts the first
    // didBecomeActive itself.
    QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, context_.get(),
                     [this](Qt::ApplicationState state) {
                         if (!running_)
                             return;
                         post(state == Qt::ApplicationActive ? platform::ApplicationEvent::didBecomeActive
                                                             : platform::ApplicationEvent::didResignActive);
                     });
    // Called directly: publishAppearance would see light equal to the default published_ and skip
    // it, leaving the handler unaware.
    published_ = effectiveAppearance();
    if (appearanceChanged_)
        appearanceChanged_(published_);
}

QtApplication::~QtApplication() {
    context_.reset();
}

bool QtApplication::isActive() const {
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void QtApplication::activateIgnoringOtherApps() {
    if (QWindow* window = windowToActivate()) {
        window->raise();
        window->requestActivate();
    }
}

// A request while terminating or awaiting a reply is ignored. Without a handler the application
// terminates at once; a cancel reply leaves nothing pending.
void QtApplication::terminate() {
    if (terminating_ || pending_)
        return;
    const auto reply = shouldTerminate_ ? shouldTerminate_() : platform::TerminateReply::terminateNow;
    if (reply == platform::TerminateReply::terminateNow)
        terminateNow();
    else if (reply == platform::TerminateReply::terminateLater)
        pending_ = true;
}

void QtApplication::replyToShouldTerminate(bool shouldTerminate) {
    if (!pending_)
        return;
    // A false reply only clears the wait, so a later terminate asks again.
    pending_ = false;
    if (shouldTerminate)
        terminateNow();
}

void QtApplication::terminateNow() {
    // Set first, so a terminate call from an observer or the handler returns early.
    terminating_ = true;
    if (auto it = observers_.find(platform::ApplicationEvent::willTerminate); it != observers_.end())
        it->second.emit();
    if (terminationHandler_)
        terminationHandler_();
    else
        process_.exit(0);
}

platform::Appearance QtApplication::effectiveAppearance() const {
    if (override_)
        return *override_;
    return desktop_->appearance();
}

void QtApplication::setAppearanceOverride(std::optional<platform::Appearance> appearance) {
    // Setting nullopt falls back to the desktop. The handler hears only a real change, so
    // overriding to darkAqua while the desktop is already dark is silent.
    override_ = appearance;
    publishAppearance();
}

bool QtApplication::desktopAppearanceSettled() const {
    return desktop_->settled();
}

void QtApplication::publishAppearance() {
    const auto effective = effectiveAppearance();
    if (effective == published_)
        return;
    published_ = effective;
    if (appearanceChanged_)
        appearanceChanged_(effective);
}

// The policy is only stored and reported back.
bool QtApplication::setActivationPolicy(platform::ActivationPolicy policy) {
    policy_ = policy;
    return true;
}

concurrency::Subscription QtApplication::addObserver(platform::ApplicationEvent event, Observer observer) {
    return observers_[event].connect(std::move(observer));
}

void QtApplication::post(platform::ApplicationEvent event) {
    // The observers are looked up when the task runs, so one added after posting still hears the
    // event.
    main_.post([this, event] {
        if (auto it = observers_.find(event); it != observers_.end())
            it->second.emit();
    });
}

void QtApplication::finishLaunching() {
    // Set before posting, so Qt state changes are forwarded from here on.
    running_ = true;
    post(platform::ApplicationEvent::didFinishLaunching);
    if (isActive())
        post(platform::ApplicationEvent::didBecomeActive);
}

} // namespace orvane::ui
