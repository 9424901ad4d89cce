/*
 * Keeps one user clipboard snapshot for a risky host and puts it back once that host has gone to
 * the background. The switch readers and `isRiskyClipboardHost` decide whether a route hands its
 * snapshot over. `schedule` then keeps one `Pending` entry, and `arm` installs the deactivation
 * observer and the 120 s cap timer. A deactivation, or a host that is already in the background,
 * starts a 300 ms settle timer. When it fires, `fire` restores the snapshot only if another
 * application is frontmost. Every exit path calls `tearDown` before it clears `pending_`, so no
 * observer or timer outlives the pending restore. Handlers reach the object through a weak
 * pointer, so a destroyed object is never called.
 */
#include "orvane/injection/routes/DeferredClipboardRestore.h"

#include "concurrency/Runtime.h"
#include "orvane/injection/routes/DeliveryContext.h"
#include "orvane/injection/targeting/InjectionFlags.h"
#include "platform/Workspace.h"

namespace orvane {
namespace {

constexpr std::string_view kAlreadyBackgrounded = "already_backgrounded";
constexpr std::string_view kHostDeactivated = "host_deactivated";
constexpr std::string_view kRetentionCapReason = "retention_cap";

// One-to-one mapping from the pasteboard's restore result to the logged outcome; the trailing
// return only covers a value outside the enum.
DeferredClipboardRestore::FireOutcome deferredFireOutcomeFor(PasteboardRestoreResult result) {
    switch (result) {
    case PasteboardRestoreResult::restored:
        return DeferredClipboardRestore::FireOutcome::restored;
    case PasteboardRestoreResult::skippedBecauseClipboardChanged:
        return DeferredClipboardRestore::FireOutcome::skippedChanged;
    case PasteboardRestoreResult::nothingToRestore:
        return DeferredClipboardRestore::FireOutcome::nothingToRestore;
    case PasteboardRestoreResult::writeRefused:
        return DeferredClipboardRestore::FireOutcome::writeRefused;
    }
    return DeferredClipboardRestore::FireOutcome::restored;
}

// After cancelling, the handle is replaced by a default one. This is the same state the fired
// settle timer is left in, and `isSettling()` reads it through `isValid()`.
void deferredCancelTimer(concurrency::Cancellable& timer) {
    timer.cancel();
    timer = concurrency::Cancellable();
}

} // namespace

// A stored Boolean wins even when false. For example, stored false with an Info default of true
// gives false; only an absent value falls back.
bool clipboardSkipRestoreOnRiskyHostEnabled(const ChannelDefaults& defaults, std::optional<bool> infoDefault) {
    if (const auto stored = defaults.boolValue(kClipboardSkipRestoreOnRiskyHostKey)) {
        return *stored;
    }
    return infoDefault.value_or(false);
}

bool clipboardDeferredRestoreOnCrashHostEnabled(const ChannelDefaults& defaults) {
    return flagOnWhenStored(defaults, kClipboardDeferredRestoreOnCrashHostKey);
}

// For example: route hint on, Electron host, not listed gives risky. Hint off, skip switch on,
// unlisted Electron host gives not risky. Hint off, skip switch on, listed host gives risky.
bool isRiskyClipboardHost(bool skipFlag, bool routeHint, const std::optional<std::string>& bundleIdentifier,
                          bool isElectronApplication, bool isChromiumBrowser, bool clipboardStillHoldsTranscript) {
    if (!clipboardStillHoldsTranscript) {
        return false;
    }
    const bool listed = riskyClipboardHostBundleIDs().contains(bundleIdentifier.value_or(""));
    return (routeHint && (isElectronApplication || isChromiumBrowser || listed)) || (skipFlag && listed);
}

std::string_view DeferredClipboardRestore::rawValue(FireOutcome outcome) {
    switch (outcome) {
    case FireOutcome::restored:
        return "restored";
    case FireOutcome::skippedChanged:
        return "skipped_changed";
    case FireOutcome::nothingToRestore:
        return "nothing";
    case FireOutcome::droppedFlagOff:
        return "dropped_flag_off";
    case FireOutcome::droppedRetentionCap:
        return "dropped_retention_cap";
    case FireOutcome::writeRefused:
        return "write_refused";
    }
    return "restored";
}

// The closures bind to the pasteboard, defaults, workspace and main executor themselves, not to
// `context`, so those objects must outlive the environment. Only the logger is copied. The marker
// mode and the switch are read anew at each call.
DeferredClipboardRestore::Environment DeferredClipboardRestore::environmentFor(const DeliveryContext& context) {
    Environment environment;
    environment.restoreProvider = [&pasteboard = context.pasteboard, &defaults = context.defaults,
                                   logger = context.logger](const PasteboardSnapshot& snapshot, std::int64_t expected) {
        return snapshot.restore(pasteboard, expected, currentClipboardRestoreMarkerMode(defaults), logger);
    };
    environment.installDeactivationObserver = [&workspace = context.workspace,
                                               &main = context.runtime.main()](auto handler) {
        // The workspace notifies on a thread of its own; the handler runs on the main thread only.
        return workspace.addObserver(platform::WorkspaceEvent::didDeactivateApplication,
                                     [&main, handler](const platform::WorkspaceNotification& notification) {
                                         // The bundle identifier is taken on the notifying thread,
                                         // so only a copied optional string crosses to the main
                                         // thread.
                                         auto bundle = notification.application
                                                           ? notification.application->bundleIdentifier
                                                           : std::nullopt;
                                         if (main.isCurrent()) {
                                             handler(bundle);
                                         } else {
                                             main.post([handler, bundle = std::move(bundle)] { handler(bundle); });
                                         }
                                     });
    };
    environment.scheduleTimer = [&main = context.runtime.main()](concurrency::Duration interval,
                                                                 std::function<void()> action) {
        return main.postAfter(interval, std::move(action));
    };
    environment.frontmostBundleID = [&workspace = context.workspace]() -> std::optional<std::string> {
        const auto front = workspace.frontmostApplication();
        return front ? front->bundleIdentifier : std::nullopt;
    };
    // The switch is read when the restore fires, so turning it off while a restore is pending
    // drops it as `droppedFlagOff`.
    environment.isEnabled = [&defaults = context.defaults] {
        return clipboardDeferredRestoreOnCrashHostEnabled(defaults);
    };
    environment.logOutcome = [logger = context.logger](FireOutcome outcome, const std::string& host,
                                                       std::string_view reason) {
        logger.notice("clipboard_deferred_restore",
                      {{"outcome", rawValue(outcome)}, {"host", host}, {"reason", reason}});
    };
    return environment;
}

std::shared_ptr<DeferredClipboardRestore> DeferredClipboardRestore::make(Environment environment) {
    return std::make_shared<DeferredClipboardRestore>(std::move(environment));
}

DeferredClipboardRestore::DeferredClipboardRestore(Environment environment) : environment_(std::move(environment)) {}

DeferredClipboardRestore::~DeferredClipboardRestore() {
    tearDown();
}

bool DeferredClipboardRestore::schedule(const std::string& host, const PasteboardSnapshot& userSnapshot,
                                        std::int64_t snapshotChangeCount, std::int64_t expectedChangeCount) {
    // A paste into another host discards the earlier pending snapshot without restoring it; only
    // one host is ever tracked.
    if (pending_ && pending_->hostBundleID != host) {
        tearDown();
        pending_.reset();
    }
    if (pending_) {
        // For example, pending expects 42 and the new snapshot was taken at 42. The old user
        // snapshot is kept, and the expected count moves to the new write's value, e.g. 44.
        if (snapshotChangeCount == pending_->expectedChangeCount) {
            // The new snapshot holds only our own earlier transcript: the user's clipboard is still the pending one.
            cancelSettle();
            pending_->expectedChangeCount = expectedChangeCount;
            return true;
        }
        // The user copied something since the last paste. If that copy cannot be kept, the whole
        // pending restore is abandoned.
        if (userSnapshot.isUnsafe()) {
            tearDown();
            pending_.reset();
            return false;
        }
        // The newer user copy replaces the snapshot. The observer and the cap timer stay, so the
        // 120 s cap still counts from the first `schedule` for this host. Cancelling the settle
        // makes the restore wait for the next deactivation.
        cancelSettle();
        pending_->userSnapshot = userSnapshot;
        pending_->expectedChangeCount = expectedChangeCount;
        return true;
    }
    if (userSnapshot.isUnsafe()) {
        return false;
    }
    // Only a first schedule arms the observer and the timers; the later branches reuse them.
    pending_ = Pending{host, userSnapshot, expectedChangeCount};
    arm();
    return true;
}

void DeferredClipboardRestore::arm() {
    auto weak = weak_from_this();
    observer_ = environment_.installDeactivationObserver([weak](std::optional<std::string> bundleIdentifier) {
        if (const auto self = weak.lock()) {
            self->hostDidDeactivate(bundleIdentifier);
        }
    });
    deferredCancelTimer(capTimer_);
    capTimer_ = environment_.scheduleTimer(kRetentionCap, [weak] {
        if (const auto self = weak.lock()) {
            self->dropAtRetentionCap();
        }
    });
    // A host that is already in the background sends no deactivation, so the settle starts at
    // once. An unknown frontmost application starts nothing.
    const auto front = environment_.frontmostBundleID();
    if (front && *front != pending_->hostBundleID) {
        startSettle(std::string(kAlreadyBackgrounded));
    }
}

// Deactivations of other applications, and those arriving with no pending restore, are ignored.
void DeferredClipboardRestore::hostDidDeactivate(const std::optional<std::string>& bundleIdentifier) {
    if (!pending_ || !bundleIdentifier || *bundleIdentifier != pending_->hostBundleID) {
        return;
    }
    startSettle(std::string(kHostDeactivated));
}

void DeferredClipboardRestore::startSettle(std::string reason) {
    // Cancelling first keeps a single settle timer, and a repeated deactivation restarts the full
    // 300 ms.
    cancelSettle();
    settleTimer_ = environment_.scheduleTimer(kSettle, [weak = weak_from_this(), reason = std::move(reason)] {
        if (const auto self = weak.lock()) {
            // The timer has fired: nothing to cancel any more.
            self->settleTimer_ = concurrency::Cancellable();
            self->fire(reason);
        }
    });
}

void DeferredClipboardRestore::cancelSettle() {
    deferredCancelTimer(settleTimer_);
}

void DeferredClipboardRestore::fire(std::string_view reason) {
    if (!pending_) {
        return;
    }
    if (!environment_.isEnabled()) {
        environment_.logOutcome(FireOutcome::droppedFlagOff, pending_->hostBundleID, reason);
        tearDown();
        pending_.reset();
        return;
    }
    const auto front = environment_.frontmostBundleID();
    if (!front || *front == pending_->hostBundleID) {
        // The host is active again (or nobody is): wait for its next deactivation, or the cap.
        return;
    }
    // `tearDown` runs and `pending_` is cleared before the restore, so each snapshot is tried at
    // most once whatever the result. The expected change count lets the restore skip if the
    // clipboard changed meanwhile.
    tearDown();
    const auto pending = std::move(*pending_);
    pending_.reset();
    const auto result = environment_.restoreProvider(pending.userSnapshot, pending.expectedChangeCount);
    environment_.logOutcome(deferredFireOutcomeFor(result), pending.hostBundleID, reason);
}

// At the cap the snapshot is discarded unrestored, even while a settle is running.
void DeferredClipboardRestore::dropAtRetentionCap() {
    if (!pending_) {
        return;
    }
    environment_.logOutcome(FireOutcome::droppedRetentionCap, pending_->hostBundleID, kRetentionCapReason);
    tearDown();
    pending_.reset();
}

// Leaves `pending_` alone: every caller resets it, except the destructor.
void DeferredClipboardRestore::tearDown() {
    observer_.reset();
    deferredCancelTimer(capTimer_);
    deferredCancelTimer(settleTimer_);
}

} // namespace orvane
