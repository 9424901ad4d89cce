#include "tests/orvane/shell/desktop/RelayStandinServer.h"

#include "tests/support/BuildLocations.h"
#include "tests/support/ChildProgram.h"

#include <nlohmann/json.hpp>

#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>

namespace orvane::testsupport {

namespace {

// Bounds the whole wait for the addresses file; the child ending earlier cuts the wait short.
constexpr std::chrono::milliseconds kRelayStandinStartLimit{20000};
constexpr std::chrono::milliseconds kRelayStandinPoll{10};

std::vector<std::string> relayStandinLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

std::expected<std::unique_ptr<RelayStandinServer>, std::string>
RelayStandinServer::start(const std::filesystem::path& folder, const std::vector<std::string>& transcripts,
                          std::chrono::milliseconds processing) {
    std::unique_ptr<RelayStandinServer> server(new RelayStandinServer());
    server->folder_ = folder;
    std::filesystem::create_directories(folder);
    const auto scenario = folder / "scenario.json";
    {
        std::ofstream file(scenario, std::ios::binary | std::ios::trunc);
        file << nlohmann::json{{"transcripts", transcripts}, {"processing_ms", processing.count()}}.dump();
    }
    const char* path = std::getenv("PATH");
    // PATH falls back to /usr/bin:/bin when unset, and HOME points into the folder.
    auto pid = spawnProgram(kRelayStandinExecutable, {"--scenario", scenario.string(), "--out", folder.string()},
                            {"PATH=" + std::string(path ? path : "/usr/bin:/bin"), "HOME=" + folder.string()},
                            folder / "out", folder / "err");
    if (!pid)
        return std::unexpected(pid.error());
    server->pid_ = *pid;

    // The addresses file is renamed into place whole, after the certificate's.
    const auto deadline = std::chrono::steady_clock::now() + kRelayStandinStartLimit;
    while (!std::filesystem::exists(folder / "relay-standin.url")) {
        int status = 0;
        // With WNOHANG this returns the pid only once the child has exited, which also reaps it.
        // Setting pid_ to -1 keeps the destructor from stopping an id that was already reaped.
        if (::waitpid(server->pid_, &status, WNOHANG) == server->pid_) {
            server->pid_ = -1;
            return std::unexpected("the relay stand-in ended: " + readWholeFile(folder / "err"));
        }
        if (std::chrono::steady_clock::now() > deadline)
            return std::unexpected("the relay stand-in did not serve in time: " + readWholeFile(folder / "err"));
        std::this_thread::sleep_for(kRelayStandinPoll);
    }
    const auto addresses = relayStandinLines(readWholeFile(folder / "relay-standin.url"));
    // The first line is the primary endpoint and the second is the relay route; any further lines
    // are ignored.
    if (addresses.size() < 2)
        return std::unexpected("the relay stand-in wrote no addresses");
    server->baseURL_ = addresses[0];
    server->relayRouteBaseURL_ = addresses[1];
    server->certificatePem_ = readWholeFile(folder / "relay-standin-ca.pem");
    return server;
}

RelayStandinServer::~RelayStandinServer() {
    // pid_ is -1 when spawning failed or the child was already reaped.
    if (pid_ > 0)
        stopChild(pid_);
}

std::string RelayStandinServer::output() const {
    return readWholeFile(folder_ / "out");
}

} // namespace orvane::testsupport
