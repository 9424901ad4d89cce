/*
 * Owns the application's graph and wires it to the platform's launch and termination events. The
 * constructor logs the launch, builds and starts the graph, then schedules the first hotkey
 * refreshes and the launch fallback poll. Every deferred callback checks a weak copy of alive_, so
 * none runs its step after destruction. Window, update and clean-up calls all go through the
 * graph, which the constructor creates before any of them can be reached.
 */
#include "orvane/shell/runtime/ShellRuntime.h"

#include "concurrency/MainExecutor.h"
#include "orvane/foundation/Loggers.h"
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/session/roles/SessionLaunchRole.h"
#include "orvane/shell/memory/AppMemorySafetyController.h"
#include "orvane/shell/memory/PublicReleaseMemorySupervisorClient.h"
#include "orvane/shell/runtime/LaunchLifecycle.h"
#include "orvane/shell/runtime/LaunchTrace.h"
#include "orvane/shell/runtime/TavrinManualUpdateAction.h"
#include "orvane/shell/windows/WindowRequests.h"

namespace orvane {

using platform::Privacy;

ShellRuntime::ShellRuntime(Dependencies dependencies, const TavrinLaunchPresentationState& presentation)
    : runtime_(dependencies.runtime), platform_(dependencies.platform), trace_(dependencies.trace),
      lease_(dependencies.lease), lifecycle_(dependencies.lifecycle), launchPresentation_(presentation),
      appearanceLaunchController_(
          [&application = platform_.application]() -> platform::Application* { return &application; }) {
    trace_.append("OrvaneRuntime.init started");
    logAppLaunch();
    // The graph is created after the launch log and before the observers, so every later step can
    // reach its services.
    graph_ = std::make_unique<AppGraph>(
        AppGraph::Dependencies{.runtime = runtime_,
                               .platform = platform_,
                               .lifecycle = &lifecycle_,
                               .captureSpool = dependencies.captureSpool,
                               .launchDiagnostics = dependencies.launchDiagnostics,
                               .appendLaunchTrace = [&trace = trace_](std::string_view line) { trace.append(line); },
                               .trace = &trace_,
                               .returnFreeMemory = std::move(dependencies.returnFreeMemory)});
    graph_->start();

    std::weak_ptr<bool> alive = alive_;
    didFinishLaunching_ =
        platform_.application.addObserver(platform::ApplicationEvent::didFinishLaunching, [this, alive] {
            if (!alive.expired())
                onDidFinishLaunching();
        });
    // The monitor is refreshed once now and again on the next main-loop turn, each time with its
    // own source tag.
    graph_->launchSession().refreshHotkeyMonitor("app_runtime_init");
    runtime_.main().post([this, alive] {
        if (!alive.expired())
            graph_->launchSession().refreshHotkeyMonitor("app_runtime_init_async");
    });
    // The fallback poll starts at count 0 after one kFallbackPollInterval, scheduled independently
    // of the didFinishLaunching observer.
    runtime_.main().postAfter(kFallbackPollInterval, [this, alive] {
        if (!alive.expired())
            launchFallbackPoll(0);
    });
    trace_.append("OrvaneRuntime.init finished");
}

ShellRuntime::~ShellRuntime() = default;

void ShellRuntime::logAppLaunch() const {
    const platform::Process& process = platform_.process;
    const std::string build = process.infoString("CFBundleVersion").value_or("?");
    // A build string ending in -dirty marks the source dirty, unless the TavrinSourceDirty entry
    // reads as a boolean, which then wins. For example, build 42-dirty with the entry false logs
    // source_dirty false.
    bool sourceDirty = build.ends_with("-dirty");
    if (const auto dirty = process.infoValue("TavrinSourceDirty"); dirty && dirty->asBool())
        sourceDirty = *dirty->asBool();
    // Missing entries log placeholders rather than skipping the field. source_commit falls back to
    // the build string, and every value is marked private.
    Loggers::makeLogger(platform_.log, process, "app")
        .notice("app_launch",
                {{"bundle", process.bundleIdentifier().value_or("unknown"), Privacy::privateValue},
                 {"name", process.infoString("CFBundleName").value_or("?"), Privacy::privateValue},
                 {"version", process.infoString("CFBundleShortVersionString").value_or("?"), Privacy::privateValue},
                 {"build", build, Privacy::privateValue},
                 {"source_commit", process.infoString("TavrinSourceGitSHA").value_or(build), Privacy::privateValue},
                 {"source_dirty", sourceDirty, Privacy::privateValue},
                 {"built_at", process.infoString("TavrinBuildTimestampUTC").value_or("unknown"), Privacy::privateValue},
                 {"dev_build_id", "n/a", Privacy::privateValue},
                 {"pid", process.processId(), Privacy::privateValue}});
}

// Runs a member step on the main thread after delay, posting directly when the delay is zero. The
// weak copy of alive_ skips the step if this runtime has been destroyed by then.
void ShellRuntime::schedule(concurrency::Duration delay, void (ShellRuntime::*step)()) {
    std::weak_ptr<bool> alive = alive_;
    auto run = [this, alive, step] {
        if (!alive.expired())
            (this->*step)();
    };
    if (delay == concurrency::Duration::zero())
        runtime_.main().post(std::move(run));
    else
        (void)runtime_.main().postAfter(delay, std::move(run));
}

void ShellRuntime::showStatusWindow() {
    graph_->windows().showStatusWindow();
}

void ShellRuntime::showSettingsWindow() {
    graph_->windows().showSettingsWindow();
}

TavrinManualUpdateAction& ShellRuntime::manualUpdateAction() {
    return graph_->manualUpdateAction();
}

void ShellRuntime::performTerminationCleanup() {
    // The end is recorded first; the supervisor client and memory safety are then stopped before
    // the history's queues are flushed.
    lifecycle_.markEnded(runtime_.clocks().wallNow());
    if (auto* client = graph_->supervisorClient())
        client->shutdown();
    graph_->memorySafetyController().stop();
    // Every disk write queued before the quit finishes before the process ends: the deferred saves first, then the
    // cloud journal's queue, then the history's own.
    DictationHistoryStore& history = graph_->historyStore();
    history.flushDeferredRetentionSaves();
    // An empty synchronous block returns only after everything queued ahead of it has run, which
    // drains each queue in turn.
    history.cloudJournalQueue().sync([] {});
    history.ioQueue().sync([] {});
}

} // namespace orvane
