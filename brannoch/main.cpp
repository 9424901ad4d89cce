// Process entry of the memory-supervisor helper on Linux. The application starts it from its own bundle with the one
// connection it will ever serve; the helper accepts it when the peer is the application it ships with, supervises it,
// and ends only through the session's exits. It writes no log, reads no settings and takes no arguments.
#include "brannoch/supervisor/CodeIdentityAuthority.h"
#include "brannoch/supervisor/RecoveryReceiptWriter.h"
#include "brannoch/supervisor/SupervisorListener.h"
#include "concurrency/RealTimeRuntime.h"
#include "platform/linux/LinuxCrypto.h"
#include "platform/linux/LinuxFileSystem.h"
#include "platform/linux/LinuxProcess.h"
#include "platform/linux/LinuxSystemState.h"
#include "platform/linux/ProcessAllocatorPolicy.h"
#include "platform/linux/ipc/LinuxCodeIdentity.h"
#include "platform/linux/ipc/LinuxSupervisorIpc.h"

#include <cstdint>
#include <unistd.h>

namespace {

// A build may bake the physical memory the thresholds are derived from (tests give a small machine a low hard limit);
// without it the machine's own counts.
constexpr const char* kAssumedPhysicalMemoryKey = "BrannochAssumedPhysicalMemoryBytes";

std::uint64_t physicalMemoryOf(const orvane::platform::Process& process, orvane::platform::SystemState& system) {
    if (const auto baked = process.infoValue(kAssumedPhysicalMemoryKey)) {
        if (const auto bytes = baked->asInteger(); bytes && *bytes > 0)
            return static_cast<std::uint64_t>(*bytes);
    }
    return system.physicalMemory();
}

} // namespace

int main() {
    using namespace orvane::platform::linux_host;

    // Before any thread allocates, as in the application.
    applyProcessAllocatorPolicy();
    orvane::concurrency::RealTimeRuntime runtime;
    LinuxProcess process;
    LinuxFileSystem fileSystem;
    LinuxCrypto crypto;
    LinuxSystemState systemState;
    LinuxCodeIdentity codeIdentity;
    LinuxSupervisorIpc ipc(codeIdentity);

    brannoch::CodeIdentityAuthority identities(codeIdentity, process.bundlePath(), ::getuid());
    brannoch::RecoveryReceiptWriter receiptWriter(fileSystem, crypto);
    brannoch::SupervisorListener listener({.queue = brannoch::SupervisorListener::makeQueue(runtime),
                                           .identities = identities,
                                           .codeIdentity = codeIdentity,
                                           .physicalMemory = [&] { return physicalMemoryOf(process, systemState); },
                                           .fileSystem = fileSystem,
                                           .receiptWriter = receiptWriter,
                                           .process = process});
    const auto listening =
        ipc.resumeListener([&](std::shared_ptr<orvane::platform::SupervisorHelperConnection> connection) {
            if (listener.shouldAcceptNewConnection(connection))
                return true;
            // The inherited connection is the only one this process will ever be offered: without it there is nothing
            // left to do.
            process.exitImmediately(0);
            return false;
        });
    if (!listening)
        return 1; // not started as the service: no connection can ever come
    runtime.main().run();
    return 0;
}
