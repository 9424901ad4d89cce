/*
 * Runs one Python script of tests/support/programs as a child in a temporary folder, after an
 * optional callback has filled that folder. It then waits until the script writes its listening
 * port into FOLDER/port. The child's id is stored before the wait, so the destructor stops the
 * child even when start fails.
 */
#include "tests/support/PythonPeer.h"

#include "tests/support/BuildLocations.h"
#include "tests/support/ChildProgram.h"

#include <chrono>
#include <thread>

namespace orvane::testsupport {

namespace {

constexpr auto kPythonPeerStartLimit = std::chrono::seconds(20);

} // namespace

std::expected<std::unique_ptr<PythonPeer>, std::string>
PythonPeer::start(const std::string& script, const std::vector<std::string>& arguments,
                  const std::function<void(const std::filesystem::path& folder)>& prepare) {
    const auto python = systemPython();
    if (!python)
        return std::unexpected("no python3 (scripts/setup installs it)");
    std::unique_ptr<PythonPeer> peer(new PythonPeer());
    const auto& folder = peer->folder_.path();
    // Runs before the spawn, so the files the peer reads at start are already in place.
    if (prepare)
        prepare(folder);
    std::vector<std::string> command{
        (std::filesystem::path(kSourceDirectory) / "tests/support/programs" / script).string(), folder.string()};
    // The command is the script path, then the folder, then the caller's arguments in their order.
    command.insert(command.end(), arguments.begin(), arguments.end());
    auto pid = spawnProgram(*python, command, {"PATH=/usr/bin:/bin", "PYTHONDONTWRITEBYTECODE=1"},
                            folder / "output.txt", folder / "errors.txt");
    if (!pid)
        return std::unexpected(pid.error());
    peer->pid_ = *pid;
    const auto limit = std::chrono::steady_clock::now() + kPythonPeerStartLimit;
    while (std::chrono::steady_clock::now() < limit) {
        const std::string port = readFile(folder / "port");
        if (!port.empty()) {
            // Narrowed to the 16 bits of a port.
            peer->port_ = static_cast<std::uint16_t>(std::stoi(port));
            return peer;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The script's error output goes into the reason, to explain why it never announced a port.
    return std::unexpected("the Python peer " + script + " did not start: " + peer->errors());
}

PythonPeer::~PythonPeer() {
    if (pid_ > 0)
        stopChild(pid_);
}

std::vector<std::string> PythonPeer::lines(const std::string& file) const {
    return completeLinesOf(folder_.path() / file);
}

std::string PythonPeer::errors() const {
    return readWholeFile(folder_.path() / "errors.txt");
}

} // namespace orvane::testsupport
