/*
 * Builds one simulated desktop over virtual time: the constructor makes every simulated port,
 * points it at this desktop and launches the desktop's own application, and platform() hands the
 * ports out as one Platform. Work for the main executor goes through post, which drops it once the
 * desktop is gone. Scripted world changes wait in a time-ordered queue and are run by catchUp,
 * either on their posted turn or first thing when any port records a call. Frontmost changes go to
 * the windows, then the application, then the listeners.
 */
#include "platform/sim/SimDesktop.h"

#include <algorithm>
#include <atomic>
#include <unistd.h>

namespace orvane::platform::sim {

namespace {

std::filesystem::path defaultRoot() {
    // The pid keeps processes apart and the counter keeps desktops of one process apart: the
    // second desktop made in pid 42 gets orvane-sim-42-1.
    static std::atomic<int> counter{0};
    return std::filesystem::temp_directory_path() /
           ("orvane-sim-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
}

SimDesktop::Options withDefaults(SimDesktop::Options options) {
    // An empty root and a missing bus are filled in, so a default Options gives a fresh directory
    // and a bus of its own.
    if (options.fileSystemRoot.empty())
        options.fileSystemRoot = defaultRoot();
    if (!options.distributedBus)
        options.distributedBus = std::make_shared<SimDistributedBus>();
    return options;
}

} // namespace

SimDesktop::SimDesktop(concurrency::VirtualTime& time) : SimDesktop(time, Options{}) {}

SimDesktop::SimDesktop(concurrency::VirtualTime& time, Options options)
    : time_(time), options_(withDefaults(std::move(options))), ownPid_(options_.ownPid),
      alive_(std::make_shared<bool>(true)), fileSystem_(options_.fileSystemRoot), supervision_(time, options_.uid),
      audioPlayers_(time.main()) {
    process_.setProcessId(ownPid_);
    process_.setBundleIdentifier(options_.ownBundleIdentifier);
    process_.setHomeDirectory(options_.fileSystemRoot / "home");
    // The ports are built only after the process identity is set, and each one takes this desktop.
    distributed_ = std::make_unique<SimDistributedNotifications>(*this, options_.distributedBus, options_.uid);
    workspace_ = std::make_unique<SimWorkspace>(*this);
    application_ = std::make_unique<SimApplication>(*this);
    pasteboard_ = std::make_unique<SimPasteboard>(*this);
    primarySelection_ = std::make_unique<SimPrimarySelection>(*this);
    keyboard_ = std::make_unique<SimKeyboard>(*this);
    globalHotKeys_ = std::make_unique<SimGlobalHotKeys>(*this);
    permissions_ = std::make_unique<SimPermissions>(*this);
    alerts_ = std::make_unique<SimAlerts>(*this);
    accessibility_ = std::make_unique<SimAccessibility>(*this);
    permissions_->setAccessibilityTrusted(options_.accessibilityTrusted);
    permissions_->setMicrophoneAuthorization(options_.microphone);
    // Launching the own application makes this process one of the workspace's running apps under
    // ownPid_.
    workspace_->launch(SimAppSpec{.bundleIdentifier = options_.ownBundleIdentifier,
                                  .name = process_.processName(),
                                  .bundlePath = process_.bundlePath(),
                                  .pid = ownPid_});
}

SimDesktop::~SimDesktop() {
    *alive_ = false;
}

Platform SimDesktop::platform() {
    return Platform{.process = process_,
                    .log = log_,
                    .preferences = preferences_,
                    .fileSystem = fileSystem_,
                    .crypto = crypto_,
                    .notificationCenter = notificationCenter_,
                    .distributedNotifications = *distributed_,
                    .workspace = *workspace_,
                    .application = *application_,
                    .pasteboard = *pasteboard_,
                    .keyboard = *keyboard_,
                    .globalHotKeys = *globalHotKeys_,
                    .permissions = *permissions_,
                    .systemState = systemState_,
                    .alerts = *alerts_,
                    .screens = screens_,
                    .accessibility = *accessibility_,
                    .network = {.http = httpSessions_,
                                .webSockets = webSockets_,
                                .loopback = loopback_,
                                .networkPaths = networkPaths_},
                    .audio = {.sampleRateConverter = sampleRateConverter_,
                              .aacFileWriter = aacFileWriter_,
                              .hardware = audioHardware_,
                              .inputUnits = audioInputUnits_,
                              .engines = audioEngines_},
                    .keychain = keychain_,
                    .windows = windows_,
                    .nowPlaying = nowPlaying_,
                    .loginItems = loginItems_,
                    .crashPayloads = crashPayloads_,
                    .ipc = {.supervisorIpc = supervision_.supervisorIpc(ownPid_),
                            .taskControl = supervision_.taskControl(ownPid_),
                            .codeIdentity = supervision_.codeIdentity()},
                    .audioPlayers = audioPlayers_,
                    .softwareUpdater = &softwareUpdater_,
                    .statusBar = statusBar_,
                    .hudPanel = hudPanel_,
                    .primarySelection = options_.primarySelection ? primarySelection_.get() : nullptr};
}

void SimDesktop::record(std::string_view operation, std::string_view detail, std::int32_t pid) {
    // Due world changes run first, so the logged call and whatever the port does next see the
    // world as of now, even if the changes' posted turn has not come yet.
    catchUp();
    callLog_.record(time_.now(), operation, detail, pid);
}

void SimDesktop::schedule(concurrency::Duration delay, std::function<void()> change) {
    auto entry = std::make_shared<WorldChange>(WorldChange{std::move(change), false});
    // Entries are keyed by due time and then by a sequence number, so changes due at the same
    // moment run in the order they were scheduled; a negative delay counts as zero.
    auto due = worldNow() + std::max(delay, concurrency::Duration::zero());
    world_.emplace(std::make_pair(due, worldSequence_++), entry);
    // The posted catchUp runs at the due time; if a recorded call already ran the change, it finds
    // nothing to do.
    post(std::max(due - time_.now(), concurrency::Duration::zero()), [this] { catchUp(); });
}

void SimDesktop::catchUp() {
    // A change that makes a port call would re-enter catchUp through record; the flag stops that,
    // and the outer loop picks up anything newly due.
    if (catchingUp_)
        return;
    catchingUp_ = true;
    // Clears the flag and the world clock on every exit, including one through a thrown change.
    struct Reset {
        bool& flag;
        std::optional<concurrency::ContinuousInstant>& clock;
        ~Reset() {
            flag = false;
            clock.reset();
        }
    } reset{catchingUp_, worldClock_};
    // begin() is read again each round, so a change that another change scheduled as already due
    // runs in the same pass.
    while (!world_.empty() && world_.begin()->first.first <= time_.now()) {
        auto entry = world_.begin()->second;
        // While a change runs, worldClock_ holds that change's due time rather than the present.
        worldClock_ = world_.begin()->first.first;
        // The entry is erased before it runs, so a change that schedules more changes does not
        // disturb the entry being handled.
        world_.erase(world_.begin());
        if (!entry->done) {
            entry->done = true;
            entry->change();
        }
    }
}

SimRunningApp& SimDesktop::launchFrontmost(SimAppSpec spec) {
    auto& app = launch(std::move(spec));
    workspace_->bringToFront(app.pid);
    return app;
}

concurrency::Cancellable SimDesktop::post(concurrency::Duration delay, std::function<void()> work) {
    return time_.main().postAfter(delay, [alive = std::weak_ptr<bool>(alive_), work = std::move(work)] {
        auto lock = alive.lock();
        // The weak pointer fails once the desktop has released its flag, and the flag's value
        // covers the stretch while the destructor runs.
        if (lock && *lock)
            work();
    });
}

void SimDesktop::addListener(SimDesktopListener* listener) {
    listeners_.push_back(listener);
}

void SimDesktop::removeListener(SimDesktopListener* listener) {
    std::erase(listeners_, listener);
}

void SimDesktop::frontmostChanged(std::optional<std::int32_t> previous, std::optional<std::int32_t> current) {
    // Only a move of the frontmost app onto or away from the own pid changes the own activation; a
    // switch between two other apps goes only to the listeners.
    bool wasOwn = previous == ownPid_;
    bool isOwn = current == ownPid_;
    if (wasOwn != isOwn) {
        // The windows first: an observer of the application's activation finds them as the user sees them.
        if (isOwn)
            windows_.applicationDidBecomeActive();
        else
            windows_.applicationDidResignActive();
        application_->activeChanged(isOwn);
    }
    // The list is copied, so a listener can add or remove listeners while it is being told.
    auto listeners = listeners_;
    for (auto* listener : listeners)
        listener->frontmostChanged(previous, current);
}

} // namespace orvane::platform::sim
