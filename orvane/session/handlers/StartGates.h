#pragma once

#include "concurrency/Clocks.h"
#include "orvane/capture/CaptureDiskAdmission.h"
#include "orvane/diagnostics/evidence/MemorySafetyVocabulary.h"
#include "orvane/injection/targeting/CapturedFocusBlock.h"
#include "orvane/session/handlers/SessionHandlerBase.h"
#include "orvane/session/rules/PendingSessionStart.h"
#include "orvane/session/rules/WarmStimulusToken.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {
namespace platform {
class Pasteboard;
class Workspace;
} // namespace platform

class CaptureHandler;
class DeliveryHandler;
class HotkeyControl;
class ResultsHandler;
class SelectionProbeService;
class TavrinIdleActivityCounters;
struct ReadyResultGateSnapshot;

// The gates before recording: the start admission (history clearing, unsaved results, memory, disk space, in that
// order), the memory pause that follows memory safety's admission, and what a press freezes for its session with the
// secure-target refusal. Main-thread confined; a phase handler of the session.
class StartGates : private SessionHandlerBase {
public:
    // Fires the accessibility warm-up read for a field the session now targets: process, bundle identifier, whether it
    // is a secure text field. Answers what was done, to be carried to the delivery.
    using WarmStimulus = std::function<WarmStimulusToken(std::int32_t, const std::optional<std::string>&, bool)>;

    struct Dependencies {
        std::function<bool()> memoryAdmissionProvider;
        std::function<MemoryAdmissionBlockReason()> memoryAdmissionBlockReasonProvider;
        std::function<CaptureDiskAdmission()> captureDiskAdmissionProvider;
        platform::Workspace& workspace;
        std::shared_ptr<SelectionProbeService> selectionProbeService;
        // The clipboard the press-time selection probe borrows.
        platform::Pasteboard& pasteboard;
        // The transcription model a press freezes for its session (the build's release rules apply); empty: the
        // default model.
        std::function<TranscriptionModel()> loadTranscriptionModel;
        // Empty: no target gets a warm-up at the press, none carries a token.
        WarmStimulus warmStimulus;
        // The process memory breakdown (key=value words) the periodic memory event carries after the idle counters.
        std::function<std::string()> processMemoryBreakdownProvider;
        // The shell's answer to a press refused for memory (the windows' refusal).
        std::function<void()> onMemoryHotkeyRefusal;
        // Whose fields the periodic memory event carries; none: not carried.
        TavrinIdleActivityCounters* idleActivityCounters = nullptr;
    };
    struct Collaborators {
        HotkeyControl& hotkeys;
        CaptureHandler& capture;
        DeliveryHandler& delivery;
        ResultsHandler& results;
    };

    StartGates(SessionContext& context, Dependencies dependencies, Collaborators collaborators);

    // The start gates for a start from `source`. A refusal has set its error, traced itself and shown itself when this
    // answers false.
    [[nodiscard]] bool admitDictationStart(const std::optional<platform::Uuid>& sessionID, std::string_view source);
    // What the press freezes for its session: the focused target, the secure-target verdict, text options and the
    // selection probe. Changes nothing of the session.
    PendingSessionStart capturePendingSessionStart(platform::Uuid sessionID, concurrency::WallInstant pressDate);
    // Refuses a press at a secure target: undoes what the press prepared and reports it.
    void refusePreRecordStart(const PendingSessionStart& pending, const CapturedFocusBlock& reason);

    // The memory-safety controller reported an event: follow its admission (pausing or resuming new dictations) and
    // trace the event with the session's memory holdings.
    void reevaluateMemoryAdmission(MemorySafetyDiagnosticAction action, std::optional<std::uint64_t> footprint,
                                   std::optional<std::uint64_t> peak, std::uint64_t hardLimit);
    // The memory admission provider's answer now.
    bool isMemoryAdmissionOpenNow() const;
    // The pause in the HUD while memory admission is closed.
    void showStandingMemoryPause();

private:
    ReadyResultGateSnapshot readyResultGateSnapshot();
    void presentMemoryRefusal(std::string_view source);
    void presentMemoryPause();
    void liftMemoryPause();
    std::string memorySafetyEventDetails(MemorySafetyDiagnosticAction action, std::optional<std::uint64_t> footprint,
                                         std::optional<std::uint64_t> peak, std::uint64_t hardLimit);
    void clearRefusedSessionStatus(const PendingSessionStart& pending, const std::string& message);

    Dependencies dependencies_;
    Collaborators handlers_;
};

} // namespace orvane
