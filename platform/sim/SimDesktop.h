#pragma once

#include "concurrency/VirtualTime.h"
#include "platform/NotificationCenter.h"
#include "platform/Platform.h"
#include "platform/sim/SimAacFileWriter.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimAlerts.h"
#include "platform/sim/SimApplication.h"
#include "platform/sim/SimApplicationWindows.h"
#include "platform/sim/SimAudioEngine.h"
#include "platform/sim/SimAudioHardware.h"
#include "platform/sim/SimAudioInputUnit.h"
#include "platform/sim/SimAudioPlayer.h"
#include "platform/sim/SimCallLog.h"
#include "platform/sim/SimCrashPayloads.h"
#include "platform/sim/SimCrypto.h"
#include "platform/sim/SimDistributedNotifications.h"
#include "platform/sim/SimFileSystem.h"
#include "platform/sim/SimGlobalHotKeys.h"
#include "platform/sim/SimHttpNetwork.h"
#include "platform/sim/SimHttpSession.h"
#include "platform/sim/SimHudPanel.h"
#include "platform/sim/SimKeyboard.h"
#include "platform/sim/SimKeychain.h"
#include "platform/sim/SimLog.h"
#include "platform/sim/SimLoginItems.h"
#include "platform/sim/SimLoopbackNetwork.h"
#include "platform/sim/SimNetworkPathMonitor.h"
#include "platform/sim/SimNowPlaying.h"
#include "platform/sim/SimPasteboard.h"
#include "platform/sim/SimPermissions.h"
#include "platform/sim/SimPreferences.h"
#include "platform/sim/SimPrimarySelection.h"
#include "platform/sim/SimProcess.h"
#include "platform/sim/SimRunningApp.h"
#include "platform/sim/SimSampleRateConverter.h"
#include "platform/sim/SimScreens.h"
#include "platform/sim/SimSoftwareUpdater.h"
#include "platform/sim/SimStatusBar.h"
#include "platform/sim/SimSupervisionWorld.h"
#include "platform/sim/SimSystemState.h"
#include "platform/sim/SimWebSocket.h"
#include "platform/sim/SimWorkspace.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace orvane::platform::sim {

// Observes the desktop's focus changes; the accessibility world hooks in here to move its own focus state.
class SimDesktopListener {
public:
    virtual ~SimDesktopListener() = default;
    virtual void frontmostChanged(std::optional<std::int32_t> previous, std::optional<std::int32_t> current) = 0;
};

// One simulated desktop on one VirtualTime: the state behind every simulated port, a script of timed changes and a
// call log. A test describes its desktop in a few lines:
//
//     VirtualTime time;
//     SimDesktop desktop(time);
//     auto& editor = desktop.launch({.bundleIdentifier = "com.apple.TextEdit", .name = "TextEdit"});
//     desktop.workspace().bringToFront(editor.pid);
//     desktop.at(60ms, [&] { desktop.workspace().bringToFront(other.pid); });
//     Service service(desktop.platform());
//
// Everything runs on the VirtualTime's driving thread; nothing moves until the test runs or advances time.
class SimDesktop {
public:
    struct Options {
        // Real folder under which the simulated file system keeps application support and temporary folders.
        std::filesystem::path fileSystemRoot = {};
        std::int32_t ownPid = 4242;
        std::optional<std::string> ownBundleIdentifier = std::string("com.varnel.dictation");
        std::uint32_t uid = 501;
        // Desktops that share a bus exchange distributed notifications (two running copies).
        std::shared_ptr<SimDistributedBus> distributedBus = {};
        // An ordinary working desktop: this process is trusted for accessibility and may use the microphone.
        bool accessibilityTrusted = true;
        MicrophoneAuthorization microphone = MicrophoneAuthorization::authorized;
        // The desktop keeps a selection apart from the clipboard, as X11 does with PRIMARY, and the platform offers
        // it; by default there is none, as on macOS, and a selection is found only by copying it.
        bool primarySelection = false;
    };

