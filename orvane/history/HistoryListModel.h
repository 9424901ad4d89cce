#pragma once

#include "concurrency/Spawn.h"
#include "concurrency/Subscription.h"
#include "concurrency/Task.h"
#include "orvane/history/HistoryDayCalendar.h"
#include "orvane/history/HistoryOriginalBounds.h"
#include "orvane/records/DictationHistoryEntry.h"
#include "orvane/records/HistoryWriteLease.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

class DictationHistoryStore;
namespace concurrency {
class Executor;
} // namespace concurrency

// One notice above the list; `action` is empty for notices without a button.
struct HistoryListNotice {
    enum class Kind {
        writePause,
        archiveAccounting,
        storagePolicyIssue,
        policyOperationFailed,
        storageChoice,
        disabled
    };
    Kind kind;
    std::string text;
    std::string action;
    friend bool operator==(const HistoryListNotice&, const HistoryListNotice&) = default;
};

// One day of the shown page.
struct HistoryDayGroup {
    double day = 0; // seconds since the reference date at which the day starts
    std::string label;
    std::vector<DictationHistoryEntry> entries;
    // The label as the day header draws it.
    std::string headerText() const;
};

// A result held only in memory, as the unsaved box lists it.
struct HistoryUnsavedRow {
    platform::Uuid id;
    std::string text;
    friend bool operator==(const HistoryUnsavedRow&, const HistoryUnsavedRow&) = default;
};

// The history list of the signed-in account: the shown page with its paging and search, loaded from the store under
// the current write lease, its day groups, notices, unsaved results, footer and empty state. Main thread only.
class HistoryListModel {
public:
    static constexpr std::int64_t kPageSize = 50;
    static constexpr std::chrono::milliseconds kSearchWait{250};
    static constexpr std::chrono::milliseconds kRevealDelay{180};

    struct Inputs {
        // Whether the empty state's hint speaks of holding the hotkey (the stored activation mode when the host has
        // none of its own).
        std::function<bool()> isHoldToTalk;
        bool allowsAccountActions = true;
        HistoryDayCalendar calendar;
        std::function<ReferenceDate()> now;
    };

    HistoryListModel(concurrency::Executor& main, DictationHistoryStore& store, Inputs inputs);
    HistoryListModel(const HistoryListModel&) = delete;
    HistoryListModel& operator=(const HistoryListModel&) = delete;
    ~HistoryListModel();

    // ---- Lifecycle and the page task.
    void appear();
    void disappear();
    // "search|offset|revision": a change restarts the page task.
    std::string pageTaskID() const;
    const std::string& search() const { return search_; }
    void setSearch(std::string text);
    std::int64_t pageOffset() const { return pageOffset_; }
    bool hasNextPage() const { return hasNextPage_; }
    bool pageIsLoading() const { return pageIsLoading_; }
    bool pageFailed() const { return pageFailed_; }
    const std::vector<DictationHistoryEntry>& pageEntries() const { return pageEntries_; }
    bool newerEnabled() const { return pageOffset_ > 0 && !pageIsLoading_; }
    bool olderEnabled() const { return hasNextPage_ && !pageIsLoading_; }
    void showNewer();
    void showOlder();
    static constexpr const char* kPageFailureText =
        "Не удалось загрузить страницу. Повторите поиск или откройте Историю заново.";

    // ---- What the list draws.
    std::vector<HistoryDayGroup> groups() const;
    std::vector<HistoryListNotice> notices() const;
    void runNoticeAction(HistoryListNotice::Kind kind);
    std::vector<HistoryUnsavedRow> unsavedRows() const;
    bool showsRetrySaves() const;
    std::string storageSummaryText() const;
    // Day cards show when there are groups or unsaved results; otherwise the empty state.
    bool showsEmptyState() const;
    std::string emptyStateTitle() const;
    std::optional<std::string> emptyStateHint() const;
    bool allowsAccountActions() const { return inputs_.allowsAccountActions; }

    // ---- Row state the list owns.
    std::map<platform::Uuid, bool>& originalVisibility() { return originalVisibilityByID_; }
    const HistoryOriginalBounds& originalBounds() const { return originalBoundsByID_; }
    void setOriginalBounds(HistoryOriginalBounds bounds) { originalBoundsByID_ = std::move(bounds); }
    bool searchFocused() const { return searchFocused_; }
    void setSearchFocused(bool focused) { searchFocused_ = focused; }
    // After 0.18 s, scrolls an opened block to the top when its frame starts within the visible height.
    void revealOriginal(const platform::Uuid& id);
    void setViewportHeight(double height) { viewportHeight_ = height; }
    void setScrollHandler(std::function<void(const std::string& scrollID)> handler) { scrollTo_ = std::move(handler); }
    // Redraw requests for the view; called after every change of the list's own state.
    void setChangeHandler(std::function<void()> handler) { onChange_ = std::move(handler); }

private:
    void restartPageTask();
    void clearPage();
    void changed();
    concurrency::Task<void> runPage(std::weak_ptr<int> life, std::uint64_t run, HistoryWriteLease lease,
                                    std::string search, std::int64_t offset);
    concurrency::Task<void> runReveal(std::weak_ptr<int> life, platform::Uuid id);

    concurrency::Executor& main_;
    DictationHistoryStore& store_;
    Inputs inputs_;
    std::string search_;
    std::vector<DictationHistoryEntry> pageEntries_;
    std::int64_t pageOffset_ = 0;
    bool hasNextPage_ = false;
    bool pageIsLoading_ = false;
    bool pageFailed_ = false;
    std::map<platform::Uuid, bool> originalVisibilityByID_;
    HistoryOriginalBounds originalBoundsByID_;
    bool searchFocused_ = false;
    double viewportHeight_ = 0;
    bool visible_ = false;
    std::uint64_t pageRun_ = 0;
    std::string runningTaskID_;
    concurrency::TaskHandle<void> pageTask_;
    std::vector<concurrency::TaskHandle<void>> revealTasks_;
    std::function<void(const std::string&)> scrollTo_;
    std::function<void()> onChange_;
    concurrency::Subscription revisionSubscription_;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

} // namespace orvane
