#pragma once

// A session coordinator on the simulated desktop and virtual time, with its real collaborators: the history store on a
// temporary account root, the capture service on the simulated microphone (a built-in 48 kHz input, buffers only when
// a test delivers them), the hotkey monitor on the simulated hot keys, the trace recorder and support journal, and a
// transcription manager whose relay lives on the simulated network. The injection service runs with the injection
// area's stand-ins for the delivery pipeline and routes.

#include "concurrency/VirtualTime.h"
#include "orvane/capture/AudioCaptureConfiguration.h"
#include "orvane/diagnostics/trace/SessionTraceEntry.h"
#include "orvane/session/components/ReadyResultReplayScheduler.h"
#include "orvane/session/components/RealtimeBridgeHolder.h"
#include "orvane/session/components/RepasteFollowups.h"
#include "orvane/session/coordinator/DictationSessionCoordinator.h"
#include "orvane/session/handlers/SessionHandlers.h"
#include "platform/Permissions.h"
#include "platform/network/HttpSession.h"
#include "platform/sim/SimDesktop.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {
class AudioCaptureService;
class CaptureRecoveryPrivacyDiscards;
class TavrinIdleActivityCounters;
class SelfActivationLog;
class DictationHistoryStore;
class DictationSessionTraceRecorder;
class GlobalHotkeyMonitor;
class HotkeyDiagnosticsController;
class OrdinaryHotkeyDiagnosticTimelineBuffer;
class PrivateFileBoundary;
class ReadyResultOutboxServices;
class SupportDiagnosticJournal;
class TechnicalReportGathering;
class TranscriptionManager;
} // namespace orvane

namespace orvane::testsupport {

class FakeDeliveryServices;
class FakeInjectionPipeline;
class SessionCoordinatorWorld;

// What a test may choose before the coordinator is built. Absent values leave the stored setting absent.
struct SessionCoordinatorOptions {
    platform::MicrophoneAuthorization microphone = platform::MicrophoneAuthorization::authorized;
    bool accessibilityTrusted = true;
    // Stored under "Orvane.recordingActivationMode".
    std::optional<std::string> recordingActivationMode;
    // Stored under the feature flags "escapeCancelInFlightEnabled" and "undoCancelBannerEnabled".
    std::optional<bool> escapeCancelInFlightEnabled;
    std::optional<bool> undoCancelBannerEnabled;
    // Whether the shell lets the shortcut activate dictation.
    bool hotkeyActivationAllowed = true;
    // What the memory-safety and disk providers answer (they are read at every call).
    bool memoryAdmissionOpen = true;
    MemoryAdmissionBlockReason memoryAdmissionBlockReason = MemoryAdmissionBlockReason::unknown;
    CaptureDiskAdmission captureDiskAdmission = CaptureDiskAdmission::available();
    // The transcription relay on loopback instead of the simulated network: its transcription URL, the session
    // factory that reaches it and the certificate to trust.
    std::optional<std::string> loopbackRelayURL;
    std::shared_ptr<platform::HttpSessionFactory> loopbackRelaySessions;
    std::string loopbackRelayTrustedCertificatesPem;
    // Opens the realtime streaming session of a dictation with the realtime model; empty: none is opened.
    RealtimeVivoraCaptureBridge::SessionFactory realtimeSessionFactory;
    // What the capture service is made with (its ring and longest recording).
    AudioCaptureConfiguration captureConfiguration;
    // Stands between the coordinator and the capture service when set (the test's double around the real one).
    std::function<std::shared_ptr<AudioCaptureControlling>(std::shared_ptr<AudioCaptureService>)> wrapCaptureService;
    // Whether a capture spool of the account is live (read at every call); empty: none is.
    ResultsHandler::LiveCaptureSpoolProvider liveCaptureSpool;
    // Answers the coordinator's warm-ups (a real warm keeper, say); they are recorded all the same. Empty: each answers
    // a fired token whose generation is its position from 1.
    StartGates::WarmStimulus warmStimulus;
    // What «Вернуть» transcribes and delivers with; empty: the built-in transcription and delivery.
    UndoHandler::TranscriptionOperation undoCancelTranscriptionOperation;
    UndoHandler::DeliveryOperation undoCancelDeliveryOperation;
    // Where the memory events and the ready-result replay count the idle activity; none: nowhere.
    TavrinIdleActivityCounters* idleActivityCounters = nullptr;
    // The process memory breakdown the periodic memory event carries (read at every call); empty: none.
    std::function<std::string()> processMemoryBreakdown;
    // The shell's answer to a press refused for memory (called at every refusal); empty: none.
    std::function<void()> onMemoryHotkeyRefusal;
    // Whether the cloud delivery watches the simulated network paths.
    bool watchNetworkPaths = false;
    // The process's record of privacy erasures of spooled audio; none: none made.
    std::shared_ptr<CaptureRecoveryPrivacyDiscards> captureRecoveryPrivacyDiscards;
    // The trace recorder's side of a technical report, made over the fixture's trace recorder; empty: none.
    std::function<std::shared_ptr<TechnicalReportGathering>(std::shared_ptr<DictationSessionTraceRecorder>)>
        technicalReportGathering;
};

inline constexpr const char* kSessionFixtureBundleIdentifier = "com.varnel.dictation";
// The history namespace of the account the fixture's credential belongs to (a directory name as the history store
// derives them: 64 lower-case hexadecimal digits).
inline constexpr const char* kSessionFixtureAccountNamespace =
    "5e55105e55105e55105e55105e55105e55105e55105e55105e55105e55105e55";

class SessionCoordinatorFixture : public ::testing::Test {
protected:
    SessionCoordinatorFixture();
    ~SessionCoordinatorFixture() override;

