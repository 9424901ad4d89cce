#pragma once

#include "concurrency/Cancellable.h"
#include "concurrency/Clocks.h"
#include "concurrency/Subscription.h"
#include "orvane/foundation/ChannelDefaults.h"
#include "orvane/injection/routes/PasteboardSnapshot.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

struct DeliveryContext;

inline constexpr std::string_view kClipboardSkipRestoreOnRiskyHostKey = "clipboardSkipRestoreOnRiskyHostEnabled";
inline constexpr std::string_view kClipboardDeferredRestoreOnCrashHostKey =
    "clipboardDeferredRestoreOnCrashHostEnabled";
// The Info value that, as a Boolean, is the default of the skip switch.
inline constexpr std::string_view kClipboardSkipRestoreDefaultInfoKey = "OVClipboardSkipRestoreDefaultEnabled";

// A stored Boolean decides (a value of another type counts as absent); else the baked Info default; else off.
bool clipboardSkipRestoreOnRiskyHostEnabled(const ChannelDefaults& defaults, std::optional<bool> infoDefault);
// Off unless switched on.
bool clipboardDeferredRestoreOnCrashHostEnabled(const ChannelDefaults& defaults);

// Whether putting the user's clipboard back right after a paste into this host is risky: never once the clipboard no
// longer holds the transcript; otherwise with the route's hint for Electron hosts, Chromium browsers and listed hosts,
// or with the skip switch for listed hosts. Pure.
bool isRiskyClipboardHost(bool skipFlag, bool routeHint, const std::optional<std::string>& bundleIdentifier,
                          bool isElectronApplication, bool isChromiumBrowser, bool clipboardStillHoldsTranscript);

// Keeps the user's clipboard for one risky host that has just received a paste, and puts it back only once that host
// has stopped being the active application and 0.3 s have passed (it may read the clipboard late), or drops it after
// 120 s. At most one restore is pending; the only state of the delivery routes that outlives a route call. Every
// contact with the platform goes through the environment; handlers reach the object weakly and run on the main thread.
class DeferredClipboardRestore : public std::enable_shared_from_this<DeferredClipboardRestore> {
public:
    static constexpr concurrency::Duration kRetentionCap = std::chrono::seconds(120);
    static constexpr concurrency::Duration kSettle = std::chrono::milliseconds(300);

    enum class FireOutcome {
        restored,
        skippedChanged,
        nothingToRestore,
        droppedFlagOff,
        droppedRetentionCap,
        writeRefused
    };
    static std::string_view rawValue(FireOutcome outcome);

    struct Pending {
        std::string hostBundleID;
        PasteboardSnapshot userSnapshot;
        std::int64_t expectedChangeCount = 0;
    };

    struct Environment {
        std::function<PasteboardRestoreResult(const PasteboardSnapshot&, std::int64_t)> restoreProvider;
        // The handler gets the deactivated application's bundle identifier, on the main thread.
        std::function<concurrency::Subscription(std::function<void(std::optional<std::string>)>)>
            installDeactivationObserver;
        // The action runs once on the main thread after the interval.
        std::function<concurrency::Cancellable(concurrency::Duration, std::function<void()>)> scheduleTimer;
        std::function<std::optional<std::string>()> frontmostBundleID;
        std::function<bool()> isEnabled;
        std::function<void(FireOutcome, const std::string& host, std::string_view reason)> logOutcome;
    };

    // The platform binding: the general pasteboard with the marker mode of the moment, the workspace's deactivation
    // notification and frontmost application, timers on the main executor, the switch and the "injection" logger.
    static Environment environmentFor(const DeliveryContext& context);

    static std::shared_ptr<DeferredClipboardRestore> make(Environment environment);

    // Takes over the restore after a paste into `host`. `snapshotChangeCount` is the change count at which the user's
    // snapshot was taken, `expectedChangeCount` the one read right after the transcript was written. True when a
    // restore for this host is pending afterwards; an unsafe snapshot is never kept.
    bool schedule(const std::string& host, const PasteboardSnapshot& userSnapshot, std::int64_t snapshotChangeCount,
                  std::int64_t expectedChangeCount);

    const std::optional<Pending>& pending() const { return pending_; }
    bool isSettling() const { return settleTimer_.isValid(); }

    explicit DeferredClipboardRestore(Environment environment);
    ~DeferredClipboardRestore();
    DeferredClipboardRestore(const DeferredClipboardRestore&) = delete;
    DeferredClipboardRestore& operator=(const DeferredClipboardRestore&) = delete;

private:
    void arm();
    void hostDidDeactivate(const std::optional<std::string>& bundleIdentifier);
    void startSettle(std::string reason);
    void cancelSettle();
    void fire(std::string_view reason);
    void dropAtRetentionCap();
    void tearDown();

    Environment environment_;
    std::optional<Pending> pending_;
    std::optional<concurrency::Subscription> observer_;
    concurrency::Cancellable capTimer_;
    concurrency::Cancellable settleTimer_;
};

} // namespace orvane
