#pragma once

#include "concurrency/Clocks.h"
#include "concurrency/Task.h"
#include "orvane/capture/hotkey/GlobalHotkeyEvent.h"
#include "orvane/diagnostics/trace/DiagnosticFields.h"
#include "orvane/session/handlers/SessionHandlerBase.h"
#include "orvane/session/rules/PendingSessionStart.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

class CaptureHandler;
class DeliveryHandler;
class FinalizationHandler;
class HotkeyControl;
class ResultsHandler;
class StartGates;
class UndoHandler;

// The gestures on the shortcut once the session routed them here: a press through the start gates and the repeat
// filter to the optimistic capture and the press task, releases (held, or ignored while tap-to-lock records), cancel
// requests, the tap-to-lock latch and its bring-up, the short hold, a start queued behind a busy session, and a start
// taken back before it records. Works on the dictation's press. Main-thread confined; a phase handler of the session.
class PressHandler : private SessionHandlerBase {
public:
    struct Collaborators {
        HotkeyControl& hotkeys;
        StartGates& gates;
        CaptureHandler& capture;
        FinalizationHandler& finalization;
        DeliveryHandler& delivery;
        UndoHandler& undo;
        ResultsHandler& results;
    };

    PressHandler(SessionContext& context, Collaborators collaborators);

    // The router's three kinds of gesture (after the scoped consumer and the onboarding block).
    void handleRelease(const GlobalHotkeyEvent& event, const DiagnosticFields& transitionFields);
    void handlePress(const GlobalHotkeyEvent& event, const DiagnosticFields& transitionFields);
    void handleCancelRequest();
    // The release of a hold-to-talk press: a hold under 0.45 s is cancelled, a longer one finalized; in any other
    // state the release only rolls back an optimistic capture that never reached recording.
    void finishSession();
    // Locks a tap-to-toggle recording once it records.
    void latchTapToLock(platform::Uuid sessionID, std::string_view source);
    // Ends the bring-up the session owns; true when a stop requested meanwhile finalized the session.
    bool completeTapToggleBringUp(platform::Uuid sessionID, concurrency::WallInstant pressDate,
                                  std::string_view source);
    // Ends a session whose key was let go too early, without transcription.
    void cancelShortHold(std::string_view source, double holdSeconds);
    // Keeps a press that arrived while the previous session is still busy; a newer press replaces an older one.
    void queueSessionStart(PendingSessionStart start);
    // The session returned to idle: a queued start begins when its key is still held and the gates admit it.
    void startQueuedSessionIfIdle();
    // Takes back a start that has not reached recording (a quick second tap, onboarding shown meanwhile): the hold,
    // the queued start, the realtime bridge, the activation window and a capture already requested all end, and the
    // message is published. A recording session is cancelled as a whole instead.
    void cancelStartBeforeRecording(std::string_view message);
    // What a cancelled recording forgets of its gesture: the held key, its times, the lock and a parked fresh anchor.
    void forgetGesture();
    // A start that waits (queued, or not yet begun) is dropped with its selection probe.
    void dropPendingStart();

    // Whole milliseconds held, fraction dropped; 0 when the press seems to lie in the future.
    static std::int64_t holdMilliseconds(double pressUptime, double nowUptime);

private:
    void ignoreTapToggleRelease(const GlobalHotkeyEvent& event);
    void handleHeldRelease(const GlobalHotkeyEvent& event, const DiagnosticFields& transitionFields);
    // The HUD showed recording for a press whose session never began: back to idle.
    void resetRecordingPhaseOfUnstartedPress();
    // A start that waits in the queue while nothing records is dropped with its selection probe.
    void dropPendingStartBeforeRecording();
    std::string hotkeyPresetName() const;
    // The start gates and the repeat filter; false when the press ends there.
    bool admitHotkeyPress(const GlobalHotkeyEvent& event, const DiagnosticFields& transitionFields);
    void routePress(const GlobalHotkeyEvent& event, const DiagnosticFields& transitionFields);
    void cancelOnQuickSecondTap(double intervalMilliseconds);
    void requestStopDuringBringUp(const platform::Uuid& sessionID);
    void finalizeLockedRecording(double lockHoldSeconds);
    void acceptPress(const GlobalHotkeyEvent& event, const DiagnosticFields& transitionFields);
    void logAcceptedPress(const std::string& presetName) const;
    // The press task: the continuation runs in a later turn, so a release or cancel can be handled in between.
    void startPressContinuation(concurrency::WallInstant pressDate, platform::Uuid sessionID,
                                std::optional<PendingSessionStart> pending);
    static concurrency::Task<void> runPressContinuation(std::weak_ptr<PressHandler> weak,
                                                        concurrency::WallInstant pressDate, platform::Uuid sessionID,
                                                        std::optional<PendingSessionStart> pending);
    concurrency::Task<void> continuePress(concurrency::WallInstant pressDate, platform::Uuid sessionID,
                                          std::optional<PendingSessionStart> pending);
    void dropQueuedSessionStart(std::string_view reason);
    static concurrency::Task<void> beginQueuedSession(std::weak_ptr<PressHandler> weak, PendingSessionStart queued);
    std::weak_ptr<PressHandler> weakThis() { return context_.weakOf(*this); }

    Collaborators handlers_;
};

} // namespace orvane
