#pragma once

// The coordinator's own fields, one group per topic: each topic file names the group it works on, so what a
// behaviour touches shows at the use (`press_.hotkeyIsHeld`, `binding_.sessionID`). State with tasks or rules of its
// own lives in the components instead.

#include "concurrency/Clocks.h"
#include "concurrency/Spawn.h"
#include "concurrency/Subscription.h"
#include "orvane/history/HistoryAccountNamespace.h"
#include "orvane/injection/targeting/FocusedElementCapture.h"
#include "orvane/injection/targeting/InjectionRecords.h"
#include "orvane/injection/targeting/InsertionPlanningRecords.h"
#include "orvane/injection/targeting/ReleaseAnchorPolicy.h"
#include "orvane/records/CloudDictationTimeoutPolicy.h"
#include "orvane/records/InsertionFormatting.h"
#include "orvane/records/TextOptions.h"
#include "orvane/session/rules/AudioCaptureDeadlineOwnership.h"
#include "orvane/session/rules/PendingSessionStart.h"
#include "orvane/session/rules/SessionBound.h"
#include "orvane/session/rules/TapToggleBringUpState.h"
#include "orvane/session/rules/WarmStimulusToken.h"
#include "platform/Uuid.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// The press on the shortcut and a start that waits: hotkey routing, press handling, tap-to-lock and the queued start.
struct SessionPressFields {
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
struct SessionCaptureBindingFields {
    std::optional<platform::Uuid> sessionID;
    std::optional<HistoryAccountNamespace> historyNamespace;
    std::optional<concurrency::WallInstant> pressDate;
    std::optional<platform::Uuid> routeLossBeforeRecordingSessionID;
    std::optional<concurrency::WallInstant> lastAudioConfigurationChangeAt;
    std::int64_t postReleaseCaptureTailMilliseconds = 0;
    std::optional<concurrency::TaskHandle<void>> stopCaptureTask;
    std::optional<concurrency::TaskHandle<void>> deadlineTask;
    AudioCaptureDeadlineOwnership deadlineOwnership;
    std::map<std::string, std::string> stopTelemetry;
    std::optional<platform::Uuid> stopTelemetrySessionID;
};

// The finalization of the session that finalizes: its tasks, its deadline and what the release captured for it.
struct SessionFinalizationFields {
    std::optional<concurrency::TaskHandle<void>> task;
    std::optional<concurrency::TaskHandle<void>> watchdogTask;
    std::optional<concurrency::TaskHandle<void>> delayedTranscribingTask;
    std::optional<SessionBound<CloudDictationDeadline>> cloudDictationDeadline;
    std::vector<platform::Uuid> timedOutSessionIDs;
    std::optional<SessionBound<InsertionFormattingSnapshot>> releaseInsertionSnapshot;
    // The session whose transcript the backend formatted for its field.
    std::optional<platform::Uuid> readyInsertionSessionID;
};

// The delivery: its target and anchor, and the shape of the last text. (The watches for a re-paste after it are a
// component of their own.)
struct SessionDeliveryFields {
    bool startedWithOwnAppFocus = false;
    std::optional<FocusedElementCapture> capturedFocusTarget;
    RecentInjectionShape recentInjectionShape = RecentInjectionShape::none;
    std::optional<WarmStimulusToken> warmStimulusToken;
    InjectionAnchor sessionAnchor = InjectionAnchor::press();
    std::optional<std::string> sessionAnchorDecision;
    std::optional<ReleaseAnchorPolicy::Intent> pendingFreshAnchorIntent;
    DictationTextStylePresentation lastTextStylePresentation;
    bool lastTrailingWasIncompleteSignal = false;
};

} // namespace orvane
