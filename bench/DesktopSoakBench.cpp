// A thousand dictations in one run of the whole application: the desktop simulator plays the soak scenario (every
// host, Escape and «Вернуть», cancels, short taps, relay 500s, resets, stalls past the budget, late answers, moves
// away and a target that quits) and measures the process every hundred dictations. Printed beside their targets:
// the real time a dictation costs, what the process's memory, descriptors and threads do from dictation 100 to the
// end, the files left beside the history's, and the simulator's counts of transcripts landed or offered.
#include "tests/support/BuildLocations.h"
#include "tests/support/ChildProgram.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

using orvane::testsupport::kDesktopSimExecutable;
using orvane::testsupport::kSourceDirectory;

// From dictation 100 on, the application has made every kind of object it keeps: what it holds after that grows
// with the history's catalog, a few hundred bytes an entry, and with what the session trace keeps in memory of its
// retained events (some 45 a dictation, held in a spill file): one summary per retained session and a block index of
// 8 bytes per 64 events.
constexpr double kMostResidentGrowthKiB = 1024;
// The session trace retains its newest events, cut back to 60,000 once they pass this.
constexpr double kMostTraceRingEvents = 61'000;
// The session trace rotates its file into an archive it keeps within this many bytes.
constexpr double kTraceArchiveBudget = 54'525'952;

struct Figure {
    std::string name;
    double value;
    std::string target;
    bool met;
};

std::filesystem::path makeSoakFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvane-soak-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        std::abort();
    return pattern;
}

// Plays the scenario; the simulator's JSON report, whatever its exit (a failed count is a figure to print too).
std::optional<nlohmann::json> playSoak(const std::filesystem::path& scenario, const std::filesystem::path& folder,
                                       std::string& error) {
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable)
        environment.emplace_back(*variable);
    const auto output = folder / "report.json";
    const auto errors = folder / "errors.txt";
    const auto pid = orvane::testsupport::spawnProgram(kDesktopSimExecutable, {"--json", scenario.string()},
                                                       environment, output, errors);
    if (!pid) {
        error = pid.error();
        return std::nullopt;
    }
    int status = 0;
    while (::waitpid(*pid, &status, 0) < 0 && errno == EINTR) {
    }
    auto report = nlohmann::json::parse(orvane::testsupport::readWholeFile(output), nullptr, false);
    if (!report.is_object() || !report["soak"].is_object()) {
        error = "the simulator gave no soak report: " + orvane::testsupport::readWholeFile(errors);
        return std::nullopt;
    }
    return report;
}

std::vector<Figure> soakFigures(const nlohmann::json& report) {
    const auto& probes = report["soak"]["probes"];
    const auto& last = probes.back();
    // The probe after dictation 100 (the first after the start when a soak is shorter).
    nlohmann::json settled = probes.size() > 1 ? probes[1] : probes[0];
    for (const auto& probe : probes) {
        if (probe["dictations"].get<int>() == 100)
            settled = probe;
    }
    const double dictations = last["dictations"].get<double>();
    const double measuredDictations = dictations - settled["dictations"].get<double>();
    const auto growth = [&](const char* key) { return last[key].get<double>() - settled[key].get<double>(); };
    const auto& tally = report["tally"];
    const auto& soak = report["soak"];
    const double residentGrowth = growth("resident_kib");
    double undelivered = 0;
    for (const auto& [kind, count] : soak["undelivered_by_kind"].items())
        undelivered += count.get<double>();
    const double msPerDictation = last["elapsed_ms"].get<double>() / dictations;
    std::vector<Figure> figures{
        {"dictations", dictations, "1000", dictations >= 1000},
        // No target: a dictation is held a second or two on virtual time, and its real time is the encoding, the
        // loopback exchanges (virtual time follows the wall clock while one is in flight) and the stalls that wait
        // out the relay's budget for real.
        {"ms per dictation (real)", msPerDictation, "-", true},
        {"RSS KiB after dictation 100", settled["resident_kib"].get<double>(), "-", true},
        {"RSS KiB at the end", last["resident_kib"].get<double>(), "-", true},
        {"RSS growth KiB from 100 to end", residentGrowth, "<= 1024", residentGrowth <= kMostResidentGrowthKiB},
        {"RSS growth bytes per dictation", measuredDictations > 0 ? residentGrowth * 1024 / measuredDictations : 0, "-",
         true},
        {"heap in use growth KiB from 100 to end", growth("heap_in_use_kib"), "-", true},
        {"descriptors growth from 100 to end", growth("descriptors"), "<= 0", growth("descriptors") <= 0},
        {"threads growth from 100 to end", growth("threads"), "<= 0", growth("threads") <= 0},
        {"pending tasks growth from 100 to end", growth("pending_tasks"), "<= 0", growth("pending_tasks") <= 0},
        // The session trace's retained events: they fill with every dictation's events until they are cut back.
        {"trace ring events growth from 100 to end", growth("trace_ring_events"), "-", true},
        {"trace ring events at the end", last["trace_ring_events"].get<double>(), "<= 61000",
         last["trace_ring_events"].get<double>() <= kMostTraceRingEvents},
        {"files beside the history's, growth from 100", growth("other_files"), "<= 0", growth("other_files") <= 0},
        {"trace archive bytes at the end", last["trace_archive_bytes"].get<double>(), "<= 54525952",
         last["trace_archive_bytes"].get<double>() <= kTraceArchiveBudget},
        {"history files of no entry", last["stray_history_files"].get<double>(), "0",
         last["stray_history_files"].get<double>() == 0},
        {"landed more than once", tally["landed_more_than_once"].get<double>(), "0",
         tally["landed_more_than_once"].get<double>() == 0},
        {"landed and offered for manual paste", tally["landed_and_left_for_manual_paste"].get<double>(), "0",
         tally["landed_and_left_for_manual_paste"].get<double>() == 0},
        {"transcripts twice in the fields", soak["transcripts_in_fields_more_than_once"].get<double>(), "0",
         soak["transcripts_in_fields_more_than_once"].get<double>() == 0},
        {"kept but neither landed nor offered", soak["kept_but_neither_landed_nor_offered"].get<double>(), "0",
         soak["kept_but_neither_landed_nor_offered"].get<double>() == 0},
        {"kept in history after an error", soak["kept_after_an_error"].get<double>(), "-", true},
        {"not delivered though the kind should be", undelivered, "0", undelivered == 0},
        {"unmet expectations", static_cast<double>(report["unmet_expectations"].size()), "0",
         report["unmet_expectations"].empty()},
    };
    return figures;
}

void DesktopSoak1000Dictations(benchmark::State& state) {
    const auto scenario = std::filesystem::path(kSourceDirectory) / "tools/orvane-desktop-sim/scenarios/soak-1000.json";
    for (auto _ : state) {
        const auto folder = makeSoakFolder();
        std::string error;
        const auto report = playSoak(scenario, folder, error);
        std::filesystem::remove_all(folder);
        if (!report) {
            state.SkipWithError(error.c_str());
            return;
        }
        std::printf("\n%-44s %12s  %-12s\n", "soak figure", "value", "target");
        for (const auto& figure : soakFigures(*report)) {
            std::printf("%-44s %12.1f  %-12s %s\n", figure.name.c_str(), figure.value, figure.target.c_str(),
                        figure.met ? "met" : "MISSED");
            state.counters[figure.name] = figure.value;
        }
        for (const auto& line : (*report)["unmet_expectations"])
            std::printf("unmet: %s\n", line.get<std::string>().c_str());
        std::fflush(stdout);
    }
}

} // namespace

BENCHMARK(DesktopSoak1000Dictations)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
