// orvane-desktop-sim: the whole application on the simulated desktop against the relay stand-in. Plays one scenario
// file (the focused application, the speech, the hotkey, the relay's answers and faults, the desktop's changes) and
// reports what happened: a timeline of the session's trace events and the simulator's markers, then the field's final
// text, the history entry and the outcome, checked against the scenario's expectations.
//
//     orvane-desktop-sim [--json | --events] [--standin PATH] [--keep] SCENARIO
//
// Exit status: 0 when every expectation holds, 1 when one fails (each printed), 2 for a bad scenario or usage, 3 when
// the stand-in cannot start. --json prints the report as JSON; --events only the timeline's event names; --keep
// leaves the run's temporary folder (the application's files, the stand-in's log and upload records) in place. The
// stand-in never outlives this program: killed or crashed, it leaves neither the stand-in nor (without --keep) the
// run's folder behind.

#include "platform/linux/ProcessAllocatorPolicy.h"
#include "tools/orvane-desktop-sim/DesktopScenario.h"
#include "tools/orvane-desktop-sim/DesktopSimulation.h"
#include "tools/orvane-desktop-sim/SimulationReport.h"
#include "tools/orvane-desktop-sim/StandinHttpSessionFactory.h"
#include "tools/orvane-desktop-sim/StandinProcess.h"
#include "tools/orvane-desktop-sim/UploadArrivals.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

namespace {

using namespace orvane;
using namespace std::chrono_literals;

constexpr int kExitHolds = 0;
constexpr int kExitUnmet = 1;
constexpr int kExitBadScenario = 2;
constexpr int kExitNoStandin = 3;

enum class Format { text, json, events };

struct Options {
    std::filesystem::path scenario;
    std::optional<std::filesystem::path> standin;
    Format format = Format::text;
    bool keep = false;
};

std::optional<Options> parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--json") {
            options.format = Format::json;
        } else if (argument == "--events") {
            options.format = Format::events;
        } else if (argument == "--keep") {
            options.keep = true;
        } else if (argument == "--standin" && i + 1 < argc) {
            options.standin = argv[++i];
        } else if (!argument.starts_with("-") && options.scenario.empty()) {
            options.scenario = argument;
        } else {
            return std::nullopt;
        }
    }
    if (options.scenario.empty()) {
        return std::nullopt;
    }
    return options;
}

// The stand-in of the same build: beside this program's folder.
std::filesystem::path defaultStandin() {
    const auto self = std::filesystem::canonical("/proc/self/exe");
    return self.parent_path().parent_path() / "relay-standin" / "relay-standin";
}

// A fresh private folder for one run.
std::filesystem::path makeRunFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        (base != nullptr && *base != '\0' ? std::string(base) : std::string("/tmp")) + "/orvane-desktop-sim-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "cannot make a temporary folder");
    }
    return pattern;
}

// The stand-in appends the record of an upload a few milliseconds after the upload arrives, so the last ones may still
// be on their way to the file when the application stops. Every upload the stand-in answered is recorded: the wait
// ends when their records are all in, or when the stand-in is gone. The guard is only for a stand-in that hangs.
constexpr auto kUploadRecordGuard = 120s;

void waitForUploadRecords(desktopsim::StandinProcess& standin,
                          const std::map<std::string, std::size_t>& answeredUploads) {
    desktopsim::UploadArrivals arrivals(standin.uploadRecordFile());
    const auto guard = std::chrono::steady_clock::now() + kUploadRecordGuard;
    while (true) {
        arrivals.refresh();
        if (arrivals.holdsAll(answeredUploads)) {
            return;
        }
        if (!standin.serving()) {
            // What it wrote before it went is all there will be.
            arrivals.refresh();
            return;
        }
        if (std::chrono::steady_clock::now() > guard) {
            std::fprintf(stderr, "orvane-desktop-sim: the stand-in has not recorded every upload it answered\n");
            return;
        }
        std::this_thread::sleep_for(5ms);
    }
}

int play(const Options& options) {
    const auto scenario = desktopsim::DesktopScenario::load(options.scenario);
    const auto folder = makeRunFolder();
    const auto started = std::chrono::steady_clock::now();
    int status = kExitUnmet;
    try {
        const auto relayScenario = folder / "relay-scenario.json";
        std::ofstream(relayScenario) << scenario.relay().toJson().dump(2);
        std::optional<desktopsim::StandinProcess> standin;
        try {
            standin.emplace(desktopsim::StandinProcess::Launch{
                .executable = options.standin.value_or(defaultStandin()),
                .scenarioFile = relayScenario,
                .folder = folder / "standin",
                .extraArguments = {"--auth-issuer",
                                   std::string(desktopsim::DesktopSimulation::kHostedBackendOrigin) + "/auth/v1",
                                   "--anon-key", std::string(desktopsim::DesktopSimulation::kAnonKey)},
                // Should this program die before it cleans up, the stand-in takes the run's folder with it.
                .removeWhenOrphaned = options.keep ? std::nullopt : std::optional(folder)});
        } catch (const desktopsim::StandinError& error) {
            std::fprintf(stderr, "orvane-desktop-sim: %s\n", error.what());
            status = kExitNoStandin;
            throw;
        }
        std::filesystem::create_directories(folder / "desktop");
        desktopsim::SimulationResult result;
        std::map<std::string, std::size_t> answeredUploads;
        {
            desktopsim::DesktopSimulation simulation(scenario, standin->addresses(), folder / "desktop");
            result = simulation.run();
            simulation.stopApplication();
            answeredUploads = simulation.answeredUploads();
        }
        waitForUploadRecords(*standin, answeredUploads);
        desktopsim::annotateUploads(result, standin->uploadRecordFile());
        const auto unmet = desktopsim::unmetExpectations(scenario, result);
        switch (options.format) {
        case Format::text:
            std::fputs(desktopsim::textReport(result, unmet).c_str(), stdout);
            std::printf("wall time: %lld ms\n",
                        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                   std::chrono::steady_clock::now() - started)
                                                   .count()));
            break;
        case Format::json:
            std::fputs(desktopsim::jsonReport(result, unmet).c_str(), stdout);
            break;
        case Format::events:
            std::fputs(desktopsim::eventSequence(result).c_str(), stdout);
            for (const auto& line : unmet) {
                std::fprintf(stderr, "expectation failed: %s\n", line.c_str());
            }
            break;
        }
        status = unmet.empty() ? kExitHolds : kExitUnmet;
    } catch (const desktopsim::StandinError&) {
    } catch (const std::exception& error) {
        std::fprintf(stderr, "orvane-desktop-sim: %s\n", error.what());
        status = kExitUnmet;
    }
    std::fflush(stdout);
    if (options.keep) {
        std::fprintf(stderr, "orvane-desktop-sim: the run's files are in %s\n", folder.c_str());
    } else {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    return status;
}

} // namespace

int main(int argc, char** argv) {
    // Before any thread allocates, as the application's entry does: the soak measures the process it would be.
    platform::linux_host::applyProcessAllocatorPolicy();
    const auto options = parseOptions(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: orvane-desktop-sim [--json | --events] [--standin PATH] [--keep] SCENARIO\n");
        return kExitBadScenario;
    }
    try {
        return play(*options);
    } catch (const tools::ScenarioError& error) {
        std::fprintf(stderr, "orvane-desktop-sim: bad scenario %s: %s\n", options->scenario.c_str(), error.what());
        return kExitBadScenario;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "orvane-desktop-sim: %s\n", error.what());
        return kExitUnmet;
    }
}