    explicit SimDesktop(concurrency::VirtualTime& time);
    SimDesktop(concurrency::VirtualTime& time, Options options);
    ~SimDesktop();
    SimDesktop(const SimDesktop&) = delete;
    SimDesktop& operator=(const SimDesktop&) = delete;

    Platform platform();

    concurrency::VirtualTime& time() { return time_; }
    SimCallLog& callLog() { return callLog_; }
    // Expires (or reads false) once the desktop is gone; work queued elsewhere checks it before touching the desktop.
    std::weak_ptr<bool> lifetime() const { return alive_; }
    // Logs a simulated call, after applying due world changes.
    void record(std::string_view operation, std::string_view detail = {}, std::int32_t pid = 0);

    // Ports.
    SimProcess& process() { return process_; }
    SimLog& log() { return log_; }
    SimPreferences& preferences() { return preferences_; }
    SimFileSystem& fileSystem() { return fileSystem_; }
    SimCrypto& crypto() { return crypto_; }
    NotificationCenter& notificationCenter() { return notificationCenter_; }
    SimDistributedNotifications& distributedNotifications() { return *distributed_; }
    SimWorkspace& workspace() { return *workspace_; }
    SimApplication& application() { return *application_; }
    SimPasteboard& pasteboard() { return *pasteboard_; }
    // Scriptable whether or not the desktop declares it; the platform offers it only when declared.
    SimPrimarySelection& primarySelection() { return *primarySelection_; }
    SimKeyboard& keyboard() { return *keyboard_; }
    SimGlobalHotKeys& globalHotKeys() { return *globalHotKeys_; }
    SimPermissions& permissions() { return *permissions_; }
    SimSystemState& systemState() { return systemState_; }
    SimAlerts& alerts() { return *alerts_; }
    SimScreens& screens() { return screens_; }
    SimApplicationWindows& windows() { return windows_; }
    SimAccessibility& accessibility() { return *accessibility_; }
    // The far sides of the network: scripted HTTP routes, WebSocket endpoints, loopback clients, the network path.
    SimHttpNetwork& httpNetwork() { return httpNetwork_; }
    SimWebSocketNetwork& webSocketNetwork() { return webSocketNetwork_; }
    SimLoopbackNetwork& loopback() { return loopback_; }
    SimNetworkPathMonitorFactory& networkPaths() { return networkPaths_; }
    SimSampleRateConverter& sampleRateConverter() { return sampleRateConverter_; }
    SimAacFileWriter& aacFileWriter() { return aacFileWriter_; }
    // Audio devices with what their microphones hear, and the input units that record them.
    SimAudioHardware& audioHardware() { return audioHardware_; }
    SimAudioInputUnitFactory& audioInputUnits() { return audioInputUnits_; }
    SimAudioEngineFactory& audioEngines() { return audioEngines_; }
    SimKeychain& keychain() { return keychain_; }
    // The now-playing application, the login item and the crash diagnostics service.
    SimNowPlaying& nowPlaying() { return nowPlaying_; }
    SimLoginItems& loginItems() { return loginItems_; }
    SimCrashPayloads& crashPayloads() { return crashPayloads_; }
    SimStatusBar& statusBar() { return statusBar_; }
    SimHudPanel& hudPanel() { return hudPanel_; }
    // The processes, code and supervisor connections of the machine: this application runs there as pid `ownPid`
    // (its supervision ports are that process's); a test installs the helper and registers its service to be
    // supervised. Players of recorded audio, and the software updater.
    SimSupervisionWorld& supervision() { return supervision_; }
    SimAudioPlayerFactory& audioPlayers() { return audioPlayers_; }
    SimSoftwareUpdater& softwareUpdater() { return softwareUpdater_; }

    // Applications. This application is a running application too (pid `ownPid`), launched with the desktop.
    std::int32_t ownPid() const { return ownPid_; }
    SimRunningApp& launch(SimAppSpec spec) { return workspace_->launch(std::move(spec)); }
    // Launches and brings to the front.
    SimRunningApp& launchFrontmost(SimAppSpec spec);

