// Process entry of the application on Linux: the real ports, the application object with its release launch probe
// and launch bootstrap (which builds the composition root once the launch is admitted), the main loop until SIGTERM
// or SIGINT, then an orderly stop of the graph.
#include "concurrency/RealTimeRuntime.h"
#include "concurrency/Spawn.h"
#include "orvane/diagnostics/AppLifecycleDiagnostics.h"
#include "orvane/diagnostics/DiagnosticRuntimeEvidence.h"
#include "orvane/foundation/Loggers.h"
#include "orvane/foundation/PrivateFileBoundary.h"
#include "orvane/shell/DictationMenuBarApp.h"
#include "orvane/shell/InstanceLeaseHolder.h"
#include "orvane/shell/LaunchTrace.h"
#include "orvane/shell/ShellRuntime.h"
#include "platform/linux/TerminationSignals.h"
#include "platform/linux/app/LinuxPlatform.h"

#include <memory>
#include <utility>

namespace {

using namespace orvane;

concurrency::Task<void> stopAndQuit(concurrency::RealTimeRuntime& runtime, const Loggers& loggers, ShellRuntime* shell,
                                    int signal) {
    loggers.app.notice("application_terminating", {{"signal", signal, platform::Privacy::publicValue}});
    if (shell)
        co_await shell->graph().stop();
    runtime.main().stop();
}

} // namespace

int main() {
    // Before any thread starts, so every thread inherits the mask and only the signal watcher sees them.
    platform::linux_host::TerminationSignals::blockInCallingThread();

    concurrency::RealTimeRuntime runtime;
    platform::linux_host::LinuxPlatform linuxPlatform(runtime);
    const platform::Platform ports = linuxPlatform.platform();
    const Loggers loggers = Loggers::make(ports.log, ports.process);

    // Nothing here touches the disk before the probe has had its say.
    LaunchTrace trace(ports.fileSystem, runtime.clocks());
    PrivateFileBoundary privateFiles(ports.fileSystem, ports.process, ports.crypto);
    InstanceLeaseHolder lease(ports.fileSystem, ports.crypto, privateFiles, trace);
    // This launch's lifecycle record and runtime evidence: neither reads nor writes a file before the bootstrap records
    // the start and admits the launch.
    AppLifecycleDiagnostics lifecycle(DiagnosticFileFolder::underPrivateRoot(privateFiles, "diagnostics/lifecycle-v1"),
                                      ports.crypto.randomUuid(),
                                      [&] { return currentAppProcessIdentity(ports.process, ports.fileSystem); });
    const auto evidence = DiagnosticRuntimeEvidence::make(
        {.main = runtime.main(),
         .queue = runtime.makeSerialQueue(std::string(DiagnosticRuntimeEvidence::kQueueLabel)),
         .workspace = ports.workspace,
         .application = ports.application,
         .accessibility = ports.accessibility,
         .keyboard = ports.keyboard,
         .folder = DiagnosticFileFolder::underPrivateRoot(privateFiles, "diagnostics/evidence-v1"),
         .defaultCrashDirectory = ports.process.homeDirectory() / "Library" / "Logs" / "DiagnosticReports"});
    auto watchdogQueue = runtime.makeSerialQueue("com.varnel.dictation.launch-watchdog");

    ShellRuntime* shell = nullptr;
    auto app = DictationMenuBarApp::start(
        {.bootstrap = {.main = runtime.main(),
                       .clocks = runtime.clocks(),
                       .watchdogQueue = *watchdogQueue,
                       .process = ports.process,
                       .application = ports.application,
                       .distributedNotifications = ports.distributedNotifications,
                       .workspace = ports.workspace,
                       .fileSystem = ports.fileSystem,
                       .alerts = ports.alerts,
                       .trace = trace,
                       .lease = lease,
                       .lifecycle = lifecycle,
                       .logger = loggers.app,
                       .makeRuntime =
                           [&](const TavrinLaunchPresentationState& presentation) {
                               auto built = std::make_unique<ShellRuntime>(runtime, ports, presentation);
                               shell = built.get();
                               return std::unique_ptr<LaunchedRuntime>(std::move(built));
                           },
                       .startRuntimeEvidence = [&] { evidence->start(lifecycle.launchID()); }},
         .terminationCleanup = [&] { lifecycle.markEnded(runtime.clocks().wallNow()); }});
    if (!app)
        return 1; // the process port has already ended the process; this only keeps the compiler informed

    // Not one of the graph's own tasks: the graph's stop waits for all of those.
    concurrency::TaskHandle<void> stopping;
    platform::linux_host::TerminationSignals signals(runtime.main(), [&](int signal) {
        if (stopping.isValid())
            return;
        // An orderly end: the record says so before anything else is stopped.
        lifecycle.markEnded(runtime.clocks().wallNow());
        stopping = concurrency::spawn(runtime.main(), stopAndQuit(runtime, loggers, shell, signal));
    });

    // The event loop runs from its first turn on; the bootstrap's readiness poll waits for exactly this.
    runtime.main().post([&] { linuxPlatform.application().finishLaunching(); });
    runtime.main().run();
    return 0;
}
