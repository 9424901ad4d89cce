#pragma once

#include "orvane/capture/CaptureDiskAdmission.h"
#include "orvane/diagnostics/evidence/MemorySafetyVocabulary.h"
#include "orvane/session/rules/DictationErrorKind.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// What the unsaved-result gate looks at, read after the pending result was offered to history once more.
struct ReadyResultGateSnapshot {
    // The finished dictation the coordinator still holds, by the account namespace it was recorded for (none: it
    // has none). Absent when nothing is pending.
    std::optional<std::optional<std::string>> pendingResultNamespace;
    // The account the next recording belongs to: the active one, else the one history is mounted for under its
    // write lease.
    std::optional<std::string> currentNamespace;
    // Results history holds in memory and has not yet saved durably, of any account, and their audio.
    std::size_t ownedResultCount = 0;
    std::int64_t ownedResultAudioBytes = 0;
    // How many of those belong to the mounted account.
    std::size_t mountedAccountUnsavedCount = 0;
};

// The four questions asked before a new dictation may record, asked lazily in their fixed order so that a refused
// gate leaves the later ones unasked (a refused history gate must not hand anything to history).
struct DictationStartGateProbes {
    std::function<bool()> historyClearInProgress;
    // Offers a pending result to history and then answers what the unsaved-result gate needs.
    std::function<ReadyResultGateSnapshot()> readyResultsAfterHandOff;
    std::function<bool()> memoryAdmissionOpen;
    std::function<MemoryAdmissionBlockReason()> memoryAdmissionBlockReason;
    // The capture's memory footprint as key=value words, for the memory refusal's trace.
    std::function<std::string()> captureMemoryText;
    std::function<CaptureDiskAdmission::Kind()> captureDiskAdmission;
};

// The answer of the start gates and what the coordinator publishes and traces for it.
struct DictationStartGateVerdict {
    enum class Gate { none, historyClearing, readyResults, memoryAdmission, captureDisk };

    bool admitted = true;
    // The gate that refused, or that let the start proceed with a warning; none when every gate passed quietly.
    Gate gate = Gate::none;
    // None: the published error kind keeps its value (a disk warning only replaces the message).
    std::optional<DictationErrorKind> errorKind;
    std::optional<std::string> message;
    std::string traceEvent;
    std::string traceDetails;

    friend bool operator==(const DictationStartGateVerdict&, const DictationStartGateVerdict&) = default;
};

struct DictationStartGates {
    // At most this many unsaved results may be held when a new recording starts, and at most this much audio.
    static constexpr std::size_t kMaximumOwnedReadyResults = 7;
    static constexpr std::int64_t kMaximumOwnedReadyResultAudioBytes = 469'762'048; // 448 MiB

    static constexpr std::string_view kHistoryClearingMessage =
        "Подождите завершения очистки истории и повторите диктовку.";
    static constexpr std::string_view kPendingResultUnsavedMessage =
        "Предыдущая диктовка ещё не сохранена. Скопируйте её через меню Tavrin или освободите место.";
    static constexpr std::string_view kResultOfAnotherAccountMessage =
        "Диктовка прежнего аккаунта ещё не сохранена. Войдите в него для восстановления.";
    static constexpr std::string_view kOwnedResultsUnsavedMessage =
        "Предыдущая диктовка ещё не сохранена. Откройте «Историю», скопируйте текст или повторите сохранение.";
    static constexpr std::string_view kMemoryRefusalMessage = "Tavrin приостановил новые диктовки из-за памяти.";
    static constexpr std::string_view kDiskWarningMessage =
        "Tavrin is running low on disk space. This recording will continue, but free space before the next one.";
    static constexpr std::string_view kDiskBlockedMessage =
        "Tavrin needs more free disk space before starting another recording. Existing recordings were not deleted.";
    static constexpr std::string_view kDiskUnavailableMessage =
        "Tavrin could not verify enough free disk space, so it did not start recording.";
    // The standing text of the memory pause, as opposed to the refusal of one start.
    static constexpr std::string_view kMemoryPauseMessage = "Новые диктовки временно приостановлены из-за памяти.";

    // The source of the hotkey press; only its memory refusal brings the application's window forward.
    static constexpr std::string_view kHotkeyPressSource = "hotkey_press";

    // Runs the gates in order for a start from `source`; the first refusal decides.
    static DictationStartGateVerdict evaluate(std::string_view source, const DictationStartGateProbes& probes);

    // The unsaved-result gate on its own: none when it passes.
    static std::optional<DictationStartGateVerdict> readyResultRefusal(std::string_view source,
                                                                       const ReadyResultGateSnapshot& snapshot);
};

} // namespace orvane
