#pragma once

// The dictation the session works on, as one value: what its press found and where its gesture stands, the capture it
// records into, its finalization and the target of its delivery, with the options frozen at its begin. The session
// owns the one value; each phase handler reads and writes the part of its phase and hands the rest on. Tasks, timers
// and components stay with the handler that runs them.

#include "concurrency/Clocks.h"
#include "concurrency/Spawn.h"
#include "orvane/history/HistoryAccountNamespace.h"
#include "orvane/injection/targeting/FocusedElementCapture.h"
#include "orvane/injection/targeting/InjectionRecords.h"
#include "orvane/injection/targeting/InsertionPlanningRecords.h"
#include "orvane/injection/targeting/ReleaseAnchorPolicy.h"
#include "orvane/injection/targeting/SelectionProbeResult.h"
#include "orvane/records/CloudDictationTimeoutPolicy.h"
#include "orvane/records/DictationStageTexts.h"
#include "orvane/records/HistoryWriteLease.h"
#include "orvane/records/InsertionFormatting.h"
#include "orvane/records/TextOptions.h"
#include "orvane/session/components/TranscriptBuilder.h"
#include "orvane/session/rules/AudioCaptureDeadlineOwnership.h"
#include "orvane/session/rules/PendingSessionStart.h"
#include "orvane/session/rules/SessionBound.h"
#include "orvane/session/rules/TapToggleBringUpState.h"
#include "orvane/session/rules/WarmStimulusToken.h"
#include "platform/Uuid.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// The press on the shortcut and a start that waits: hotkey routing, press handling, tap-to-lock and the queued start.
struct DictationPress {
    bool hotkeyIsHeld = false;
    std::optional<double> hotkeyPressUptime;        // seconds of system uptime
    std::optional<double> lastReleasedHoldDuration; // seconds
    double lastAcceptedPressUptime = -1.0;
    double lastPhysicalReleaseUptime = -1.0;
    std::optional<double> doubleTapAnchorPressUptime;
    TapToggleBringUpState tapToggleBringUpState;
    // Moves once per eligible press and once per session begin; an undo or replay gives up when it moved.
    std::uint64_t dictationPressGeneration = 0;
    std::optional<PendingSessionStart> pendingSessionStart;
    std::optional<concurrency::WallInstant> sessionStartDate;
};

// The running capture and the session it belongs to: capture start, progress, stop and the recording deadline.
struct DictationCaptureBinding {
    std::optional<platform::Uuid> sessionID;
    std::optional<HistoryAccountNamespace> historyNamespace;
    std::optional<concurrency::WallInstant> pressDate;
    std::optional<platform::Uuid> routeLossBeforeRecordingSessionID;
    std::optional<concurrency::WallInstant> lastAudioConfigurationChangeAt;
    std::int64_t postReleaseCaptureTailMilliseconds = 0;
    AudioCaptureDeadlineOwnership deadlineOwnership;
    std::map<std::string, std::string> stopTelemetry;
    std::optional<platform::Uuid> stopTelemetrySessionID;
};

// The finalization of the session that finalizes: its deadline and what the release captured for it.
struct DictationFinalization {
    std::optional<SessionBound<CloudDictationDeadline>> cloudDictationDeadline;
    std::vector<platform::Uuid> timedOutSessionIDs;
    std::optional<SessionBound<InsertionFormattingSnapshot>> releaseInsertionSnapshot;
    // The session whose transcript the backend formatted for its field.
    std::optional<platform::Uuid> readyInsertionSessionID;
};

// The delivery: its target and anchor, and the shape of the last text.
struct DictationDelivery {
    bool startedWithOwnAppFocus = false;
    std::optional<FocusedElementCapture> capturedFocusTarget;
    RecentInjectionShape recentInjectionShape = RecentInjectionShape::none;
    std::optional<WarmStimulusToken> warmStimulusToken;
    InjectionAnchor sessionAnchor = InjectionAnchor::press();
    std::optional<std::string> sessionAnchorDecision;
    std::optional<ReleaseAnchorPolicy::Intent> pendingFreshAnchorIntent;
    DictationTextStylePresentation lastTextStylePresentation;
    bool lastTrailingWasIncompleteSignal = false;
    // The press-time selection probe of the session's field.
    std::optional<concurrency::TaskHandle<SelectionProbeResult>> selectionProbeTask;
};

struct DictationSession {
    // The active session: the one late work must still match. A cancel, a timeout or an undo gives it a fresh one.
    platform::Uuid id;
    TextProcessingMode textProcessingMode = TextProcessingMode::light;
    DictationTextStylePreferences textStylePreferences{.alwaysLowercase = false,
                                                       .greeting = DictationGreetingSign::exclamation,
                                                       .quotes = DictationQuoteStyle::guillemets,
                                                       .customizationEnabled = false};
    TranscriptionModel transcriptionModel = TranscriptionModel::tavrin;
    std::optional<HistoryAccountNamespace> captureHistoryNamespace;
    std::optional<HistoryWriteLease> historyWriteLease;
    std::optional<DictationStageTexts> stages;
    // Shared with the delivery in flight, which checks it before every paste or write.
    std::shared_ptr<InjectionCancellationToken> cancelToken = std::make_shared<InjectionCancellationToken>();
    // The recognised pieces of the live transcript.
    TranscriptBuilder transcript;

    DictationPress press;
    DictationCaptureBinding capture;
    DictationFinalization finalization;
    DictationDelivery delivery;
};

} // namespace orvane
