/*
 * Runs the quit protocol and launch events without a desktop. terminate asks the should-terminate
 * handler, and a deferred answer waits for replyToShouldTerminate. terminateNow emits
 * will-terminate before calling the termination handler or exiting the process. Launch events
 * reach the per-event observer signals later, on the main executor.
 */
#include "platform/linux/HeadlessApplication.h"

namespace orvane::platform::linux_host {

HeadlessApplication::HeadlessApplication(concurrency::Executor& main, Process& process)
    : main_(main), process_(process) {}

void HeadlessApplication::terminate() {
    // Ignored while ending or awaiting a deferred reply; with no handler the process ends at once,
    // and other replies change nothing.
    if (terminating_ || pending_)
        return;
    auto reply = shouldTerminate_ ? shouldTerminate_() : TerminateReply::terminateNow;
    if (reply == TerminateReply::terminateNow)
        terminateNow();
    else if (reply == TerminateReply::terminateLater)
        pending_ = true;
}

void HeadlessApplication::replyToShouldTerminate(bool shouldTerminate) {
    if (!pending_)
        return;
    pending_ = false;
    if (shouldTerminate)
        terminateNow();
}

void HeadlessApplication::terminateNow() {
    // Set before observers run, so any terminate() they call returns early.
    terminating_ = true;
    auto it = observers_.find(ApplicationEvent::willTerminate);
    if (it != observers_.end())
        it->second.emit();
    if (terminationHandler_)
        terminationHandler_();
    else
        process_.exit(0);
}

bool HeadlessApplication::setActivationPolicy(ActivationPolicy policy) {
    policy_ = policy;
    return true;
}

concurrency::Subscription HeadlessApplication::addObserver(ApplicationEvent event, Observer observer) {
    return observers_[event].connect(std::move(observer));
}

void HeadlessApplication::post(ApplicationEvent event) {
    main_.post([this, event] {
        auto it = observers_.find(event);
        if (it != observers_.end())
            it->second.emit();
    });
}

void HeadlessApplication::finishLaunching() {
    running_ = true;
    post(ApplicationEvent::didFinishLaunching);
    post(ApplicationEvent::didBecomeActive);
}

} // namespace orvane::platform::linux_host
