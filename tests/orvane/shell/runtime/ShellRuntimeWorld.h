#pragma once

// The run-time object of one simulated copy of the application: a simulated desktop on virtual time over real folders,
// the launch trace in a real file, the instance lease, a recording lifecycle record, and the ShellRuntime built the way
// the launch bootstrap builds it. The world stops the graph before it goes.
#include "concurrency/Spawn.h"
#include "orvane/diagnostics/trace/DictationSessionTraceRecorder.h"
#include "orvane/foundation/PrivateFileBoundary.h"
#include "orvane/shell/runtime/InstanceLeaseHolder.h"
#include "orvane/shell/runtime/LaunchTrace.h"
#include "orvane/shell/runtime/ShellRuntime.h"
#include "platform/sim/SimScriptedSupervisorEndpoints.h"
#include "shared/AppChannelNamespace.h"
#include "tests/orvane/shell/runtime/LaunchTestWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace orvane::testsupport {

struct ShellRuntimeWorldOptions {
    std::optional<std::string> bundleIdentifier = std::string("com.varnel.dictation");
    bool accessibilityTrusted = true;
    platform::MicrophoneAuthorization microphone = platform::MicrophoneAuthorization::authorized;
    std::int32_t pid = 4242;
};

class ShellRuntimeWorld {
public:
    explicit ShellRuntimeWorld(ShellRuntimeWorldOptions options = {})
        : desktop_(time_, {.fileSystemRoot = folder_.path(),
                           .ownPid = options.pid,
                           .ownBundleIdentifier = options.bundleIdentifier,
                           .accessibilityTrusted = options.accessibilityTrusted,
                           .microphone = options.microphone}),
          trace_(folder_.path() / "trace.log", time_),
          privateFiles_(desktop_.fileSystem(), desktop_.process(), desktop_.crypto()),
          lease_(desktop_.fileSystem(), desktop_.crypto(), privateFiles_, trace_) {}

    ~ShellRuntimeWorld() { stopAndRelease(); }

    // The memory supervisor helper, installed beside the application and answering every call (scripted), and a build
    // identifier for the application, so that its supervisor client binds. Before `build`.
    void installSupervisorHelper() {
        constexpr std::int32_t kHelperPid = 4300;
        auto& supervision = desktop_.supervision();
        const platform::SigningInfo app{.identifier = desktop_.process().bundleIdentifier().value_or(""),
                                        .teamIdentifier = "K3PD2WQ7LM",
                                        .executable = "/Applications/Orvane/orvane",
                                        .codeHash = std::vector<std::uint8_t>(32, 0xab),
                                        .buildIdentifier = "abc123"};
        const platform::SigningInfo helper{.identifier = "com.varnel.dictation.memory-supervisor",
                                           .teamIdentifier = "K3PD2WQ7LM",
                                           .executable = "/Applications/Orvane/brannoch",
                                           .codeHash = std::vector<std::uint8_t>(32, 0xcd),
                                           .buildIdentifier = "abc123"};
        supervision.installCode(app);
        supervision.installCode(helper);
        supervision.startProcess({.pid = desktop_.ownPid(), .executable = app.executable});
        supervision.startProcess({.pid = kHelperPid, .executable = helper.executable});
        supervision.registerService(std::string(platform::kMemorySupervisorServiceName), kHelperPid);
        (void)supervision.supervisorIpc(kHelperPid)
            .resumeListener([this](std::shared_ptr<platform::SupervisorHelperConnection> connection) {
                connection->setExportedObject(helper_);
                connection->activate();
                helperConnection_ = connection;
                return true;
            });
        desktop_.process().setInfoValue("TavrinSourceGitSHA", platform::PropertyValue(std::string("abc123")));
    }
    std::size_t helperCalls(std::string_view selector) const {
        const auto calls = helper_->calls();
        return static_cast<std::size_t>(
            std::count_if(calls.begin(), calls.end(), [&](const auto& call) { return call.selector == selector; }));
    }

    // Builds the run-time object as the bootstrap does once the launch is admitted.
    ShellRuntime& build(TavrinLaunchPresentationState presentation = {}) {
        runtime_ = std::make_unique<ShellRuntime>(ShellRuntime::Dependencies{.runtime = time_,
                                                                             .platform = desktop_.platform(),
                                                                             .trace = trace_,
                                                                             .lease = lease_,
                                                                             .lifecycle = lifecycle_},
                                                  presentation);
        return *runtime_;
    }
    // Stops the graph (as the process entry does after will-terminate) and releases the run-time object.
    void stopAndRelease() {
        if (!runtime_)
            return;
        auto stopping = concurrency::spawn(time_.main(), runtime_->graph().stop());
        time_.runUntilIdle();
        EXPECT_TRUE(stopping.isDone());
        runtime_.reset();
        time_.runUntilIdle();
    }

    concurrency::VirtualTime& time() { return time_; }
    platform::sim::SimDesktop& desktop() { return desktop_; }
    ShellRuntime& runtime() { return *runtime_; }
    AppGraph& graph() { return runtime_->graph(); }
    RecordingLaunchLifecycle& lifecycle() { return lifecycle_; }
    InstanceLeaseHolder& lease() { return lease_; }
    const std::filesystem::path& folder() const { return folder_.path(); }
    // The channel defaults suite of the world's bundle, also before the runtime exists.
    std::shared_ptr<platform::sim::SimPreferencesSuite> defaults() {
        const auto* contract = AppChannelNamespace::contract(desktop_.process().bundleIdentifier());
        return desktop_.preferences().suite(contract->userDefaultsSuiteName);
    }

    std::vector<std::string> traceEvents() const { return testsupport::traceEvents(folder_.path() / "trace.log"); }
    std::size_t traceCount(std::string_view event) const {
        const auto events = traceEvents();
        return static_cast<std::size_t>(std::count(events.begin(), events.end(), std::string(event)));
    }
    std::size_t logged(std::string_view message) { return desktop_.log().count(message); }
    // How many events of that name the session traced.
    std::size_t sessionTraceCount(std::string_view event) {
        const auto& events = graph().traceRecorder().allEvents();
        return static_cast<std::size_t>(
            std::count_if(events.begin(), events.end(), [&](const auto& recorded) { return recorded.event == event; }));
    }
    // The views of this application's windows on screen, in the order they were made.
    std::vector<std::string> visibleWindowViews() { return testsupport::visibleWindowViews(desktop_.windows()); }
    // The values of one field over the records of a message, in order.
    std::vector<std::string> loggedFields(std::string_view message, std::string_view key) {
        std::vector<std::string> values;
        for (const auto& record : desktop_.log().withMessage(message))
            values.push_back(record.field(key).value_or("-"));
        return values;
    }

private:
    concurrency::VirtualTime time_;
    TemporaryDirectory folder_;
    platform::sim::SimDesktop desktop_;
    LaunchTrace trace_;
    PrivateFileBoundary privateFiles_;
    InstanceLeaseHolder lease_;
    RecordingLaunchLifecycle lifecycle_;
    std::shared_ptr<platform::sim::SimScriptedSupervisorService> helper_ =
        std::make_shared<platform::sim::SimScriptedSupervisorService>();
    std::shared_ptr<platform::SupervisorHelperConnection> helperConnection_;
    std::unique_ptr<ShellRuntime> runtime_;
};

} // namespace orvane::testsupport