    // Builds the coordinator (its initializer runs; the first hotkey monitor refresh waits on the main executor).
    DictationSessionCoordinator& makeCoordinator(SessionCoordinatorOptions options = {});
    // Builds (again) only what the coordinator works with, for a component tested without it; makeCoordinator does
    // this first.
    void buildWorld(SessionCoordinatorOptions options = {});

    // The trace as recorded so far, oldest first, and the names alone.
    std::vector<DictationSessionTraceEvent> traceEvents() const;
    std::vector<std::string> traceEventNames() const;
    // The newest event of that name, none when there is none.
    std::optional<DictationSessionTraceEvent> lastTraceEvent(std::string_view name) const;

    // Providers the coordinator reads at every call; tests may change them at any time.
    SessionCoordinatorOptions& liveOptions() { return options_; }

    DictationHistoryStore& historyStore();
    AudioCaptureService& captureService();
    GlobalHotkeyMonitor& hotkeyMonitor();
    HotkeyDiagnosticsController& hotkeyDiagnostics();
    SupportDiagnosticJournal& supportJournal();
    TranscriptionManager& transcriptionManager();
    std::shared_ptr<TranscriptionManager> sharedTranscriptionManager();
    DictationSessionTraceRecorder& traceRecorder();
    OrdinaryHotkeyDiagnosticTimelineBuffer& hotkeyTimeline();
    ChannelDefaults& defaults();
    // The injection's stand-in pipeline: what each delivery asked and the result it answers.
    FakeInjectionPipeline& injectionPipeline();
    // The injection's stand-in delivery services: the insertion snapshot it reads at release, among others.
    FakeDeliveryServices& injectionDelivery();
    // The folder under which the history's account namespaces lie.
    std::filesystem::path accountRoot() const;
    // The applications the process brought forward itself, as the injection service would record them.
    SelfActivationLog& selfActivationLog();
    // Every warm-up the coordinator fired (process, bundle, secure field), in order; each answers a fired token whose
    // generation is its position from 1.
    struct WarmStimulusCall {
        std::int32_t pid = 0;
        std::optional<std::string> bundle;
        bool secureTextField = false;
        friend bool operator==(const WarmStimulusCall&, const WarmStimulusCall&) = default;
    };
    const std::vector<WarmStimulusCall>& warmStimulusCalls() const { return warmStimulusCalls_; }

    // With the relay on loopback, answers arrive on real threads: runs virtual time until `done` holds, false when
    // `limit` of real time passes first.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Unloads the transcription manager and lets answers already on their way over loopback (a keep-alive's, say)
    // land before the virtual time ends.
    void unloadTranscriptionOverLoopback();

    concurrency::VirtualTime time;
    platform::sim::SimDesktop desktop{time};
    TemporaryDirectory temporary;
    // Lines the coordinator appended to the launch trace, in order.
    std::vector<std::string> launchTraceLines;
    std::shared_ptr<DictationSessionCoordinator> coordinator;

private:
    WarmStimulusToken recordWarmStimulus(std::int32_t pid, const std::optional<std::string>& bundle,
                                         bool secureTextField);

    SessionCoordinatorOptions options_;
    std::unique_ptr<SessionCoordinatorWorld> world_;
    std::vector<WarmStimulusCall> warmStimulusCalls_;
};

} // namespace orvane::testsupport
