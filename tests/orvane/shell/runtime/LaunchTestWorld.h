/*
 * LaunchCopy wires one launch for bootstrap tests into OrvaneBootstrap::Dependencies. It combines
 * a SimDesktop on the shared virtual time, a trace file and instance lease under the copy's shared
 * folder, a recording lifecycle, and a runtime factory. Copies made with the same shared folder
 * and bus see each other's leases and trace lines. start() makes a bootstrap from fresh
 * dependencies. Every runtime it builds shares the copy's one Record, so a test can read window,
 * reopen and cleanup counts even after the runtime is gone. traceEvents and visibleWindowViews
 * turn the trace file and the window list into strings to compare.
 */
#pragma once

// One simulated copy of the application at launch: a simulated desktop on virtual time, the launch trace and the
// instance lease in real folders, and recording stand-ins for the lifecycle record and the run-time object graph.
#include "concurrency/VirtualTime.h"
#include "orvane/foundation/Loggers.h"
#include "orvane/foundation/PrivateFileBoundary.h"
#include "orvane/shell/runtime/InstanceLeaseHolder.h"
#include "orvane/shell/runtime/LaunchLifecycle.h"
#include "orvane/shell/runtime/LaunchTrace.h"
#include "orvane/shell/runtime/OrvaneBootstrap.h"
#include "orvane/shell/runtime/TavrinManualUpdateAction.h"
#include "platform/sim/SimDesktop.h"
#include "tests/support/TemporaryDirectory.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane::testsupport {

// Counts launch starts and ends and keeps each requested end reason in order. The times passed in
// are ignored.
class RecordingLaunchLifecycle final : public LaunchLifecycle {
public:
    void recordLaunchStart(concurrency::WallInstant) override { ++starts; }
    void recordRequestedReason(LaunchEndReason reason) override { reasons.push_back(reason); }
    void markEnded(concurrency::WallInstant) override { ++ends; }

    int starts = 0;
    int ends = 0;
    std::vector<LaunchEndReason> reasons;
};

class RecordingLaunchedRuntime final : public LaunchedRuntime {
public:
    // finished starts true, so a built runtime reports it has finished launching unless a test
    // sets it to false.
    struct Record {
        int statusWindows = 0;
        int settingsWindows = 0;
        int pendingReopenRequests = 0;
        int terminationCleanups = 0;
        bool finished = true;
        TavrinManualUpdateAction updateAction;
    };
    // Holding the record by shared pointer keeps its counters readable after the bootstrap
    // destroys the runtime.
    explicit RecordingLaunchedRuntime(std::shared_ptr<Record> record) : record_(std::move(record)) {}
    bool hasFinishedLaunching() const override { return record_->finished; }
    void setPendingReopenRequest() override { ++record_->pendingReopenRequests; }
    void showStatusWindow() override { ++record_->statusWindows; }
    void showSettingsWindow() override { ++record_->settingsWindows; }
    TavrinManualUpdateAction& manualUpdateAction() override { return record_->updateAction; }
    void performTerminationCleanup() override { ++record_->terminationCleanups; }

private:
    std::shared_ptr<Record> record_;
};

struct LaunchCopyOptions {
    // Shared by copies that run side by side: one folder for leases, one for the trace, one bus.
    std::filesystem::path sharedFolder;
    std::shared_ptr<platform::sim::SimDistributedBus> bus;
    // Copies running side by side need distinct pids; this is only the default.
    std::int32_t pid = 4242;
    std::optional<std::string> bundleIdentifier = std::string("com.varnel.dictation");
};

// The lease folder of these tests: the default folder lives in the user's private temporary folder, which the
// simulated file system keeps under its root.
class LaunchCopy {
public:
    // Members initialize in declaration order: options_ before desktop_, and desktop_ before
    // trace_, privateFiles_ and lease_, which use desktop services and the trace. The initializers
    // read options_, because the parameter has already been moved from.
    LaunchCopy(concurrency::VirtualTime& time, LaunchCopyOptions options)
        : time_(time), options_(std::move(options)), desktop_(time, {.fileSystemRoot = options_.sharedFolder,
                                                                     .ownPid = options_.pid,
                                                                     .ownBundleIdentifier = options_.bundleIdentifier,
                                                                     .distributedBus = options_.bus}),
          trace_(options_.sharedFolder / "trace.log", time),
          privateFiles_(desktop_.fileSystem(), desktop_.process(), desktop_.crypto()),
          lease_(desktop_.fileSystem(), desktop_.crypto(), privateFiles_, trace_),
          watchdogQueue_(time.makeSerialQueue("launch-watchdog")) {}

