#include "orvane/injection/rescues/ChromiumAXWarmKeeper.h"

#include "concurrency/Runtime.h"
#include "orvane/injection/rescues/AccessibilityRescue.h"
#include "orvane/injection/targeting/AXReadHelpers.h"
#include "orvane/injection/targeting/CaptureDiagnosticFields.h"
#include "orvane/injection/targeting/InjectionFlags.h"
#include "orvane/injection/targeting/TimedAXRead.h"

#include <array>
#include <cassert>

namespace orvane {
namespace {

constexpr std::array<std::string_view, 9> kWarmReadAttributes = {"AXRole",
                                                                 "AXTitle",
                                                                 "AXChildren",
                                                                 "AXWindows",
                                                                 "AXFocusedWindow",
                                                                 "AXMainWindow",
                                                                 "AXFocusedUIElement",
                                                                 "AXEnhancedUserInterface",
                                                                 "AXManualAccessibility"};
constexpr std::array<std::string_view, 2> kWarmSettableAttributes = {"AXEnhancedUserInterface",
                                                                     "AXManualAccessibility"};
constexpr int kWarmRequestCount = static_cast<int>(kWarmReadAttributes.size() + kWarmSettableAttributes.size());
constexpr auto kWarmReadDeadline = std::chrono::seconds(1);
constexpr float kWarmReadTimeoutSeconds = 0.25f;
// At most eight results are kept; the oldest goes first.
constexpr std::size_t kWarmResultLimit = 9;
// A read fired for the same process as the read before it, within this time, refreshes that one: the session fires
// at the press and again when the final focus accepts the same application, seconds to a few minutes later.
constexpr auto kWarmRefreshWindow = std::chrono::minutes(10);

void countWarmRequest(ChromiumWarmReadResult& result, platform::AXError error) {
    ++result.readsCompleted;
    if (error == platform::AXError::success) {
        ++result.successfulReads;
    } else if (error == platform::AXError::apiDisabled) {
        ++result.apiDisabledReads;
    } else {
        ++result.failedReads;
    }
}

// The one-shot read: off the main thread, touching no shared state.
ChromiumWarmReadResult warmOneShotRead(platform::Accessibility& accessibility, const concurrency::Clocks& clocks,
                                       std::int32_t pid) {
    const auto start = clocks.continuousNow();
    const auto deadline = start + kWarmReadDeadline;
    const auto application = accessibility.applicationElement(pid);
    static_cast<void>(accessibility.setMessagingTimeout(application, kWarmReadTimeoutSeconds));
    const AXReadContext read{accessibility, clocks};
    ChromiumWarmReadResult result;
    result.outcome = ChromiumWarmReadOutcome::complete;
    result.readsCompleted = 0;
    auto finish = [&](ChromiumWarmReadOutcome outcome) {
        static_cast<void>(accessibility.setMessagingTimeout(application, kInjectionMessagingTimeoutSeconds));
        result.outcome = outcome;
        result.elapsedMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(clocks.continuousNow() - start).count();
        return result;
    };
    for (const auto attribute : kWarmReadAttributes) {
        if (clocks.continuousNow() >= deadline) {
            return finish(ChromiumWarmReadOutcome::partialDeadline);
        }
        const auto value = timedAXCopyAttributeValue(read, application, attribute);
        countWarmRequest(result, value ? platform::AXError::success : value.error());
    }
    for (const auto attribute : kWarmSettableAttributes) {
        if (clocks.continuousNow() >= deadline) {
            return finish(ChromiumWarmReadOutcome::partialDeadline);
        }
        const auto settable = accessibility.isAttributeSettable(application, attribute);
        countWarmRequest(result, settable ? platform::AXError::success : settable.error());
    }
    return finish(ChromiumWarmReadOutcome::complete);
}

} // namespace

// The results of fired reads by generation; main thread only.
struct ChromiumAXWarmKeeper::Table {
    struct Fired {
        std::uint64_t generation = 0;
        std::int32_t pid = 0;
        concurrency::ContinuousInstant at;
    };
    std::uint64_t generationCounter = 0;
    std::map<std::uint64_t, ChromiumWarmReadResult> oneShotResults;
    // A refreshing read's generation and the generation of the read it refreshes.
    std::map<std::uint64_t, std::uint64_t> refreshedReads;
    std::optional<Fired> lastFired;
};

ChromiumAXWarmKeeper::ChromiumAXWarmKeeper(concurrency::Runtime& runtime, platform::Accessibility& accessibility,
                                           const ChannelDefaults& defaults, platform::Logger logger)
    : runtime_(runtime), accessibility_(accessibility), defaults_(defaults), logger_(std::move(logger)),
      queue_(runtime.makeSerialQueue("com.varnel.dictation.warm-keeper")), table_(std::make_shared<Table>()) {}

ChromiumAXWarmKeeper::~ChromiumAXWarmKeeper() = default;

const ChromiumAXWarmKeeper::BundleSet& ChromiumAXWarmKeeper::electronChatBundleIDs() {
    return electronChatHosts();
}

const ChromiumAXWarmKeeper::BundleSet& ChromiumAXWarmKeeper::electronEditorBundleIDs() {
    return electronEditorHosts();
}

const ChromiumAXWarmKeeper::BundleSet& ChromiumAXWarmKeeper::notionBundleIDs() {
    static const BundleSet kSet{HostFamily::noteEditor};
    return kSet;
}

const ChromiumAXWarmKeeper::BundleSet& ChromiumAXWarmKeeper::warmKeeperCoveredBundleIDs() {
    static const BundleSet kSet{HostFamily::chromiumBrowser, HostFamily::codex,          HostFamily::chatGPTClassic,
                                HostFamily::claude,          HostFamily::teamChat,       HostFamily::cursor,
                                HostFamily::vsCode,          HostFamily::vsCodeInsiders, HostFamily::noteEditor};
    return kSet;
}

ChromiumWarmStimulusToken ChromiumAXWarmKeeper::stimulate(std::int32_t pid, const std::optional<std::string>& bundle,
                                                          bool isSecureTextField) {
    assert(runtime_.main().isCurrent());
    const bool keeper = chromiumAXWarmKeeperEnabled(defaults_);
    const bool codex = chromiumAXWarmKeeperCodexEnabled(defaults_);
    const bool terminal = terminalElectronChatBlindPasteEnabled(defaults_);
    auto notFired = [pid](std::string outcome) { return ChromiumWarmStimulusToken{0, pid, std::move(outcome)}; };
    if (!bundle) {
        return notFired(keeper || terminal ? "n/a" : "off");
    }
    if (isInHostFamily(HostFamily::codex, *bundle)) {
        if (!codex) {
            return notFired(keeper ? "n/a" : "off");
        }
    } else if (!keeper && !terminal) {
        return notFired("off");
    } else if (!chromiumBrowserBundleIDs().contains(*bundle)) {
        return notFired("n/a");
    }
    if (isSecureTextField) {
        return notFired("blocked_secure"); // nothing is read from a secure field's application
    }
    const auto generation = ++table_->generationCounter;
    const auto now = runtime_.clocks().continuousNow();
    if (const auto& last = table_->lastFired; last && last->pid == pid && now - last->at <= kWarmRefreshWindow) {
        table_->refreshedReads[generation] = last->generation;
    }
    table_->lastFired = Table::Fired{generation, pid, now};
    auto& results = table_->oneShotResults;
    results[generation] = ChromiumWarmReadResult{};
    while (results.size() >= kWarmResultLimit) {
        table_->refreshedReads.erase(results.begin()->first);
        results.erase(results.begin());
    }
    fire(generation, pid, bundle);
    return {generation, pid, "fired"};
}

void ChromiumAXWarmKeeper::fire(std::uint64_t generation, std::int32_t pid, const std::optional<std::string>& bundle) {
    auto& main = runtime_.main();
    auto& clocks = runtime_.clocks();
    auto& accessibility = accessibility_;
    std::weak_ptr<Table> table = table_;
    queue_->async([&main, &clocks, &accessibility, table, generation, pid, bundle, logger = logger_] {
        if (table.expired()) {
            return; // the keeper is gone: nobody will ask
        }
        const auto result = warmOneShotRead(accessibility, clocks, pid);
        main.post([table, generation, pid, bundle, result, logger] {
            const auto owner = table.lock();
            if (!owner) {
                return;
            }
            auto entry = owner->oneShotResults.find(generation);
            const bool evicted = entry == owner->oneShotResults.end();
            if (!evicted) {
                entry->second = result;
            }
            logger.info("Warm-keeper one-shot",
                        {{"bundle", bundle},
                         {"pid", pid},
                         {"gen", generation},
                         {"outcome", rawValue(result.outcome)},
                         {"reads", std::to_string(result.readsCompleted) + "/" + std::to_string(kWarmRequestCount)},
                         {"elapsed_ms", result.elapsedMs},
                         {"evicted", evicted ? "yes" : "no"}});
        });
    });
}

ChromiumWarmStimulusReport ChromiumAXWarmKeeper::readResultAtInject(const ChromiumWarmStimulusToken* token) const {
    if (!token) {
        return {};
    }
    if (token->pressOutcome != "fired") {
        return {token->pressOutcome};
    }
    const auto entry = table_->oneShotResults.find(token->generation);
    if (entry == table_->oneShotResults.end()) {
        return {"evicted"};
    }
    // The final focus refreshes the token in the very turn the delivery reads it, so the refresh itself is still in
    // flight then: the delivery reports the read it refreshed (the press's) once that one has finished, and the
    // refresh otherwise.
    const auto* read = &entry->second;
    if (const auto refreshed = table_->refreshedReads.find(token->generation);
        refreshed != table_->refreshedReads.end()) {
        const auto earlier = table_->oneShotResults.find(refreshed->second);
        if (earlier != table_->oneShotResults.end() && earlier->second.outcome != ChromiumWarmReadOutcome::inFlight) {
            read = &earlier->second;
        }
    }
    const auto& r = *read;
    return {std::string(rawValue(r.outcome)),
            r.elapsedMs,
            r.readsCompleted,
            r.successfulReads,
            r.apiDisabledReads,
            r.failedReads};
}

std::string ChromiumAXWarmKeeper::roleClass(const std::optional<std::string>& bundle,
                                            const std::optional<std::string>& role) {
    if (!bundle || !warmKeeperCoveredBundleIDs().contains(*bundle)) {
        return "n/a";
    }
    if (!role) {
        return "nil_role";
    }
    if (AccessibilityRescue::rescueEditableRoles().contains(*role)) {
        return "text_shaped";
    }
    if (AccessibilityRescue::rescueTriggerRoles().contains(*role)) {
        return "trigger_role";
    }
    return "other_role";
}

std::string ChromiumAXWarmKeeper::secondsSinceLabel(const std::optional<concurrency::WallInstant>& date,
                                                    concurrency::WallInstant now) {
    if (!date) {
        return "nil";
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - *date).count();
    return std::to_string(std::max<std::int64_t>(seconds, 0));
}

} // namespace orvane
