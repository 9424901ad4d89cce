// Process entry of the application on Linux: the real ports, the capture spool's erasures (which the quit decision
// needs from the first quit on), the application object with its release launch probe and launch bootstrap (which
// builds the run-time object once the launch is admitted), and the main loop. A termination signal asks the application
// to quit, as any quit does: the delegate decides, will-terminate runs the clean-up, then the graph's stop phase, and
// only then does the main loop end and the process return 0. A quit the delegate cancels leaves the process running;
// the next signal asks again.
#include "concurrency/RealTimeRuntime.h"
#include "concurrency/ServiceScope.h"
#include "orvane/diagnostics/evidence/AppLifecycleDiagnostics.h"
#include "orvane/diagnostics/evidence/DiagnosticRuntimeEvidence.h"
#include "orvane/foundation/Loggers.h"
#include "orvane/foundation/PrivateFileBoundary.h"
#include "orvane/shell/runtime/CaptureDiscardSettlement.h"
#include "orvane/shell/runtime/CaptureSpoolServices.h"
#include "orvane/shell/runtime/DictationMenuBarApp.h"
#include "orvane/shell/runtime/InstanceLeaseHolder.h"
#include "orvane/shell/runtime/LaunchDiagnostics.h"
#include "orvane/shell/runtime/LaunchTrace.h"
#include "orvane/shell/runtime/ShellRuntime.h"
#include "platform/linux/ChildProcesses.h"
#include "platform/linux/ProcessAllocatorPolicy.h"
#include "platform/linux/TerminationSignals.h"
#include "platform/linux/app/DesktopHostModule.h"
#include "platform/linux/app/LinuxPlatform.h"

#include <functional>
#include <memory>
#include <utility>

namespace {

using namespace orvane;

concurrency::Task<void> stopGraphAndLeaveLoop(concurrency::RealTimeRuntime& runtime, ShellRuntime* shell) {
    if (shell)
        co_await shell->graph().stop();
    runtime.main().stop();
}

// Runs the main loop once more, for the work that releasing the application object posted: every task a service still
// held is cancelled as the service goes and resumes through the loop to unwind. A chain of such resumptions is followed
// for 64 turns of the loop, far deeper than any unwinding here, so no task is left suspended when the process ends.
void settleMainLoop(concurrency::MainExecutor& main) {
    constexpr int kSettleTurns = 64;
    int turnsLeft = kSettleTurns;
    std::function<void()> turn = [&] {
        if (--turnsLeft <= 0)
            main.stop();
        else
            main.post(turn);
    };
    main.post(turn);
    main.run();
}

} // namespace

int main() {
    // Before any thread allocates: the arenas of the threads started below follow it.
    platform::linux_host::applyProcessAllocatorPolicy();
    // Before any library looks for the session bus (and before any thread starts: it changes the environment).
    platform::linux_host::keepSessionBusFromAutolaunching();
    // Before any thread starts, so every thread inherits the mask and only the signal watcher sees them.
    platform::linux_host::TerminationSignals::blockInCallingThread();

    // On an X display Qt runs the main loop and puts the windows, the tray icon and the HUD on screen; without one, the
    // runtime's own loop and the headless ports. The Qt host is a module opened only when a display answers, so a
    // headless process never loads Qt. It outlives everything below.
    auto desktopHost = platform::linux_host::DesktopHostModule::startOnDisplay();
    std::unique_ptr<platform::linux_host::StartedDesktopHost> qtHost;
    if (desktopHost)
        qtHost = std::move(*desktopHost);
    concurrency::RealTimeRuntimeOptions runtimeOptions;
    if (qtHost)
        runtimeOptions.main = qtHost->takeMainExecutor();
    concurrency::RealTimeRuntime runtime(std::move(runtimeOptions));
    platform::linux_host::LinuxPlatform linuxPlatform(
        runtime, {.desktopHost = qtHost ? qtHost->desktopHostFactory() : platform::linux_host::DesktopHost::Factory()});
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
    LaunchDiagnostics launchDiagnostics{
        .lifecycle = lifecycle,
        .evidence = DiagnosticRuntimeEvidence::make(
            {.main = runtime.main(),
             .queue = runtime.makeSerialQueue(std::string(DiagnosticRuntimeEvidence::kQueueLabel)),
             .workspace = ports.workspace,
             .application = ports.application,
             .accessibility = ports.accessibility,
             .keyboard = ports.keyboard,
             .folder = DiagnosticFileFolder::underPrivateRoot(privateFiles, "diagnostics/evidence-v1"),
             .defaultCrashDirectory = ports.process.homeDirectory() / "Library" / "Logs" / "DiagnosticReports"})};
    auto watchdogQueue = runtime.makeSerialQueue("com.varnel.dictation.launch-watchdog");
    CaptureSpoolServices captureSpool = CaptureSpoolServices::make(privateFiles, ports.crypto, runtime);
    CaptureDiscardSettlement discards(captureSpool.privacyDiscards);

    ShellRuntime* shell = nullptr;
    // The process's own last task, in the runtime's scope: not one of the graph's, since it awaits the graph's stop,
    // which waits for all of those.
    concurrency::TaskHandle<void> stopping;
    linuxPlatform.application().setTerminationHandler([&] {
        if (!stopping.isValid())
            stopping = runtime.scope().spawn(runtime.main(), stopGraphAndLeaveLoop(runtime, shell));
    });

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
                       // A package manager installs this desktop's applications: no copy step to help with.
                       .applicationsDirectory = std::nullopt,
                       .makeRuntime =
                           [&](const TavrinLaunchPresentationState& presentation) {
                               auto built = std::make_unique<ShellRuntime>(
                                   ShellRuntime::Dependencies{
                                       .runtime = runtime,
                                       .platform = ports,
                                       .trace = trace,
                                       .lease = lease,
                                       .lifecycle = lifecycle,
                                       .captureSpool = &captureSpool,
                                       .launchDiagnostics = &launchDiagnostics,
                                       .returnFreeMemory = [] { platform::linux_host::returnFreeHeapMemory(); }},
                                   presentation);
                               shell = built.get();
                               return std::unique_ptr<LaunchedRuntime>(std::move(built));
                           },
                       .startRuntimeEvidence = [&] { launchDiagnostics.evidence->start(lifecycle.launchID()); }},
         .discards = &discards,
         .terminationCleanup = {}});
    if (!app)
        return 1; // the process port has already ended the process; this only keeps the compiler informed
    // After the launch probe, which answers with its own output only. A display whose host cannot start leaves the
    // application running headless, and says why.
    if (!desktopHost)
        loggers.app.error("desktop_host_unavailable",
                          {{"reason", desktopHost.error(), platform::Privacy::publicValue}});
    loggers.app.info("desktop_host", {{"toolkit", qtHost ? "qt" : "none", platform::Privacy::publicValue}});

    platform::linux_host::TerminationSignals signals(runtime.main(), [&](int signal) {
        loggers.app.notice("application_terminating", {{"signal", signal, platform::Privacy::publicValue}});
        ports.application.terminate();
    });

    // The event loop runs from its first turn on; the bootstrap's readiness poll waits for exactly this.
    runtime.main().post([&] { linuxPlatform.application().finishLaunching(); });
    runtime.main().run();

    // The graph has stopped: release the application object and let what its services still ran unwind.
    shell = nullptr;
    app.reset();
    settleMainLoop(runtime.main());
    return 0;
}