    platform::sim::SimDesktop& desktop() { return desktop_; }
    InstanceLeaseHolder& lease() { return lease_; }
    RecordingLaunchLifecycle& lifecycle() { return lifecycle_; }
    const PrivateFileBoundary& privateFiles() const { return privateFiles_; }
    // The bootstrap made from now on keeps this record instead of the recording stand-in.
    void useLifecycle(LaunchLifecycle& lifecycle) { usedLifecycle_ = &lifecycle; }
    RecordingLaunchedRuntime::Record& runtimeRecord() { return *runtimeRecord_; }
    int runtimesBuilt() const { return runtimesBuilt_; }
    std::filesystem::path traceFile() const { return options_.sharedFolder / "trace.log"; }
    const LaunchTrace& trace() const { return trace_; }

    // Builds a fresh set on each call, with a new logger and the lifecycle chosen at that moment.
    // The factory captures this, so the copy must outlive any bootstrap that builds runtimes. The
    // presentation state passed to the factory is ignored.
    OrvaneBootstrap::Dependencies dependencies() {
        return {.main = time_.main(),
                .clocks = time_,
                .watchdogQueue = *watchdogQueue_,
                .process = desktop_.process(),
                .application = desktop_.application(),
                .distributedNotifications = desktop_.distributedNotifications(),
                .workspace = desktop_.workspace(),
                .fileSystem = desktop_.fileSystem(),
                .alerts = desktop_.alerts(),
                .trace = trace_,
                .lease = lease_,
                .lifecycle = usedLifecycle_ ? *usedLifecycle_ : static_cast<LaunchLifecycle&>(lifecycle_),
                .logger = Loggers::makeLogger(desktop_.log(), desktop_.process(), "app"),
                .makeRuntime = [this](const TavrinLaunchPresentationState&) -> std::unique_ptr<LaunchedRuntime> {
                    ++runtimesBuilt_;
                    return std::make_unique<RecordingLaunchedRuntime>(runtimeRecord_);
                }};
    }

    // Replaces any earlier bootstrap; the copy keeps the latest one alive.
    std::shared_ptr<OrvaneBootstrap> start() {
        bootstrap_ = OrvaneBootstrap::make(dependencies());
        return bootstrap_;
    }
    // Valid only after start().
    OrvaneBootstrap& bootstrap() { return *bootstrap_; }

private:
    concurrency::VirtualTime& time_;
    LaunchCopyOptions options_;
    platform::sim::SimDesktop desktop_;
    LaunchTrace trace_;
    PrivateFileBoundary privateFiles_;
    InstanceLeaseHolder lease_;
    RecordingLaunchLifecycle lifecycle_;
    // Not owned. A lifecycle passed to useLifecycle must outlive every bootstrap made afterwards.
    LaunchLifecycle* usedLifecycle_ = nullptr;
    std::shared_ptr<concurrency::SerialQueue> watchdogQueue_;
    // One record per copy, so counters accumulate across every runtime the copy builds.
    std::shared_ptr<RecordingLaunchedRuntime::Record> runtimeRecord_ =
        std::make_shared<RecordingLaunchedRuntime::Record>();
    int runtimesBuilt_ = 0;
    std::shared_ptr<OrvaneBootstrap> bootstrap_;
};

// Every line of a trace file, without the time stamps.
inline std::vector<std::string> traceEvents(const std::filesystem::path& file) {
    std::vector<std::string> events;
    if (!std::filesystem::exists(file))
        return events;
    const std::string text = readFile(file);
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        const std::size_t afterStamp = line.find("] ");
        events.push_back(afterStamp == std::string::npos ? line : line.substr(afterStamp + 2));
        // With no newline left, end is npos: the substr above took the rest of the text and the
        // loop ends. A final newline therefore adds no empty event.
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return events;
}

// The views of the windows on screen, in the order the windows were made.
inline std::vector<std::string> visibleWindowViews(const platform::sim::SimApplicationWindows& windows) {
    std::vector<std::string> views;
    for (const platform::WindowID window : windows.windows()) {
        const platform::WindowContent* content = windows.content(window);
        if (windows.isVisible(window) && content)
            views.push_back(content->viewName);
    }
    return views;
}

} // namespace orvane::testsupport
