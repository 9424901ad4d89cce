/*
 * Builds an AppMemorySafetyController on virtual time over a simulated system whose footprint
 * provider pops scripted measurements and then falls back to a steady value. The controller's
 * callbacks record mitigations and diagnostic reports, count exit questions and deadline calls,
 * and answer both from the owner flags. The exit callback only increments `exits`, and the ledger
 * writes to simulated preferences. A test sets the script or the flags, calls start(), then
 * sample() to advance the timer.
 */
#pragma once

#include "concurrency/VirtualTime.h"
#include "orvane/shell/memory/AppMemorySafetyController.h"
#include "platform/sim/SimLog.h"
#include "platform/sim/SimPreferences.h"
#include "platform/sim/SimSystemState.h"

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvane::testsupport {

// A memory safety controller on virtual time with a scripted footprint, a recording owner and a counted exit.
struct MemorySafetyControllerWorld {
    struct Report {
        AppMemorySafetyController::DiagnosticAction action;
        std::optional<std::uint64_t> footprint;
        std::optional<std::uint64_t> peak;
        std::uint64_t hardThreshold;
    };

    concurrency::VirtualTime time;
    platform::sim::SimSystemState system;
    // Declared before `ledger`, so it is already built when the ledger's initializer runs.
    std::shared_ptr<platform::sim::SimPreferencesSuite> defaults =
        std::make_shared<platform::sim::SimPreferencesSuite>("com.varnel.dictation");
    platform::sim::SimLog log;
    std::shared_ptr<MemorySafetyEventLedger> ledger =
        std::make_shared<MemorySafetyEventLedger>(defaults, platform::Logger(log, "com.varnel.dictation", "app"));
    // Derived from the physical memory size by AppMemorySafetyLimits::standard; hard() and
    // recovery() read their thresholds from here.
    AppMemorySafetyLimits limits;

    // Measurements in order; once the script runs out, `steadyFootprint` is measured. None fails the measurement.
    std::deque<std::optional<std::uint64_t>> script;
    // 100ull << 20 is 104,857,600 bytes (100 MiB).
    std::optional<std::uint64_t> steadyFootprint = 100ull << 20;

    // Kept in the order the controller emitted them; reportsOf counts them per action.
    std::vector<Report> reports;
    std::vector<AppMemoryPressureLevel> mitigations;
    bool ownerMayExit = false;
    bool ownerConfirmsDeadline = false;
    int exitQuestions = 0;
    int deadlineCalls = 0;
    int exits = 0;
    std::shared_ptr<AppMemorySafetyController> controller;

    // The default of 8ull << 30 is 8 GiB of physical memory.
    explicit MemorySafetyControllerWorld(std::uint64_t physicalMemory = 8ull << 30)
        : limits(AppMemorySafetyLimits::standard(physicalMemory)) {
        // Every measurement, including the controller's own samples, goes through this lambda, so
        // a queued nullopt makes that one measurement fail.
        system.setFootprintProvider([this]() -> std::optional<std::uint64_t> {
            if (script.empty())
                return steadyFootprint;
            auto next = script.front();
            script.pop_front();
            return next;
        });
        // The initial footprint is measured here, before any test can fill `script`, so it always
        // takes `steadyFootprint`.
        controller = AppMemorySafetyController::make(
            time, system, limits, AppMemorySafetyController::currentPhysicalFootprint(system),
            AppMemorySafetyController::systemUptime(time), [this] { ++exits; }, ledger);
        controller->setOnMitigation([this](AppMemoryPressureLevel level) { mitigations.push_back(level); });
        controller->setOnDiagnosticEvent([this](AppMemorySafetyController::DiagnosticAction action,
                                                std::optional<std::uint64_t> footprint,
                                                std::optional<std::uint64_t> peak, std::uint64_t hard) {
            reports.push_back({action, footprint, peak, hard});
        });
        // The returned flag is the owner's answer to whether the controller may go on to exit.
        controller->setOnPersistentHardLimit([this] {
            ++exitQuestions;
            return ownerMayExit;
        });
        controller->setOnFinalizationDeadlineExceeded([this] {
            ++deadlineCalls;
            return ownerConfirmsDeadline;
        });
    }

    std::uint64_t hard() const { return limits.hardFootprintBytes; }
    std::uint64_t recovery() const { return limits.recoveryFootprintBytes; }

    // Running until idle lets any work that start() posted finish before the test inspects state.
    void start() {
        controller->start();
        time.runUntilIdle();
    }
    // Lets `count` timer samples happen (5 s apart).
    void sample(int count = 1) {
        for (int i = 0; i < count; ++i)
            time.advance(std::chrono::seconds(5));
    }
    // Returns 0 when no report of that action arrived.
    std::size_t reportsOf(AppMemorySafetyController::DiagnosticAction action) const {
        std::size_t count = 0;
        for (const auto& report : reports)
            count += report.action == action ? 1 : 0;
        return count;
    }
    std::int64_t ledgerCount(MemorySafetyEventLedger::Event event) const { return ledger->count(event); }
};

} // namespace orvane::testsupport
