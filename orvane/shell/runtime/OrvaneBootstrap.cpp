/*
 * Runs the launch state machine. make() builds the bootstrap, and start() records the launch,
 * subscribes to launch and reopen events, chooses between installation help and taking the
 * instance lease, arms a watchdog and schedules the first readiness poll. Each poll waits for the
 * application object to run, then shows installation help or calls performLaunchStep, which
 * rechecks the bundle's location, resolves the lease against other running copies and ends in the
 * runtime, a recovery alert or an exit. Alert answers come back through actOnAlertAnswer, whose
 * retry returns to awaitingAdmission. Every deferred callback holds a weak pointer, so work posted
 * after the bootstrap is destroyed does nothing.
 */
#include "orvane/shell/runtime/OrvaneBootstrap.h"

#include "concurrency/MainExecutor.h"
#include "orvane/shell/runtime/AppLaunchGuard.h"
#include "orvane/shell/runtime/InstanceLeaseHolder.h"
#include "orvane/shell/runtime/LaunchLifecycle.h"
#include "orvane/shell/runtime/LaunchTrace.h"
#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "platform/Workspace.h"

#include <algorithm>
#include <vector>

namespace orvane {

namespace {

using Disposition = AppInstallationPolicy::LeaseDisposition;
using HelpReason = AppInstallationPolicy::HelpReason;
using StateKind = OrvaneBootstrap::LaunchStateKind;

constexpr std::string_view kInstalledCopyMessage = "В «Программах» уже есть Tavrin";
constexpr std::string_view kInstallFirstMessage = "Сначала установите Tavrin";
constexpr std::string_view kShowInApplications = "Показать в «Программах»";
constexpr std::string_view kQuitTavrin = "Закрыть Tavrin";
constexpr std::string_view kOpenApplications = "Открыть «Программы»";
constexpr std::string_view kShowInstallerWindow = "Показать окно установки";
constexpr std::string_view kDuplicateMessage = "Другая копия Tavrin уже работает";
constexpr std::string_view kDuplicateInformative =
    "Если идёт запись или обработка диктовки, дождитесь её завершения. Затем завершите другую копию через меню Tavrin "
    "→ Завершить Tavrin и нажмите «Повторить запуск». Если меню недоступно, используйте обычное «Завершить» в "
    "Мониторинге системы. Принудительное завершение может потерять запись.";
// The same advice where the desktop's process viewer is the system monitor, not the Mac's.
constexpr std::string_view kDuplicateInformativeWithoutApplicationsFolder =
    "Если идёт запись или обработка диктовки, дождитесь её завершения. Затем завершите другую копию через меню Tavrin "
    "→ Завершить Tavrin и нажмите «Повторить запуск». Если меню недоступно, используйте «Завершить процесс» в "
    "системном мониторе. Принудительное завершение может потерять запись.";
constexpr std::string_view kRetryLaunch = "Повторить запуск";
constexpr std::string_view kClose = "Закрыть";

// The text depends on two separate facts: whether an installed copy was found and whether the
// reason is translocation. In every variant the first button is the positive action and the second
// quits, which is what actOnAlertAnswer relies on when it treats index 0 as the action and any
// other answer as an exit.
platform::AlertRequest installationAlert(HelpReason reason, bool hasInstalledCopy) {
    const bool translocated = reason == HelpReason::translocated;
    platform::AlertRequest alert;
    alert.style = platform::AlertStyle::informational;
    if (hasInstalledCopy) {
        alert.messageText = kInstalledCopyMessage;
        alert.informativeText = translocated
                                    ? "После копирования закройте эту копию Tavrin и откройте приложение из «Программ»."
                                    : "После копирования закройте окно установки и откройте Tavrin из «Программ».";
        alert.buttons = {std::string(kShowInApplications), std::string(kQuitTavrin)};
    } else {
        alert.messageText = kInstallFirstMessage;
        alert.informativeText =
            translocated ? "Закройте Tavrin. Найдите загруженное приложение в Finder и переместите его в папку "
                           "«Программы». После копирования откройте приложение оттуда."
                         : "Перетащите Tavrin в «Программы» (Applications) в окне установки. Дождитесь окончания "
                           "копирования, закройте окно установки и откройте Tavrin через Spotlight или из «Программ».";
        alert.buttons = {std::string(translocated ? kOpenApplications : kShowInstallerWindow),
                         std::string(kQuitTavrin)};
    }
    return alert;
}

// Without an applications folder there are only two buttons, so index 1 is the closing one;
// actOnAlertAnswer opens the folder for index 1 only when the folder exists, which keeps both
// layouts consistent.
platform::AlertRequest duplicateInstanceAlert(bool offersApplicationsFolder) {
    if (!offersApplicationsFolder)
        return platform::AlertRequest{.style = platform::AlertStyle::informational,
                                      .messageText = std::string(kDuplicateMessage),
                                      .informativeText = std::string(kDuplicateInformativeWithoutApplicationsFolder),
                                      .buttons = {std::string(kRetryLaunch), std::string(kClose)}};
    return platform::AlertRequest{
        .style = platform::AlertStyle::informational,
        .messageText = std::string(kDuplicateMessage),
        .informativeText = std::string(kDuplicateInformative),
        .buttons = {std::string(kRetryLaunch), std::string(kOpenApplications), std::string(kClose)}};
}

// The states in which a help alert is shown or about to be shown; in these, reopen requests only
// bring the alert forward and never touch the runtime.
bool isHelpState(StateKind kind) {
    return kind == StateKind::awaitingInstallation || kind == StateKind::installation || kind == StateKind::recovery;
}

} // namespace

// exiting breaks out of the switch and shares the final return, so a value outside the enumeration
// also reads as exiting.
std::string_view rawValue(OrvaneBootstrap::LaunchStateKind kind) {
    switch (kind) {
    case StateKind::awaitingInstallation:
        return "awaitingInstallation";
    case StateKind::installation:
        return "installation";
    case StateKind::awaitingAdmission:
        return "awaitingAdmission";
    case StateKind::recovery:
        return "recovery";
    case StateKind::runtime:
        return "runtime";
    case StateKind::exiting:
        break;
    }
    return "exiting";
}

// Token is private, so only make() can call this constructor; this guarantees that start() runs on
// an object already owned by a shared_ptr, as weak_from_this requires.
OrvaneBootstrap::OrvaneBootstrap(Token, Dependencies dependencies) : deps_(std::move(dependencies)) {}

// Watchdogs are shared objects, so any watchdog still armed is disarmed here rather than being
// left armed after the bootstrap is gone.
OrvaneBootstrap::~OrvaneBootstrap() {
    disarmWatchdogs();
}

std::shared_ptr<OrvaneBootstrap> OrvaneBootstrap::make(Dependencies dependencies) {
    auto bootstrap = std::make_shared<OrvaneBootstrap>(Token{}, std::move(dependencies));
    bootstrap->start();
    return bootstrap;
}

// An empty identifier is treated the same as none, so every caller sees a single no-identifier
// case.
std::optional<std::string> OrvaneBootstrap::bundleIdentifier() const {
    auto identifier = deps_.process.bundleIdentifier();
    if (identifier && identifier->empty())
        return std::nullopt;
    return identifier;
}

// The launch start is recorded first, and the observers are added before the lease is taken, so a
// second copy's request for the main window is heard from the start.
void OrvaneBootstrap::start() {
    deps_.lifecycle.recordLaunchStart(deps_.clocks.wallNow());
    observeLaunchPresentation();
    observeReopenRequests();

    source_ = AppInstallationPolicy::currentSource(deps_.process, deps_.fileSystem);
    // On a desktop without an applications folder the location is never checked, and the launch
    // always goes to the lease.
    auto reason = deps_.applicationsDirectory ? AppInstallationPolicy::helpReason(source_) : std::nullopt;
    if (reason) {
        state_ = {StateKind::awaitingInstallation, *reason};
        // Installation help uses the help-readiness slot; that watchdog stays armed until the
        // application runs and the alert is about to be shown.
        armLaunchWatchdog(true);
    } else {
        leaseDisposition_ = deps_.lease.acquire(bundleIdentifier());
        // A held lease puts the watchdog in the help-readiness slot, and any other result puts it
        // in the launch-deadline slot; both slots fire the same exit.
        armLaunchWatchdog(leaseDisposition_ == Disposition::held);
    }
    // Attempt 0 is posted after one poll interval rather than run now, so the first check happens
    // 0.2 s after creation.
    schedulePoll(0);
}

void OrvaneBootstrap::observeLaunchPresentation() {
    // The flag is read once now and again on didFinishLaunching; the presentation state only ever
    // turns true, so a later false cannot undo an earlier true.
    launchPresentation_.updateFromLaunchEvent(deps_.application.launchedAsLoginItem());
    std::weak_ptr<OrvaneBootstrap> weak = weak_from_this();
    launchPresentationObserver_ = deps_.application.addObserver(platform::ApplicationEvent::didFinishLaunching, [weak] {
        if (auto self = weak.lock())
            self->launchPresentation_.updateFromLaunchEvent(self->deps_.application.launchedAsLoginItem());
    });
}

void OrvaneBootstrap::observeReopenRequests() {
    // Without a bundle identifier there is no notification name to listen on, so no reopen
    // observer is added.
    const auto identifier = bundleIdentifier();
    if (!identifier)
        return;
    std::weak_ptr<OrvaneBootstrap> weak = weak_from_this();
    auto& main = deps_.main;
    auto observer = deps_.distributedNotifications.addObserver(AppLaunchGuard::requestMainWindowName(*identifier),
                                                               [weak, &main](const std::string&) {
                                                                   // The notification handler only posts to the main
                                                                   // executor, so handleReopenRequest always runs on
                                                                   // the main thread, where the bootstrap's state
                                                                   // lives.
                                                                   main.post([weak] {
                                                                       if (auto self = weak.lock())
                                                                           self->handleReopenRequest();
                                                                   });
                                                               });
    if (!observer) {
        // A second copy then cannot reach this one; it still exits as a duplicate, the window just stays closed.
        deps_.logger.error("launch_reopen_observer_unavailable", {});
        return;
    }
    reopenRequestObserver_ = std::move(*observer);
}

// The exit closure captures the trace and the process by reference, not the bootstrap, so it can
// fire from the watchdog queue after kWatchdogDelay (5 s) even while the main thread is blocked.
// Those two objects must outlive the watchdog.
void OrvaneBootstrap::armLaunchWatchdog(bool intoHelpReadiness) {
    const LaunchTrace& trace = deps_.trace;
    platform::Process& process = deps_.process;
    auto watchdog = AppLaunchDeadlineWatchdog::arm(
        deps_.watchdogQueue,
        [&trace, &process] {
            trace.append("launch readiness_wall_clock_timeout; exiting");
            // The main thread may be the stuck one: no exit handler may wait for it.
            process.exitImmediately(kReadinessTimeoutExitStatus);
        },
        kWatchdogDelay);
    (intoHelpReadiness ? helpReadinessWatchdog_ : launchDeadlineWatchdog_) = std::move(watchdog);
}

// std::exchange empties each slot before disarming, so a second call finds nothing and each
// watchdog is disarmed at most once.
void OrvaneBootstrap::disarmWatchdogs() {
    if (auto watchdog = std::exchange(launchDeadlineWatchdog_, nullptr))
        watchdog->disarm();
    if (auto watchdog = std::exchange(helpReadinessWatchdog_, nullptr))
        watchdog->disarm();
}

bool OrvaneBootstrap::hasArmedWatchdog() const {
    return (launchDeadlineWatchdog_ && launchDeadlineWatchdog_->isArmed()) ||
           (helpReadinessWatchdog_ && helpReadinessWatchdog_->isArmed());
}

// Each scheduled poll holds only a weak pointer; a poll that fires after the bootstrap is
// destroyed does nothing.
void OrvaneBootstrap::schedulePoll(int attempt) {
    std::weak_ptr<OrvaneBootstrap> weak = weak_from_this();
    deps_.main.postAfter(kPollInterval, [weak, attempt] {
        if (auto self = weak.lock())
            self->pollLaunchReadiness(attempt);
    });
}

// Watchdogs are disarmed first so that none can exit with its own status during this exit; the
// state and the lifecycle end are set before process.exit is called.
void OrvaneBootstrap::exitProcess(int status) {
    disarmWatchdogs();
    state_ = {StateKind::exiting, std::nullopt};
    deps_.lifecycle.markEnded(deps_.clocks.wallNow());
    deps_.process.exit(status);
}

// Once the runtime exists, polls stop. While the application is not running, attempts 0 to 24 make
// 25 polls 0.2 s apart: at attempt 24, next is 25, and the process exits with status 1, about 5 s
// after creation.
void OrvaneBootstrap::pollLaunchReadiness(int attempt) {
    if (runtime_)
        return;
    // A running application ends polling for good. Only the two waiting states act; any other
    // state just stops.
    if (deps_.application.isRunning()) {
        if (state_.kind == StateKind::awaitingInstallation) {
            disarmWatchdogs();
            state_.kind = StateKind::installation;
            presentLaunchHelpAlert();
        } else if (state_.kind == StateKind::awaitingAdmission) {
            performLaunchStep();
        }
        return;
    }
    const int next = attempt + 1;
    if (next >= kMaximumPolls) {
        // The timeout is recorded as the end reason only in awaitingAdmission when the lease was
        // not held; the exit happens in every case.
        if (state_.kind == StateKind::awaitingAdmission && leaseDisposition_ != Disposition::held)
            deps_.lifecycle.recordRequestedReason(LaunchEndReason::launchReadinessTimeout);
        exitProcess(kReadinessTimeoutExitStatus);
        return;
    }
    schedulePoll(next);
}

// The guard makes the step repeatable without effect: the retry posted from the recovery alert,
// and any later call, does nothing unless the machine is still waiting for admission with a
// running application.
void OrvaneBootstrap::performLaunchStep() {
    if (runtime_ || !deps_.application.isRunning() || state_.kind != StateKind::awaitingAdmission)
        return;

    // The location is read again, and help now takes precedence over the lease: any lease taken at
    // start is released, and no watchdog stays armed while the alert is up.
    source_ = AppInstallationPolicy::currentSource(deps_.process, deps_.fileSystem);
    auto reason = deps_.applicationsDirectory ? AppInstallationPolicy::helpReason(source_) : std::nullopt;
    if (reason) {
        deps_.lease.release();
        leaseDisposition_ = Disposition::unavailable;
        disarmWatchdogs();
        state_ = {StateKind::installation, *reason};
        // A reopen request queued before this point would be for a runtime that will now not be
        // built, so it is dropped.
        pendingReopenRequest_ = false;
        presentLaunchHelpAlert();
        return;
    }

    const auto identifier = bundleIdentifier();
    // Only a lease not yet acquired is tried again; once it is acquired, the whole duplicate
    // search is skipped and the runtime is built.
    if (leaseDisposition_ != Disposition::acquired) {
        leaseDisposition_ = deps_.lease.acquire(identifier);
        // Without an identifier no other copy can be looked up, so a lease that still fails then
        // falls through to building the runtime.
        if (leaseDisposition_ != Disposition::acquired && identifier) {
            const std::int32_t own = deps_.process.processId();
            const auto instances = AppLaunchGuard::runningInstances(deps_.workspace, deps_.fileSystem, *identifier);
            // electedInstance picks one copy from this process's pid and start time and the
            // running instances; others keeps only the live copies that are not this process.
            const auto elected = AppLaunchGuard::electedInstance(own, deps_.process.startTime(), instances);
            std::vector<const AppLaunchGuard::RunningInstance*> others;
            for (const auto& instance : instances)
                if (instance.pid != own && !instance.isTerminated)
                    others.push_back(&instance);

            std::optional<AppLaunchGuard::RunningInstance> peer;
            // With a held lease, the peer is the first live copy running from this same canonical
            // bundle path, and otherwise the first live copy of any kind.
            if (leaseDisposition_ == Disposition::held) {
                auto sameInstallation = std::find_if(others.begin(), others.end(), [&](const auto* other) {
                    return source_.canonicalPath && other->canonicalBundlePath == source_.canonicalPath;
                });
                if (sameInstallation != others.end())
                    peer = **sameInstallation;
                else if (!others.empty())
                    peer = *others.front();
            } else if (elected.pid != own) {
                peer = elected;
            }

            // Only an unavailable lease together with winning the election lets this copy go on
            // without the lease; a held lease goes to the duplicate or recovery path even if this
            // process was elected.
            const bool electionKeepsThisCopy = leaseDisposition_ == Disposition::unavailable && elected.pid == own;
            if (!electionKeepsThisCopy) {
                // A peer at the same canonical path is the same installation: it is asked for its
                // main window and activated, and this copy exits with status 0 as a duplicate. A
                // source without a canonical path never matches.
                if (peer && source_.canonicalPath && peer->canonicalBundlePath == source_.canonicalPath) {
                    disarmWatchdogs();
                    if (!AppLaunchGuard::postRequestMainWindow(deps_.distributedNotifications, *identifier))
                        deps_.logger.error("launch_request_main_window_not_sent", {});
                    if (peer->activate)
                        peer->activate();
                    deps_.lifecycle.recordRequestedReason(LaunchEndReason::duplicateInstance);
                    exitProcess(0);
                    return;
                }
                // Every other outcome, including a peer from another installation or no peer at
                // all, shows the duplicate-instance alert.
                disarmWatchdogs();
                pendingReopenRequest_ = false;
                state_ = {StateKind::recovery, std::nullopt};
                presentLaunchHelpAlert();
                return;
            }
        }
    }

    // Reached when the lease is acquired, when no identifier is known, or when the election keeps
    // this copy.
    disarmWatchdogs();
    state_ = {StateKind::runtime, std::nullopt};
    createRuntimeIfNeeded();
}

// startRuntimeEvidence runs immediately before makeRuntime, so evidence starts only when the graph
// is actually being built. If makeRuntime returns null, the pending request stays set.
void OrvaneBootstrap::createRuntimeIfNeeded() {
    if (runtime_)
        return;
    if (deps_.startRuntimeEvidence)
        deps_.startRuntimeEvidence();
    runtime_ = deps_.makeRuntime(launchPresentation_);
    if (!pendingReopenRequest_ || !runtime_)
        return;
    pendingReopenRequest_ = false;
    // A reopen request that arrived before the graph existed is served now: the status window is
    // shown at once if launching has finished, otherwise the request is handed to the runtime.
    if (runtime_->hasFinishedLaunching())
        runtime_->showStatusWindow();
    else
        runtime_->setPendingReopenRequest();
}

// While help is up, the alert is only brought forward; the request is not kept for later.
void OrvaneBootstrap::handleReopenRequest() {
    if (isHelpState(state_.kind)) {
        // The alert runs modally on this thread, so it is already the front window once the application is.
        if (activeHelpAlert_)
            deps_.application.activateIgnoringOtherApps();
        return;
    }
    // Before the runtime exists, the request is remembered and createRuntimeIfNeeded serves it.
    if (!runtime_)
        pendingReopenRequest_ = true;
    else if (runtime_->hasFinishedLaunching())
        runtime_->showStatusWindow();
    else
        runtime_->setPendingReopenRequest();
}

// Unlike handleReopenRequest, a reopen that arrives before the runtime exists is dropped rather
// than remembered.
void OrvaneBootstrap::handleApplicationReopen() {
    if (isHelpState(state_.kind)) {
        if (activeHelpAlert_)
            deps_.application.activateIgnoringOtherApps();
        return;
    }
    if (runtime_)
        runtime_->showStatusWindow();
}

// runModal blocks here, so a nested call while an alert is up returns at once and only one help
// alert exists at a time.
void OrvaneBootstrap::presentLaunchHelpAlert() {
    if (activeHelpAlert_ || !deps_.application.isRunning())
        return;
    // The installed-copy search runs only when there is an applications folder; its result chooses
    // the alert text and is passed on, so the first button can reveal that copy.
    const auto installedCopy =
        deps_.applicationsDirectory
            ? AppInstallationPolicy::installedCopyURL(deps_.workspace, deps_.fileSystem, deps_.process.bundlePath(),
                                                      bundleIdentifier(), *deps_.applicationsDirectory)
            : std::nullopt;
    platform::AlertRequest alert;
    // installation needs a reason to show an alert; every other state, awaitingInstallation
    // included, shows nothing.
    if (state_.kind == StateKind::installation && state_.reason)
        alert = installationAlert(*state_.reason, installedCopy.has_value());
    else if (state_.kind == StateKind::recovery)
        alert = duplicateInstanceAlert(deps_.applicationsDirectory.has_value());
    else
        return;

    activeHelpAlert_ = true;
    deps_.application.activateIgnoringOtherApps();
    const int answer = deps_.alerts.runModal(alert);
    activeHelpAlert_ = false;
    // Answers are numbered from kAlertFirstButtonReturn, so subtracting it gives 0 for the first
    // button and 1 for the second.
    actOnAlertAnswer(answer - platform::kAlertFirstButtonReturn, installedCopy);
}

// Only the action name is logged, marked public; no path reaches the log.
void OrvaneBootstrap::logIfRefused(bool accepted, std::string_view action) {
    if (!accepted)
        deps_.logger.error("launch_help_action_refused",
                           {{"action", std::string(action), platform::Privacy::publicValue}});
}

void OrvaneBootstrap::actOnAlertAnswer(int buttonIndex, const std::optional<std::filesystem::path>& installedCopy) {
    // An alert that could not be shown, or was dismissed without a button, counts as the closing button: nothing
    // else can be asked of a user who cannot see the question.
    if (state_.kind == StateKind::recovery) {
        // Retry returns to awaitingAdmission with a fresh watchdog and posts performLaunchStep
        // rather than calling it, so the step runs after this alert handling has unwound.
        if (buttonIndex == 0) {
            state_ = {StateKind::awaitingAdmission, std::nullopt};
            armLaunchWatchdog(true);
            std::weak_ptr<OrvaneBootstrap> weak = weak_from_this();
            deps_.main.post([weak] {
                if (auto self = weak.lock())
                    self->performLaunchStep();
            });
            return;
        }
        // Index 1 opens the folder only when the folder exists; with the two-button layout index 1
        // is the closing button and just exits.
        if (buttonIndex == 1 && deps_.applicationsDirectory)
            logIfRefused(deps_.workspace.openFolder(*deps_.applicationsDirectory), "open_applications");
        exitProcess(0);
        return;
    }
    // In installation help, index 0 reveals the installed copy if one was found, otherwise reveals
    // the running bundle for a read-only location, otherwise opens the applications folder; the
    // process then exits whatever the answer.
    if (state_.kind == StateKind::installation && buttonIndex == 0) {
        if (installedCopy)
            logIfRefused(deps_.workspace.revealInFileManager({*installedCopy}), "reveal_installed_copy");
        else if (state_.reason == HelpReason::readOnly)
            logIfRefused(deps_.workspace.revealInFileManager({deps_.process.bundlePath()}), "reveal_running_bundle");
        else if (deps_.applicationsDirectory)
            logIfRefused(deps_.workspace.openFolder(*deps_.applicationsDirectory), "open_applications");
    }
    exitProcess(0);
}

} // namespace orvane
