#pragma once

// The whole application on the simulated desktop and virtual time, talking to the relay stand-in over real loopback
// HTTPS, as a user runs it: real encoding (libav's AAC writer), real files and SQLite under a temporary folder, the
// run-time object built as the launch bootstrap builds it. The simulation plays one scenario (the hotkey, the
// speech, the desktop's changes) and reads back only what the application publishes.
#include "concurrency/RealClocks.h"
#include "concurrency/Subscription.h"
#include "concurrency/VirtualTime.h"
#include "orvane/diagnostics/evidence/LaunchLifecycle.h"
#include "orvane/foundation/PrivateFileBoundary.h"
#include "orvane/session/rules/DictationProgressPhase.h"
#include "orvane/session/rules/ManualPasteReason.h"
#include "orvane/shell/runtime/InstanceLeaseHolder.h"
#include "orvane/shell/runtime/LaunchTrace.h"
#include "orvane/shell/runtime/ShellRuntime.h"
#include "platform/Uuid.h"
#include "platform/linux/media/LibavAacFileWriter.h"
#include "platform/linux/network/BeastHttpSession.h"
#include "platform/sim/SimDesktop.h"
#include "tools/orvane-desktop-sim/DesktopScenario.h"
#include "tools/orvane-desktop-sim/SimulationResult.h"
#include "tools/orvane-desktop-sim/StandinHttpSessionFactory.h"
#include "tools/orvane-desktop-sim/StandinProcess.h"
#include "tools/orvane-desktop-sim/UploadArrivals.h"

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane::desktopsim {

// The simulation could not get the application to the point where a scenario plays.
class SimulationError : public Error {
public:
    using Error::Error;
};

class DesktopSimulation final : private RelayTrafficObserver {
public:
    // The deployment the simulated application was built with; the session factory carries it to the stand-in.
    static constexpr std::string_view kHostedBackendOrigin = "https://project.orvane-sim.test";
    static constexpr std::string_view kWebsiteOrigin = "https://www.orvane-sim.test";
    static constexpr std::string_view kDirectRelayHost = "relay.orvane-sim.test";
    static constexpr std::string_view kManagedProxyHost = "proxy.orvane-sim.test";
    static constexpr std::string_view kAnonKey = "orvane-desktop-sim-anon-key";

    // `folder` holds the application's files (it must exist and be empty).
    DesktopSimulation(const DesktopScenario& scenario, const StandinAddresses& standin, std::filesystem::path folder);
    ~DesktopSimulation() override;
    DesktopSimulation(const DesktopSimulation&) = delete;
    DesktopSimulation& operator=(const DesktopSimulation&) = delete;

    // Launches the application, plays the scenario and reads back what happened. Throws SimulationError when the
    // application does not get ready.
    SimulationResult run();
    // Stops the application (the destructor does too); its last exchanges end with it.
    void stopApplication();
    // How many uploads of each request ID the stand-in answered, which it therefore records.
    std::map<std::string, std::size_t> answeredUploads() const { return http_.answeredUploads(); }

private:
    struct Fixture {
        platform::sim::SimRunningApp& app;
        platform::sim::SimAXApp& ax;
        platform::sim::SimAXNode& field;
    };
    struct Marker {
        std::int64_t uptimeMs = 0;
        std::int64_t beforeTraceSequence = 0;
        std::string event;
        std::string details;
    };
    using Clock = std::chrono::steady_clock;

    platform::Platform ports();
    void seedProcess();
    void plugInMicrophone();
    Fixture& fixture(HostFixture which);
    Fixture launchFixture(HostFixture which);
    void launchApplication();
    void applyWorldChange(const WorldChange& change);
    void forgetQuitApplication(std::int32_t pid, platform::sim::SimAXNode& field);
    void press(std::size_t dictation);
    void release(std::size_t dictation);
    void pressEscape(std::size_t dictation);
    void cancelFromStatusItem(std::size_t dictation);
    void tapUndo(std::size_t dictation);
    void mark(std::string event, std::string details = {});
    // Attributes the trace's new events to the dictations: the session each press started, and each delivery's end.
    void readTrace();
    std::int64_t uptimeMs() const;

    // Runs virtual work until `done` holds or `realLimit` passes. Virtual time jumps to the next due work while no
    // request is in flight and follows the wall clock while one is, never past `until`; it holds while an upload is
    // still on its way to the stand-in.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds realLimit,
                   std::optional<concurrency::ContinuousInstant> until = std::nullopt);
    void pumpOnce(std::optional<concurrency::ContinuousInstant> until);
    // An upload has left and the stand-in has not received it yet.
    bool uploadOnItsWay();

    SimulationResult collect(bool finished);
    // A soak's measures of the process after `dictations` dictations, and its counts at the end.
    void probe(std::size_t dictations);
    SoakCounts countSoak(const SimulationResult& result);
    std::optional<HistoryRecord> newestHistoryEntry();
    std::optional<HistoryRecord> historyEntry(const platform::Uuid& id);

    // RelayTrafficObserver
    void requestStarted(const RelayExchange& exchange) override;
    void answerArrived(const RelayExchange& exchange) override;

    const DesktopScenario& scenario_;
    const std::filesystem::path folder_;

    // First in, last out: the network thread reports into the virtual time's executors.
    concurrency::VirtualTime time_;
    concurrency::RealClocks realClocks_;
    platform::linux_host::BeastHttpSessionFactory httpFactory_{realClocks_};
    StandinHttpSessionFactory http_;
    UploadArrivals uploadArrivals_;
    platform::linux_host::LibavAacFileWriter aacWriter_;

    platform::sim::SimDesktop desktop_;
    LaunchTrace trace_;
    PrivateFileBoundary privateFiles_;
    InstanceLeaseHolder lease_;
    std::unique_ptr<LaunchLifecycle> lifecycle_;
    // The running fixtures; one that quit leaves, and a later focus on it launches it again.
    std::map<HostFixture, Fixture> fixtures_;
    // Every field a fixture ever had (owned by the desktop, which keeps the applications that quit), and the one that
    // had the focus when the scenario started. A soak lets the desktop forget an application that quit (a thousand
    // dictations relaunch dozens of them, whole trees the process it measures would keep): its field leaves this
    // list, the transcripts it held counted into `transcriptsInForgottenFields_`.
    std::vector<platform::sim::SimAXNode*> fields_;
    platform::sim::SimAXNode* startingField_ = nullptr;
    std::map<int, std::int64_t> transcriptsInForgottenFields_;
    std::unique_ptr<ShellRuntime> runtime_;
    std::vector<concurrency::Subscription> subscriptions_;

    // A session's ID as a track keeps it: an upper-case UUID (the form the trace writes) in its sixteen bytes, any
    // other text by its place in `otherSessionNames_` (from 1). A soak keeps a track per dictation while it measures
    // its own process.
    struct SessionName {
        platform::Uuid uuid;
        std::uint32_t otherName = 0;
        friend bool operator==(const SessionName&, const SessionName&) = default;
    };
    // The name of `id`; a text that is no upper-case UUID is remembered when `remember`, and otherwise has a name only
    // when it was.
    std::optional<SessionName> sessionName(const std::string& id, bool remember);
    std::string sessionNameText(const SessionName& name) const;
    // What the simulation learns of one dictation while it plays.
    struct DictationTrack {
        std::int64_t pressUptimeMs = 0;
        std::optional<SessionName> sessionID;
        // The delivery's outcome, from the trace, wins over a terminal phase of the published progress.
        std::optional<Outcome> deliveryOutcome;
        std::optional<Outcome> phaseOutcome;
        std::optional<ManualPasteReason> manualPasteReason;
        std::int32_t landed = 0;
        std::int32_t manualPasteOffers = 0;
        // Requests to the relay's submit route while it was the newest dictation.
        std::int32_t submitRequests = 0;
        // The message the session published when it ended in an error: its place in `errorMessages_`, from 1.
        std::uint32_t errorMessage = 0;

        std::optional<Outcome> outcome() const { return deliveryOutcome ? deliveryOutcome : phaseOutcome; }
    };
    DictationTrack* trackOf(const std::optional<std::string>& sessionID);
    std::uint32_t errorMessageNumber(const std::string& message);

    Clock::time_point lastPump_ = Clock::now();
    // While the clock is held for an upload on its way: the wall-clock instant the hold began.
    std::optional<Clock::time_point> heldSince_;
    bool playing_ = false;
    bool hotkeyHeld_ = false;
    DictationProgressPhase lastPhase_ = DictationProgressPhase::idle;
    std::int64_t firstTraceSequence_ = 0;
    std::vector<Marker> markers_;
    // One per dictation pressed so far; the last one is the newest.
    std::deque<DictationTrack> tracks_;
    // The error messages the dictations ended with, each once: a few kinds of failure, for a thousand dictations.
    std::vector<std::string> errorMessages_;
    // The session IDs that are no upper-case UUID, each once (a scenario's own names, if any).
    std::vector<std::string> otherSessionNames_;
    std::int64_t nextTraceSequence_ = 0;
    // A soak keeps no timeline (a thousand dictations' worth would be what it measures) and probes the process.
    const bool soaking_;
    Clock::time_point firstPress_ = Clock::now();
    std::vector<SoakProbe> probes_;
};

} // namespace orvane::desktopsim
