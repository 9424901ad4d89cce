// Process entry of the application on Linux: the real ports, the composition root, the main loop until SIGTERM or
// SIGINT, then an orderly stop of the graph.
#include "concurrency/RealTimeRuntime.h"
#include "concurrency/Spawn.h"
#include "orvane/shell/AppGraph.h"
#include "platform/linux/TerminationSignals.h"
#include "platform/linux/app/LinuxPlatform.h"

#include <utility>

namespace {

using namespace orvane;

concurrency::Task<void> stopAndQuit(AppGraph& graph, int signal) {
    graph.foundation().loggers.app.notice("application_terminating",
                                          {{"signal", signal, platform::Privacy::publicValue}});
    co_await graph.stop();
    graph.runtime().main().stop();
}

} // namespace

int main() {
    // Before any thread starts, so every thread inherits the mask and only the signal watcher sees them.
    platform::linux_host::TerminationSignals::blockInCallingThread();

    concurrency::RealTimeRuntime runtime;
    platform::linux_host::LinuxPlatform linuxPlatform(runtime);
    AppGraph graph(runtime, linuxPlatform.platform());

    // Not one of the graph's own tasks: the graph's stop waits for all of those.
    concurrency::TaskHandle<void> stopping;
    platform::linux_host::TerminationSignals signals(runtime.main(), [&](int signal) {
        if (!stopping.isValid())
            stopping = concurrency::spawn(runtime.main(), stopAndQuit(graph, signal));
    });

    const auto& process = linuxPlatform.process();
    graph.foundation().loggers.app.notice(
        "application_started", {{"pid", process.processId(), platform::Privacy::publicValue},
                                {"bundle", process.bundleIdentifier().value_or(""), platform::Privacy::publicValue}});
    runtime.main().run();
    return 0;
}
