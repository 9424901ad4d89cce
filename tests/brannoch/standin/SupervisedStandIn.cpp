// A small program that stands in for the application under its supervisor, for the end-to-end test: it runs the
// application's own supervisor client and receipt consumer on the Linux ports. At launch it consumes a recovery
// receipt if there is one; then, if it consumed none, it connects to the helper beside it and, once bound, grows its
// memory far past the hard limit and agrees to be terminated when asked. A launch that consumed a receipt stays idle
// until it is stopped (a minute at most). Every step is appended as one line to the file named by
// ORVANE_STANDIN_REPORT.
#include "concurrency/RealTimeRuntime.h"
#include "orvane/shell/memory/MemorySupervisorReceiptConsumer.h"
#include "orvane/shell/memory/PublicReleaseMemorySupervisorClient.h"
#include "platform/linux/LinuxCrypto.h"
#include "platform/linux/LinuxFileSystem.h"
#include "platform/linux/LinuxLog.h"
#include "platform/linux/LinuxProcess.h"
#include "platform/linux/ipc/LinuxCodeIdentity.h"
#include "platform/linux/ipc/LinuxSupervisorIpc.h"
#include "platform/linux/ipc/LinuxTaskControl.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t kStandInGrowthBytes = 192u << 20;
constexpr std::size_t kStandInChunkBytes = 4u << 20;

void report(const std::string& line) {
    const char* path = std::getenv("ORVANE_STANDIN_REPORT");
    if (path == nullptr)
        return;
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const std::string text = line + " pid=" + std::to_string(::getpid()) + "\n";
    (void)!::write(fd, text.data(), text.size()); // one append per line keeps lines of both launches whole
    ::close(fd);
}

// Touched memory, so that it counts as resident.
std::vector<std::unique_ptr<char[]>> growMemory() {
    std::vector<std::unique_ptr<char[]>> chunks;
    for (std::size_t grown = 0; grown < kStandInGrowthBytes; grown += kStandInChunkBytes) {
        chunks.push_back(std::make_unique<char[]>(kStandInChunkBytes));
        std::memset(chunks.back().get(), 0x5a, kStandInChunkBytes);
    }
    return chunks;
}

} // namespace

int main() {
    using namespace orvane;
    using namespace orvane::platform::linux_host;

    concurrency::RealTimeRuntime runtime;
    LinuxProcess process;
    LinuxFileSystem fileSystem;
    LinuxCrypto crypto;
    LinuxLog log(platform::LogLevel::error);

    const std::string bundle = process.bundleIdentifier().value_or("");
    const bool consumed = MemorySupervisorReceiptConsumer(fileSystem, crypto).consumeRecoveryReceipt(bundle);
    report(std::string("launch consumed=") + (consumed ? "1" : "0"));
    if (consumed) {
        // Idle until the test stops it, and never longer than a minute: a test that failed must not leave it behind.
        runtime.main().postAfter(std::chrono::seconds(60), [&runtime] { runtime.main().stop(); });
        runtime.main().run();
        return 0;
    }

    LinuxCodeIdentity codeIdentity;
    LinuxSupervisorIpc ipc(codeIdentity);
    LinuxTaskControl tasks;
    std::vector<std::unique_ptr<char[]>> ballast;
    auto client = PublicReleaseMemorySupervisorClient::make(
        {.runtime = runtime, .process = process, .ipc = {ipc, tasks, codeIdentity}, .crypto = crypto, .log = log},
        {.pressure =
             [](MemorySupervisorPressureLevel level) { report("pressure level=" + std::to_string(rawValue(level))); },
         .finalization =
             [](bool enforceDeadline) {
                 report(std::string("prepare enforce=") + (enforceDeadline ? "1" : "0"));
                 return true; // ready; the helper ends us
             },
         .failure =
             [] {
                 report("unavailable");
                 std::_Exit(3);
             },
         .health =
             [&ballast](MemorySafetyDiagnosticAction action) {
                 report("health " + std::string(memorySafetyDiagnosticActionName(action)));
                 if (action == MemorySafetyDiagnosticAction::helperBound) {
                     ballast = growMemory();
                     report("grown");
                 }
             }});
    if (!client) {
        report("no client");
        return 2;
    }
    client->activate();
    runtime.main().run();
    return 0;
}
