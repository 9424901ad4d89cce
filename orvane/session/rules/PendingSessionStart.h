#pragma once

#include "concurrency/Clocks.h"
#include "concurrency/Spawn.h"
#include "orvane/injection/targeting/CapturedFocusBlock.h"
#include "orvane/injection/targeting/FocusedElementCapture.h"
#include "orvane/injection/targeting/InsertionPlanningRecords.h"
#include "orvane/injection/targeting/SelectionProbeResult.h"
#include "orvane/records/TextOptions.h"
#include "orvane/session/rules/WarmStimulusToken.h"
#include "platform/Uuid.h"

#include <optional>
#include <string>

namespace orvane {

// What a press captured before recording starts. The press task carries it to the session begin; it waits in the
// coordinator only while the start is queued behind a busy session. Replaced or cleared as a whole.
struct PendingSessionStart {
    static constexpr std::string_view kNoCapturedTargetDescription = "No focus target captured for this session.";

    platform::Uuid sessionID;
    concurrency::WallInstant hotkeyPressDate;
    std::optional<FocusedElementCapture> capturedFocusTarget;
    std::string capturedFocusTargetDescription{kNoCapturedTargetDescription};
    // The secure-target block found at press; none when the target may receive text.
    std::optional<CapturedFocusBlock> preRecordBlockReason;
    // The press found the application's own window focused: the text goes to the manual-paste HUD.
    bool routeDeliveryToManualPasteHUD = false;
    TextProcessingMode textProcessingMode = kDefaultTextProcessingMode;
    DictationTextStylePreferences textStylePreferences;
    TranscriptionModel transcriptionModel = kDefaultTranscriptionModel;
    RecentInjectionShape recentInjectionShape = RecentInjectionShape::none;
    std::optional<concurrency::TaskHandle<SelectionProbeResult>> selectionProbeTask;
    std::optional<WarmStimulusToken> warmStimulusToken;
};

} // namespace orvane
