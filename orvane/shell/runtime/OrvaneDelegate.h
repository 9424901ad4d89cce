#pragma once

#include "concurrency/Subscription.h"
#include "platform/Application.h"

#include <functional>
#include <memory>

namespace orvane {
namespace concurrency {
class MainExecutor;
}
class LaunchTrace;

// What the quit decision reads of the erasure of captured-audio spool files.
class PrivacyDiscardSettlement {
public:
    virtual ~PrivacyDiscardSettlement() = default;
    // Some erasure is still pending or has failed (read under the erasures' own lock).
    virtual bool hasUnsettledDiscards() const = 0;
    // Retries the failed erasures on the erasure queue, then calls `completion` there with whether nothing is left
    // pending or failed. No time limit: the answer waits for the queue.
    virtual void whenSettled(std::function<void(bool ok)> completion) = 0;
};

// The application delegate: the reopen, the quit decision and the clean-up when the application terminates. A quit
// while captured audio is still being erased waits for the erasure instead of leaving a spool file behind, and a quit
// whose erasure keeps failing is cancelled so the user sees the application is still running. Main thread only.
class OrvaneDelegate {
public:
    struct Hooks {
        // Null when captured audio is never spooled; the quit then never waits.
        PrivacyDiscardSettlement* discards = nullptr;
        // Shows the status window when its owner still exists (held weakly by the caller).
        std::function<void()> showStatusWindow = {};
        // Runs synchronously when the application terminates.
        std::function<void()> terminationCleanup = {};
        // The launch path's handling of a reopen (the bootstrap's); the trace receives its line first.
        std::function<void()> reopen = {};
        const LaunchTrace* trace = nullptr;
    };

    OrvaneDelegate(concurrency::MainExecutor& main, platform::Application& application, Hooks hooks);
    // Stops being the application's delegate.
    ~OrvaneDelegate();
    OrvaneDelegate(const OrvaneDelegate&) = delete;
    OrvaneDelegate& operator=(const OrvaneDelegate&) = delete;

    // Makes this the application's delegate: its reopen, its quit decision and its will-terminate clean-up.
    void install();

    // The user opened the application again; always handled.
    bool handleReopen(bool hasVisibleWindows);
    platform::TerminateReply decideTermination();
    void replyToTermination(bool ok);
    void applicationWillTerminate();

private:
    concurrency::MainExecutor& main_;
    platform::Application& application_;
    Hooks hooks_;
    bool installed_ = false;
    concurrency::Subscription willTerminate_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace orvane