    // A change of the world (other applications, the user) `delay` from now. The world does not wait for this
    // application's main thread: the change happens on the main executor's turn at that time, or earlier, at the
    // first simulated call made once its time has come (while the main thread is blocked in a synchronous
    // accessibility read or a blocking sleep, say). Changes run in time order, each once.
    void schedule(concurrency::Duration delay, std::function<void()> change);
    void at(concurrency::Duration delay, std::function<void()> change) { schedule(delay, std::move(change)); }
    // Applies every world change that is due; each simulated port calls it first.
    void catchUp();
    // The time of the world: while a due change is being applied late (caught up), the time it was due, so that
    // what it schedules in turn keeps its own timing; otherwise the virtual time.
    concurrency::ContinuousInstant worldNow() const { return worldClock_.value_or(time_.now()); }
    // Work of this application's own (observer callbacks, monitors): runs on the main executor only.
    concurrency::Cancellable post(concurrency::Duration delay, std::function<void()> work);

    void addListener(SimDesktopListener* listener);
    void removeListener(SimDesktopListener* listener);
    // Called by the workspace when the front changes.
    void frontmostChanged(std::optional<std::int32_t> previous, std::optional<std::int32_t> current);

private:
    concurrency::VirtualTime& time_;
    Options options_;
    std::int32_t ownPid_;
    std::shared_ptr<bool> alive_;
    SimCallLog callLog_;
    SimProcess process_;
    SimLog log_;
    SimPreferences preferences_;
    SimFileSystem fileSystem_;
    SimCrypto crypto_;
    NotificationCenter notificationCenter_;
    SimSystemState systemState_;
    SimScreens screens_;
    SimApplicationWindows windows_{
        screens_, [this](std::string_view operation, std::string_view detail) { record(operation, detail); }};
    std::unique_ptr<SimDistributedNotifications> distributed_;
    std::unique_ptr<SimWorkspace> workspace_;
    std::unique_ptr<SimApplication> application_;
    std::unique_ptr<SimPasteboard> pasteboard_;
    std::unique_ptr<SimPrimarySelection> primarySelection_;
    std::unique_ptr<SimKeyboard> keyboard_;
    std::unique_ptr<SimGlobalHotKeys> globalHotKeys_;
    std::unique_ptr<SimPermissions> permissions_;
    std::unique_ptr<SimAlerts> alerts_;
    std::unique_ptr<SimAccessibility> accessibility_;
    SimHttpNetwork httpNetwork_;
    SimHttpSessionFactory httpSessions_{httpNetwork_};
    SimWebSocketNetwork webSocketNetwork_;
    SimWebSocketClient webSockets_{webSocketNetwork_};
    SimLoopbackNetwork loopback_;
    SimNetworkPathMonitorFactory networkPaths_;
    SimSampleRateConverter sampleRateConverter_;
    SimAacFileWriter aacFileWriter_;
    SimAudioHardware audioHardware_{*this};
    SimAudioInputUnitFactory audioInputUnits_{*this, audioHardware_};
    SimAudioEngineFactory audioEngines_{*this, audioHardware_};
    SimKeychain keychain_;
    SimNowPlaying nowPlaying_{*this};
    SimLoginItems loginItems_{*this};
    SimCrashPayloads crashPayloads_{*this};
    // Items may outlive the desktop (their owner is the application's): they log only while it exists.
    SimStatusBar statusBar_{
        [this, alive = std::weak_ptr<bool>(alive_)](std::string_view operation, std::string_view detail) {
            if (const auto living = alive.lock(); living && *living)
                record(operation, detail);
        }};
    SimHudPanel hudPanel_;
    SimSupervisionWorld supervision_;
    SimAudioPlayerFactory audioPlayers_;
    SimSoftwareUpdater softwareUpdater_{*this};
    std::vector<SimDesktopListener*> listeners_;
    struct WorldChange {
        std::function<void()> change;
        bool done = false;
    };
    std::multimap<std::pair<concurrency::ContinuousInstant, std::uint64_t>, std::shared_ptr<WorldChange>> world_;
    std::uint64_t worldSequence_ = 0;
    bool catchingUp_ = false;
    std::optional<concurrency::ContinuousInstant> worldClock_;
};

} // namespace orvane::platform::sim
