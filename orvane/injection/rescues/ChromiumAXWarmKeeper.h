#pragma once

#include "concurrency/Clocks.h"
#include "orvane/foundation/ChannelDefaults.h"
#include "orvane/injection/rescues/ChromiumWarmStimulusToken.h"
#include "orvane/injection/targeting/HostFamilies.h"
#include "platform/Accessibility.h"
#include "platform/Log.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace orvane::concurrency {
class Runtime;
class SerialQueue;
} // namespace orvane::concurrency

namespace orvane {

// Chromium browsers and the Codex application build their accessibility tree lazily: one nobody queried for a while
// shows little more than the window. At the press (and whenever the session re-targets) the keeper fires one
// background read of eleven requests against the application, bounded by a one-second deadline on the continuous
// clock, so that the tree is alive by the delivery; the delivery then asks what became of it. It only reads
// attributes and asks whether two are settable. `stimulate`, the result table and `readResultAtInject` are main
// thread; the read runs on the keeper's serial queue.
class ChromiumAXWarmKeeper {
public:
    using BundleSet = HostFamilySet;

    ChromiumAXWarmKeeper(concurrency::Runtime& runtime, platform::Accessibility& accessibility,
                         const ChannelDefaults& defaults, platform::Logger logger);
    ~ChromiumAXWarmKeeper();
    ChromiumAXWarmKeeper(const ChromiumAXWarmKeeper&) = delete;
    ChromiumAXWarmKeeper& operator=(const ChromiumAXWarmKeeper&) = delete;

    // The host tables other injection code recognises hosts by.
    static const BundleSet& electronChatBundleIDs();
    static const BundleSet& electronEditorBundleIDs();
    static const BundleSet& notionBundleIDs();
    // The Chromium browsers, the Electron chat and editor applications and the note editors.
    static const BundleSet& warmKeeperCoveredBundleIDs();

    // Fires the one-shot read for a covered, non-secure target (the switches decide which targets are covered);
    // otherwise a token of generation 0 saying why not ("off", "n/a", "blocked_secure").
    ChromiumWarmStimulusToken stimulate(std::int32_t pid, const std::optional<std::string>& bundle,
                                        bool isSecureTextField);
    // What became of a token: "n/a" without one, its press outcome when nothing was fired, "evicted" when eight
    // newer reads replaced it, else the read's outcome and counts. A read that refreshed an earlier one (fired for the
    // same process, the read before it, within ten minutes) reports that earlier read once it has finished: the
    // final focus refreshes the press's token in the same turn the delivery reads it.
    ChromiumWarmStimulusReport readResultAtInject(const ChromiumWarmStimulusToken* token) const;

    // For diagnostics: "n/a" outside the covered hosts, "nil_role", "text_shaped", "trigger_role" or "other_role".
    static std::string roleClass(const std::optional<std::string>& bundle, const std::optional<std::string>& role);
    // Whole seconds from `date` to `now` (0 for a date in the future), or "nil".
    static std::string secondsSinceLabel(const std::optional<concurrency::WallInstant>& date,
                                         concurrency::WallInstant now);

private:
    struct Table;
    void fire(std::uint64_t generation, std::int32_t pid, const std::optional<std::string>& bundle);

    concurrency::Runtime& runtime_;
    platform::Accessibility& accessibility_;
    const ChannelDefaults& defaults_;
    platform::Logger logger_;
    std::shared_ptr<concurrency::SerialQueue> queue_;
    std::shared_ptr<Table> table_;
};

} // namespace orvane
