/*
 * Table-driven checks of the pressure state machine. Each case feeds footprints, named by a
 * threshold plus a byte offset, together with a system level, and compares the returned
 * transition, the admission state and the level after every sample. The cases run on 4 GiB and 6
 * GiB limits. Separate tests cover how resetCounts restarts the hard run and how out-of-order
 * limits are refused.
 */
#include "orvane/shell/memory/AppMemorySafetyStateMachine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane {
namespace {

using Level = AppMemoryPressureLevel;

// A footprint named by the threshold it sits on, plus an offset in bytes.
enum class Mark { zero, warning, critical, hard, recovery };

// One step of a case: the footprint to feed, the system level, the expected level and flags, and
// whether admission is closed after it.
struct MachineSample {
    Mark mark;
    std::int64_t offset;
    Level system;
    Level level;
    // Flags of the expected transition: C changed, J admission just closed, R reopened, H hard limit active.
    const char* flags;
    bool closedAfter;
};

struct MachineCase {
    const char* name;
    std::vector<MachineSample> samples;
};

// The offset is added in signed arithmetic, so -1 gives the byte just below a threshold and +1 the
// byte just above it.
std::uint64_t machineFootprint(const AppMemorySafetyLimits& limits, Mark mark, std::int64_t offset) {
    std::uint64_t base = 0;
    switch (mark) {
    case Mark::zero:
        base = 0;
        break;
    case Mark::warning:
        base = limits.warningFootprintBytes;
        break;
    case Mark::critical:
        base = limits.criticalFootprintBytes;
        break;
    case Mark::hard:
        base = limits.hardFootprintBytes;
        break;
    case Mark::recovery:
        base = limits.recoveryFootprintBytes;
        break;
    }
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(base) + offset);
}

// Each flag letter may appear anywhere in the string; the expected transition sets a field only
// for the letters present.
AppMemorySafetyStateMachine::Transition machineTransition(Level level, const std::string& flags) {
    AppMemorySafetyStateMachine::Transition transition;
    transition.level = level;
    transition.levelChanged = flags.find('C') != std::string::npos;
    transition.admissionJustClosed = flags.find('J') != std::string::npos;
    transition.admissionReopened = flags.find('R') != std::string::npos;
    transition.hardLimitActive = flags.find('H') != std::string::npos;
    return transition;
}

// Short aliases keep each table row on one line.
constexpr Level N = Level::normal;
constexpr Level W = Level::warning;
constexpr Level Cr = Level::critical;
constexpr Level Hl = Level::hardLimit;

