/*
 * Checks the order and outcome of the gates a dictation start must pass: history clearing, unsaved
 * ready results, memory admission and capture disk space. A test world answers each probe from
 * fixed fields and logs which probes ran. This lets the tests prove that a refusal stops later
 * probes. It also shows that the memory reason and the capture memory text are read only when
 * admission is closed. Each verdict carries admission, the refusing gate, an error kind, a user
 * message, and a trace event whose details begin with the start's source.
 */
#include "orvane/session/rules/DictationStartGates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane {
namespace {

using StartGate = DictationStartGateVerdict::Gate;

// Two distinct account names used as result namespaces.
constexpr const char* kStartGatesAccount = "aaaa";
constexpr const char* kStartGatesOtherAccount = "bbbb";

// Answers the gates from fixed values and records which questions were asked, in order.
struct StartGatesWorld {
    // The defaults open every gate: no history clearing, a default ready-result snapshot (which
    // passes), open memory admission and available disk.
    bool historyClearing = false;
    ReadyResultGateSnapshot readyResults;
    bool memoryOpen = true;
    MemoryAdmissionBlockReason memoryReason = MemoryAdmissionBlockReason::localHard;
    CaptureDiskAdmission::Kind disk = CaptureDiskAdmission::Kind::available;
    // Probe names in call order. Each lambda appends its name before answering.
    std::vector<std::string> asked;

