#pragma once

#include "concurrency/Published.h"
#include "concurrency/Task.h"
#include "orvane/capture/hotkey/FnDiagnostics.h"
#include "orvane/capture/hotkey/GlobalHotkeyEvent.h"
#include "orvane/capture/hotkey/HotkeyDiagnosticTimelineEvent.h"
#include "orvane/capture/hotkey/RecordingActivationMode.h"
#include "orvane/diagnostics/attachments/HistoryAttachmentRuntime.h"
#include "orvane/diagnostics/journal/GlobalHotkeyShortcutPreset.h"
#include "orvane/diagnostics/report/DiagnosticUploadRuntime.h"
#include "orvane/diagnostics/report/DiagnosticsEndpoint.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {
namespace platform {
class Application;
class HttpSession;
class KeyboardEvents;
class Workspace;
} // namespace platform
class TechnicalDiagnosticUploader;
class DiagnosticHistoryAttachmentUploader;

// The environment a guided capture ran in.
struct HotkeyDiagnosticEnvironment {
    std::string appBundleID;
    std::string appVersion;
    std::string clientBuild;
    std::string osVersion;
    bool accessibilityTrusted = false;
    std::string microphonePermission;
    bool secureInputEnabled = false;

    friend bool operator==(const HotkeyDiagnosticEnvironment&, const HotkeyDiagnosticEnvironment&) = default;
};

// Keeps the timeline of a guided hotkey capture: while it runs, every monitor observation for the captured shortcut,
// every hotkey event the session received and every relevant session trace event becomes a content-free timeline
// event, at most 300 of them; what the bound or the monitor's hand-off lost is counted. Main thread.
class HotkeyDiagnosticsController {
public:
    static constexpr std::size_t kTimelineCapacity = 300;
    static constexpr std::int64_t kElapsedCeilingMS = 120'000;
    static constexpr std::int64_t kDroppedCeiling = 100'000;

    enum class PhaseKind { idle, capturing, ready, sending, sent, failed };
    struct Phase {
        PhaseKind kind = PhaseKind::idle;
        std::string text; // the report id of `sent`, the message of `failed`

        friend bool operator==(const Phase&, const Phase&) = default;
    };

    struct CaptureMetadata {
        std::string reportID;
        std::chrono::system_clock::time_point createdAt;
        double startedUptime = 0; // origin of the timeline's elapsed milliseconds
        GlobalHotkeyShortcutPreset shortcut = GlobalHotkeyShortcutPreset::noHotkey;
        std::optional<std::int64_t> expectedKeyCode;
        std::optional<std::uint64_t> expectedModifierFlags;
        RecordingActivationMode activationMode = RecordingActivationMode::tapToggle;
        bool monitorReady = false;
        std::optional<HotkeyDiagnosticDetail> monitorFailureDetail;
        HotkeyDiagnosticEnvironment environment;
        std::optional<FnDiagnosticContext> fnContext;
    };

    struct Ports {
        platform::KeyboardEvents& keyboard;
        platform::Application& application;
        platform::Workspace& workspace;
        // Seconds since system start-up: the timeline's clock.
        std::function<double()> uptime;
    };

    // Where diagnostics are sent, with the bearer token to send them with.
    using Endpoint = DiagnosticsEndpoint;
    using EndpointProvider = DiagnosticsEndpointProvider;

    explicit HotkeyDiagnosticsController(Ports ports);

    // Told whether a guided capture runs; the session switches the hotkey monitor's capture mode with it.
    std::function<void(bool)> onCaptureStateChanged;
    // What the diagnostic uploaders reach the backend with, installed by the runtime: the endpoint resolver (main
    // thread; none when no endpoint or credential can be had), the shared HTTP session, and the signed-in account's
    // subject in lower case (none without an authenticated, unretired session).
    EndpointProvider endpointProvider;
    std::shared_ptr<platform::HttpSession> session;
    std::function<std::optional<std::string>()> subjectProvider;
    // Where the uploaders it makes run; installed by the runtime with the three above.
    std::optional<DiagnosticUploadRuntime> uploadRuntime;
    // What the attachment uploaders it makes deliver with; installed by the runtime when feedback exists.
    std::optional<HistoryAttachmentRuntime> attachmentRuntime;

    concurrency::Published<Phase> phase{Phase{}};
    concurrency::Published<std::vector<HotkeyDiagnosticTimelineEvent>> events;
    concurrency::Published<std::int64_t> droppedEventCount{0};

    const std::optional<CaptureMetadata>& capture() const { return capture_; }
    std::optional<double> captureEndedUptime() const { return captureEndedUptime_; }

    // The uploader behind one technical-report sheet: this controller's endpoint provider and session, the account
    // signed in now as its sending subject, and 25 s per attempt. Requires `uploadRuntime`.
    std::shared_ptr<TechnicalDiagnosticUploader> makeTechnicalDiagnosticUploader() const;
    // The attachment uploader of the same sheet: this controller's endpoint provider and session, the strict feedback
    // client as its sender, and as owner the account signed in now (none without one). Requires `uploadRuntime` and
    // `attachmentRuntime`.
    std::shared_ptr<DiagnosticHistoryAttachmentUploader> makeHistoryAttachmentUploader() const;

    // Starts a guided capture of `metadata.shortcut` from now with an empty timeline.
    void beginCapture(CaptureMetadata metadata);
    void ingestMonitorEvent(const HotkeyMonitorDiagnosticEvent& event);
    void recordCoordinatorEvent(const GlobalHotkeyEvent& event, std::string_view coordinatorState);
    // Only the forwarded trace events count; `sessionID` is recorded in lower case.
    void recordSystemEvent(std::string_view code, std::string_view coordinatorState,
                           const std::optional<std::string>& sessionID, std::optional<HotkeyDiagnosticDetail> detail);
    void finishCapture();

    // The trace names of the session's states that a timeline may carry.
    static const std::set<std::string, std::less<>>& knownCoordinatorStates();
    // The session trace events that become timeline events while a capture runs.
    static const std::set<std::string, std::less<>>& forwardedTraceEvents();
    // None when missing, empty, or with a character other than ASCII letters, digits, '.', '-' and '_'; else its first
    // 128 characters.
    static std::optional<std::string> sanitizedBundleID(const std::optional<std::string>& bundleID);

    std::int64_t elapsedMilliseconds(double uptime) const;

private:
    bool isCapturing() const { return phase->kind == PhaseKind::capturing && capture_.has_value(); }
    HotkeyDiagnosticTimelineEvent sampledEvent(std::string source, std::string code) const;
    void append(HotkeyDiagnosticTimelineEvent event);

    Ports ports_;
    std::optional<CaptureMetadata> capture_;
    std::optional<double> captureEndedUptime_;
};

} // namespace orvane