const std::vector<MachineCase>& machineCases() {
    // In these cases the first hard sample reads critical, and only the third consecutive one
    // gives hardLimit with CJH. A sample one byte off the threshold restarts either count. Coming
    // back to hard while admission is already closed shows CH without J. Falling to normal carries
    // no C flag, and admission still waits for three low samples before R.
    static const std::vector<MachineCase> cases = {
        {"a footprint exactly on a threshold reaches it",
         {{Mark::warning, -1, N, N, "", false},
          {Mark::warning, 0, N, W, "C", false},
          {Mark::critical, -1, N, W, "", false},
          {Mark::critical, 0, N, Cr, "C", false},
          {Mark::hard, -1, N, Cr, "", false}}},
        {"the third consecutive hard sample closes admission",
         {{Mark::hard, 0, N, Cr, "C", false},
          {Mark::hard, 0, N, Cr, "", false},
          {Mark::hard, 0, N, Hl, "CJH", true},
          {Mark::hard, 0, N, Hl, "H", true}}},
        {"a sample below hard restarts the hard count",
         {{Mark::hard, 0, N, Cr, "C", false},
          {Mark::hard, 0, N, Cr, "", false},
          {Mark::hard, -1, N, Cr, "", false},
          {Mark::hard, 0, N, Cr, "", false},
          {Mark::hard, 0, N, Cr, "", false},
          {Mark::hard, 0, N, Hl, "CJH", true}}},
        {"recovery needs three consecutive samples at or below the recovery threshold",
         {{Mark::hard, 0, N, Cr, "C", false},
          {Mark::hard, 0, N, Cr, "", false},
          {Mark::hard, 0, N, Hl, "CJH", true},
          {Mark::recovery, 0, N, Cr, "C", true},
          {Mark::recovery, 1, N, Cr, "", true},
          {Mark::recovery, 0, N, Cr, "", true},
          {Mark::recovery, 0, N, Cr, "", true},
          {Mark::recovery, 0, N, Cr, "R", false}}},
        {"admission stays closed while the level already reads normal",
         {{Mark::hard, 0, N, Cr, "C", false},
          {Mark::hard, 0, N, Cr, "", false},
          {Mark::hard, 0, N, Hl, "CJH", true},
          {Mark::zero, 0, N, N, "", true},
          {Mark::zero, 0, N, N, "", true},
          {Mark::zero, 0, N, N, "R", false},
          {Mark::zero, 0, N, N, "", false}}},
        {"a return to the hard limit while closed does not close again",
         {{Mark::hard, 0, N, Cr, "C", false},
          {Mark::hard, 0, N, Cr, "", false},
          {Mark::hard, 0, N, Hl, "CJH", true},
          {Mark::recovery, 0, N, Cr, "C", true},
          {Mark::hard, 0, N, Cr, "", true},
          {Mark::hard, 0, N, Cr, "", true},
          {Mark::hard, 0, N, Hl, "CH", true},
          {Mark::recovery, 0, N, Cr, "C", true},
          {Mark::recovery, 0, N, Cr, "", true},
          {Mark::recovery, 0, N, Cr, "R", false}}},
        {"the system signal alone never reaches the hard limit",
         {{Mark::zero, 0, Cr, Cr, "C", false},
          {Mark::zero, 0, Cr, Cr, "", false},
          {Mark::zero, 0, Cr, Cr, "", false},
          {Mark::zero, 0, Cr, Cr, "", false}}},
        {"the higher of footprint and system signal wins",
         {{Mark::warning, 0, Cr, Cr, "C", false},
          {Mark::critical, 0, W, Cr, "", false},
          {Mark::zero, 0, W, W, "C", false}}},
        {"a fall back to normal is not a change",
         {{Mark::critical, 0, N, Cr, "C", false},
          {Mark::zero, 0, N, N, "", false},
          {Mark::warning, 0, N, W, "C", false}}},
    };
    return cases;
}

// On 4 GiB and 6 GiB the hard threshold (512 MiB and 768 MiB) is below the 1 GiB cap, so the
// thresholds differ between the two runs.
TEST(AppMemorySafetyStateMachine, SampleSequencesCloseAndReopenAdmissionOnFourAndSixGiBMachines) {
    for (std::uint64_t gib : {4u, 6u}) {
        const auto limits = AppMemorySafetyLimits::standard(gib << 30);
        for (const auto& machineCase : machineCases()) {
            AppMemorySafetyStateMachine machine(limits);
            for (std::size_t index = 0; index < machineCase.samples.size(); ++index) {
                const auto& sample = machineCase.samples[index];
                const auto transition =
                    machine.observe(machineFootprint(limits, sample.mark, sample.offset), sample.system);
                EXPECT_EQ(transition, machineTransition(sample.level, sample.flags))
                    << gib << " GiB, " << machineCase.name << ", sample " << index;
                EXPECT_EQ(machine.admissionClosed(), sample.closedAfter)
                    << gib << " GiB, " << machineCase.name << ", sample " << index;
                EXPECT_EQ(machine.level(), sample.level);
            }
        }
    }
}

// Two hard samples, then the reset: three more hard samples are needed before admission closes.
TEST(AppMemorySafetyStateMachine, ResetCountsMakesTheHardRunStartAgain) {
    AppMemorySafetyStateMachine machine(AppMemorySafetyLimits::standard(8ull << 30));
    const auto hard = machine.limits().hardFootprintBytes;
    (void)machine.observe(hard, Level::normal);
    (void)machine.observe(hard, Level::normal);
    machine.resetCounts();
    EXPECT_EQ(machine.observe(hard, Level::normal).level, Level::critical);
    EXPECT_EQ(machine.observe(hard, Level::normal).level, Level::critical);
    EXPECT_TRUE(machine.observe(hard, Level::normal).admissionJustClosed);
}

// The constructor rejects a limit set where critical equals hard by throwing
// AppMemorySafetyLimitsError.
TEST(AppMemorySafetyStateMachine, RefusesLimitsOutOfOrder) {
    auto limits = AppMemorySafetyLimits::standard(8ull << 30);
    limits.criticalFootprintBytes = limits.hardFootprintBytes;
    EXPECT_THROW(AppMemorySafetyStateMachine{limits}, AppMemorySafetyLimitsError);
}

} // namespace
} // namespace orvane