    DictationStartGateProbes probes() {
        // The lambdas capture this, so the probes must not outlive the world that made them.
        return DictationStartGateProbes{
            .historyClearInProgress =
                [this] {
                    asked.emplace_back("history");
                    return historyClearing;
                },
            .readyResultsAfterHandOff =
                [this] {
                    asked.emplace_back("ready");
                    return readyResults;
                },
            .memoryAdmissionOpen =
                [this] {
                    asked.emplace_back("memory");
                    return memoryOpen;
                },
            .memoryAdmissionBlockReason =
                [this] {
                    asked.emplace_back("memory_reason");
                    return memoryReason;
                },
            .captureMemoryText =
                [this] {
                    asked.emplace_back("capture_memory");
                    // Fixed capture memory text that a memory refusal appends unchanged to its
                    // trace details.
                    return std::string("capture_ring_capacity_bytes=8 finalizing_samples_bytes=0 undo_samples_bytes=0");
                },
            .captureDiskAdmission =
                [this] {
                    asked.emplace_back("disk");
                    return disk;
                },
        };
    }
};

TEST(DictationStartGates, AStartWithEveryGateOpenIsAdmittedQuietly) {
    StartGatesWorld world;
    const auto verdict = DictationStartGates::evaluate("hotkey_press", world.probes());
    // With every gate open, the verdict equals a default-constructed one, and the memory reason
    // and capture memory probes are never asked.
    EXPECT_EQ(verdict, DictationStartGateVerdict{});
    EXPECT_EQ(world.asked, (std::vector<std::string>{"history", "ready", "memory", "disk"}));
}

TEST(DictationStartGates, HistoryClearingRefusesFirstAndAsksNothingElse) {
    StartGatesWorld world;
    world.historyClearing = true;
    // Memory and disk are closed too, so the result proves that history clearing is checked before
    // them.
    world.memoryOpen = false;
    world.disk = CaptureDiskAdmission::Kind::blocked;
    const auto verdict = DictationStartGates::evaluate("press_during_history_clear", world.probes());
    EXPECT_FALSE(verdict.admitted);
    EXPECT_EQ(verdict.gate, StartGate::historyClearing);
    // The refusal reuses the ready-result storage error kind, and its trace details hold only the
    // source.
    EXPECT_EQ(verdict.errorKind, DictationErrorKind::readyResultStorageUnavailable);
    EXPECT_EQ(verdict.message, "Подождите завершения очистки истории и повторите диктовку.");
    EXPECT_EQ(verdict.traceEvent, "history_clear_capture_blocked");
    EXPECT_EQ(verdict.traceDetails, "source=press_during_history_clear");
    // The pending result is not even offered to history while it is being cleared.
    EXPECT_EQ(world.asked, (std::vector<std::string>{"history"}));
}

TEST(DictationStartGates, UnsavedResultsRefuseByTheAccountTheyBelongTo) {
    using Snapshot = ReadyResultGateSnapshot;
    constexpr auto unsaved = DictationErrorKind::readyResultStorageUnavailable;
    constexpr auto otherAccount = DictationErrorKind::readyResultFromAnotherAccount;
    const std::string m2(DictationStartGates::kPendingResultUnsavedMessage);
    const std::string m3(DictationStartGates::kResultOfAnotherAccountMessage);
    const std::string m4(DictationStartGates::kOwnedResultsUnsavedMessage);
    struct Case {
        const char* name;
        Snapshot snapshot;
        std::optional<DictationErrorKind> kind; // none: the gate passes
        std::string message;
    };
    // none is a namespace with no account. nothingPending is an empty outer optional and means no
    // pending result at all. A pending result whose namespace is none still counts as pending.
    const std::optional<std::string> none;
    const std::optional<std::string> mine(kStartGatesAccount);
    const std::optional<std::string> other(kStartGatesOtherAccount);
    const std::optional<std::optional<std::string>> nothingPending;
    // A pending result refuses with the unsaved message when it has no account or the current
    // account. It refuses with the other-account message when its account differs or no account is
    // current. Held results pass at a count of seven and at 469'762'048 bytes (448 × 1'048'576).
    // Past either limit the refusal uses the owned-results message, except that a nonzero third
    // value with a zero fifth value gives the other-account message.
    const std::vector<Case> cases = {
        {"nothing held", Snapshot{nothingPending, mine, 0, 0, 0}, std::nullopt, ""},
        {"pending result without an account", Snapshot{none, mine, 0, 0, 0}, unsaved, m2},
        {"pending result of the current account", Snapshot{mine, mine, 0, 0, 0}, unsaved, m2},
        {"pending result of another account", Snapshot{other, mine, 0, 0, 0}, otherAccount, m3},
        {"pending result with no current account", Snapshot{mine, none, 0, 0, 0}, otherAccount, m3},
        {"seven owned results pass", Snapshot{nothingPending, mine, 7, 0, 7}, std::nullopt, ""},
        {"the eighth owned result refuses", Snapshot{nothingPending, mine, 8, 0, 1}, unsaved, m4},
        {"exactly 448 MiB of owned audio passes", Snapshot{nothingPending, mine, 1, 469'762'048, 1}, std::nullopt, ""},
        {"one byte more refuses", Snapshot{nothingPending, mine, 1, 469'762'049, 1}, unsaved, m4},
        {"over the limit, none of the mounted account", Snapshot{nothingPending, mine, 9, 0, 0}, otherAccount, m3},
        {"audio over the limit with no owned result", Snapshot{nothingPending, mine, 0, 469'762'049, 0}, unsaved, m4},
    };
    for (const auto& c : cases) {
        // Calls readyResultRefusal directly. An empty optional means the gate passes.
        const auto refusal = DictationStartGates::readyResultRefusal("queued_restart", c.snapshot);
        if (!c.kind) {
            EXPECT_FALSE(refusal) << c.name;
            continue;
        }
        ASSERT_TRUE(refusal) << c.name;
        EXPECT_FALSE(refusal->admitted) << c.name;
        EXPECT_EQ(refusal->gate, StartGate::readyResults) << c.name;
        EXPECT_EQ(refusal->errorKind, c.kind) << c.name;
        EXPECT_EQ(refusal->message, c.message) << c.name;
        EXPECT_EQ(refusal->traceEvent, "ready_result_admission_blocked") << c.name;
        // The details list the source and the snapshot's ownedResultCount.
        EXPECT_EQ(refusal->traceDetails, "source=queued_restart owned=" + std::to_string(c.snapshot.ownedResultCount))
            << c.name;
    }
}

TEST(DictationStartGates, APendingResultRefusesBeforeMemoryAndDiskAreAsked) {
    StartGatesWorld world;
    // An outer optional holding this account marks a pending result of the current account. It
    // refuses, and the trace notes two owned results.
    world.readyResults.pendingResultNamespace = std::optional<std::string>{kStartGatesAccount};
    world.readyResults.currentNamespace = kStartGatesAccount;
    world.readyResults.ownedResultCount = 2;
    // Memory is closed as well, so the probe log proves the ready-result refusal came first.
    world.memoryOpen = false;
    const auto verdict = DictationStartGates::evaluate("begin_session_direct", world.probes());
    EXPECT_EQ(verdict.gate, StartGate::readyResults);
    EXPECT_EQ(verdict.traceDetails, "source=begin_session_direct owned=2");
    EXPECT_EQ(world.asked, (std::vector<std::string>{"history", "ready"}));
}

TEST(DictationStartGates, ClosedMemoryAdmissionRefusesWithItsReasonAndTheCaptureMemory) {
    const std::vector<std::pair<MemoryAdmissionBlockReason, std::string>> reasons = {
        {MemoryAdmissionBlockReason::localHard, "local_hard"},
        {MemoryAdmissionBlockReason::externalHard, "external_hard"},
        {MemoryAdmissionBlockReason::both, "both"},
        {MemoryAdmissionBlockReason::unknown, "unknown"},
    };
    for (const auto& [reason, text] : reasons) {
        StartGatesWorld world;
        world.memoryOpen = false;
        world.memoryReason = reason;
        // The disk is also unavailable, yet the verdict still names memory and the log shows the
        // disk was never asked.
        world.disk = CaptureDiskAdmission::Kind::unavailable;
        const auto verdict = DictationStartGates::evaluate("hotkey_press", world.probes());
        EXPECT_FALSE(verdict.admitted);
        EXPECT_EQ(verdict.gate, StartGate::memoryAdmission);
        EXPECT_EQ(verdict.errorKind, DictationErrorKind::memoryPaused);
        EXPECT_EQ(verdict.message, "Tavrin приостановил новые диктовки из-за памяти.");
        EXPECT_EQ(verdict.traceEvent, "memory_admission_blocked");
        // The details are the source, admission=closed, the reason's snake-case name, and then the
        // capture memory text exactly as the probe returned it.
        EXPECT_EQ(verdict.traceDetails, "source=hotkey_press admission=closed admission_reason=" + text +
                                            " capture_ring_capacity_bytes=8 finalizing_samples_bytes=0"
                                            " undo_samples_bytes=0");
        EXPECT_EQ(world.asked.back(), "capture_memory") << "the disk is not asked after a memory refusal";
    }
}

TEST(DictationStartGates, DiskAdmissionWarnsOrRefusesByItsCase) {
    struct Case {
        CaptureDiskAdmission::Kind disk;
        bool admitted;
        std::optional<DictationErrorKind> kind;
        std::optional<std::string> message;
        std::string event;
        std::string details;
    };
    // An available disk gives no message and an empty event and details. A warning still admits
    // the start but carries a message and a capture_disk_warning trace. The two refusals differ
    // only in message and trace reason.
    const std::vector<Case> cases = {
        {CaptureDiskAdmission::Kind::available, true, std::nullopt, std::nullopt, "", ""},
        {CaptureDiskAdmission::Kind::warning, true, std::nullopt,
         "Tavrin is running low on disk space. This recording will continue, but free space before the next one.",
         "capture_disk_warning", "source=queued_restart admission=allowed"},
        {CaptureDiskAdmission::Kind::blocked, false, DictationErrorKind::captureDiskUnavailable,
         "Tavrin needs more free disk space before starting another recording. Existing recordings were not "
         "deleted.",
         "capture_disk_admission_blocked", "source=queued_restart reason=hard_floor"},
        {CaptureDiskAdmission::Kind::unavailable, false, DictationErrorKind::captureDiskUnavailable,
         "Tavrin could not verify enough free disk space, so it did not start recording.",
         "capture_disk_admission_blocked", "source=queued_restart reason=capacity_unavailable"},
    };
    for (const auto& c : cases) {
        StartGatesWorld world;
        world.disk = c.disk;
        const auto verdict = DictationStartGates::evaluate("queued_restart", world.probes());
        // The enum's integer value labels a failing case in the output.
        const auto label = static_cast<int>(c.disk);
        EXPECT_EQ(verdict.admitted, c.admitted) << label;
        EXPECT_EQ(verdict.errorKind, c.kind) << label;
        EXPECT_EQ(verdict.message, c.message) << label;
        EXPECT_EQ(verdict.traceEvent, c.event) << label;
        EXPECT_EQ(verdict.traceDetails, c.details) << label;
        // The gate is none only when no trace event was raised, so a warning names the disk gate
        // even though the start is admitted.
        EXPECT_EQ(verdict.gate, c.event.empty() ? StartGate::none : StartGate::captureDisk) << label;
    }
}

} // namespace
} // namespace orvane
