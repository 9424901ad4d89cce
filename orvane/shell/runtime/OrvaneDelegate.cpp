/*
 * Connects the application's reopen, quit-decision and will-terminate callbacks to the caller's
 * hooks. install registers the handlers, and each one captures this; the destructor clears the two
 * handlers only when install ran. decideTermination answers at once unless discards are unsettled.
 * In that case it answers later through replyToTermination once the erasure settles, back on the
 * main thread.
 */
#include "orvane/shell/runtime/OrvaneDelegate.h"

#include "concurrency/MainExecutor.h"
#include "orvane/shell/runtime/LaunchTrace.h"

namespace orvane {

OrvaneDelegate::OrvaneDelegate(concurrency::MainExecutor& main, platform::Application& application, Hooks hooks)
    : main_(main), application_(application), hooks_(std::move(hooks)) {}

OrvaneDelegate::~OrvaneDelegate() {
    // The installed handlers capture this, so they are cleared before the object goes away.
    if (installed_) {
        application_.setShouldTerminateHandler({});
        application_.setReopenHandler({});
    }
}

void OrvaneDelegate::install() {
    installed_ = true;
    application_.setShouldTerminateHandler([this] { return decideTermination(); });
    application_.setReopenHandler([this](bool hasVisibleWindows) { return handleReopen(hasVisibleWindows); });
    willTerminate_ =
        application_.addObserver(platform::ApplicationEvent::willTerminate, [this] { applicationWillTerminate(); });
}

bool OrvaneDelegate::handleReopen(bool hasVisibleWindows) {
    if (hooks_.trace)
        hooks_.trace->append(std::string("applicationShouldHandleReopen hasVisibleWindows=") +
                             (hasVisibleWindows ? "true" : "false"));
    if (hooks_.reopen)
        hooks_.reopen();
    return true;
}

platform::TerminateReply OrvaneDelegate::decideTermination() {
    if (!hooks_.discards || !hooks_.discards->hasUnsettledDiscards())
        return platform::TerminateReply::terminateNow;
    // This copy of alive_ expires when the delegate is destroyed, so a settlement that arrives
    // later replies to nothing.
    std::weak_ptr<bool> alive = alive_;
    auto& main = main_;
    hooks_.discards->whenSettled([this, alive, &main](bool ok) {
        // Called on the erasure queue: only hop to the main thread from here.
        main.post([this, alive, ok] {
            if (!alive.expired())
                replyToTermination(ok);
        });
    });
    // The application waits for replyToShouldTerminate; an erasure that did not settle answers
    // false and cancels the quit.
    return platform::TerminateReply::terminateLater;
}

void OrvaneDelegate::replyToTermination(bool ok) {
    application_.replyToShouldTerminate(ok);
    if (!ok && hooks_.showStatusWindow)
        hooks_.showStatusWindow();
}

void OrvaneDelegate::applicationWillTerminate() {
    if (hooks_.terminationCleanup)
        hooks_.terminationCleanup();
}

} // namespace orvane
