/*
 * Runs the Python relay script as a child in a temporary folder and reads back what it records
 * there: start waits for its ready file, and the counters read the log files it appends to.
 */
#include "tests/support/BusConnectionDropper.h"

#include "tests/support/BuildLocations.h"
#include "tests/support/ChildProgram.h"

#include <chrono>
#include <filesystem>
#include <sys/wait.h>
#include <thread>

namespace orvane::testsupport {

namespace {

constexpr auto kDropperStartLimit = std::chrono::seconds(20);

} // namespace

std::expected<std::unique_ptr<BusConnectionDropper>, std::string>
BusConnectionDropper::start(const std::string& busAddress, const std::string& rule) {
    const auto python = systemPython();
    if (!python)
        return std::unexpected("no python3 (scripts/setup installs it)");
    std::unique_ptr<BusConnectionDropper> dropper(new BusConnectionDropper());
    const auto& folder = dropper->folder_.path();
    // The script learns its folder, the real bus and the rule from its arguments; it gets only a
    // fixed PATH and no bytecode files, since spawnProgram passes exactly this environment.
    auto pid = spawnProgram(
        *python,
        {(std::filesystem::path(kSourceDirectory) / "tests/support/programs/bus_connection_dropper.py").string(),
         folder.string(), busAddress, rule},
        {"PATH=/usr/bin:/bin", "PYTHONDONTWRITEBYTECODE=1"}, folder / "output.txt", folder / "errors.txt");
    if (!pid)
        return std::unexpected(pid.error());
    dropper->pid_ = *pid;
    // The relay's listening socket lies in its folder, so the address is known before the relay is
    // ready.
    dropper->address_ = "unix:path=" + (folder / "bus").string();
    const auto limit = std::chrono::steady_clock::now() + kDropperStartLimit;
    while (!std::filesystem::exists(folder / "ready")) {
        int status = 0;
        // Reaps a relay that exited during start and clears pid_, so the destructor does not
        // signal a reaped pid.
        if (::waitpid(dropper->pid_, &status, WNOHANG) == dropper->pid_) {
            dropper->pid_ = -1;
            return std::unexpected("the bus relay stopped at start: " + readWholeFile(folder / "errors.txt"));
        }
        if (std::chrono::steady_clock::now() > limit)
            return std::unexpected("the bus relay did not listen in time: " + readWholeFile(folder / "errors.txt"));
        // Polls a process that is starting up; nothing of the code under test waits here.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return dropper;
}

BusConnectionDropper::~BusConnectionDropper() {
    if (pid_ > 0)
        stopChild(pid_);
}

// Only complete lines count, so a record the relay is still writing is not read half-way.
std::vector<std::string> BusConnectionDropper::lines(const std::string& file) const {
    return completeLinesOf(folder_.path() / file);
}

// One line per dropped connection.
std::size_t BusConnectionDropper::connectionsDropped() const {
    return lines("dropped.txt").size();
}

std::vector<std::string> BusConnectionDropper::callsSent() const {
    return lines("calls.txt");
}

} // namespace orvane::testsupport
