/*
 * Builds what one history row shows and reacts to its controls. Time, play button and menu texts
 * come from the entry and the playback state. Whether the original text block is open depends on
 * the query: while one is set it comes from a per-row search flag, otherwise from the borrowed map
 * keyed by entry id. writeExpanded routes each open or close to one of those two places; the
 * public actions add focus requests and host callbacks on top.
 */
#include "orvane/history/HistoryRowModel.h"

#include "orvane/history/HistoryListTexts.h"
#include "orvane/records/UnicodeText.h"

namespace orvane {

// originalText_ is read from entry_, which is declared first and so is already moved in; the
// constructor then computes the search flag for the initial query.
HistoryRowModel::HistoryRowModel(DictationHistoryEntry entry, HistoryRowPlayback playback, std::string searchQuery,
                                 std::map<platform::Uuid, bool>& originalVisibility, Actions actions)
    : entry_(std::move(entry)), originalText_(entry_.originalText()), playback_(playback),
      searchQuery_(std::move(searchQuery)), originalVisibility_(originalVisibility), actions_(std::move(actions)) {
    refreshSearchOriginalVisibility();
}

std::string HistoryRowModel::timeText(const HistoryDayCalendar& calendar) const {
    if (entry_.createdAtIsKnown == false) {
        return "—";
    }
    return calendar.timeText(entry_.createdAt);
}

std::optional<HistoryRowModel::PlayButton> HistoryRowModel::playButton() const {
    // No button when the entry keeps no audio. Otherwise each non-idle state picks its symbol and
    // help text, and idle falls through to the play button after the switch.
    if (!entry_.keepsAudio()) {
        return std::nullopt;
    }
    switch (playback_) {
    case HistoryRowPlayback::starting:
        return PlayButton{"hourglass", "Запуск воспроизведения…"};
    case HistoryRowPlayback::playing:
        return PlayButton{"pause", "Пауза"};
    case HistoryRowPlayback::failed:
        return PlayButton{"exclamationmark.triangle.fill", "Не удалось воспроизвести запись"};
    case HistoryRowPlayback::idle:
        break;
    }
    return PlayButton{"play", "Прослушать диктовку"};
}

std::vector<HistoryRowMenuItem> HistoryRowModel::menuItems() const {
    using Kind = HistoryRowMenuItem::Kind;
    std::vector<HistoryRowMenuItem> items;
    // The toggle's title follows the current state. Without an original, a disabled informational
    // item takes its place.
    if (originalText_) {
        items.push_back(
            {Kind::toggleOriginal, originalExpanded() ? "Скрыть исходный текст" : "Показать исходный текст"});
    } else {
        items.push_back({Kind::originalMissing, "Исходный текст не сохранён", false});
    }
    if (actions_.onFeedback) {
        items.push_back({Kind::feedback, "Сообщить об ошибке"});
    }
    items.push_back({Kind::divider, ""});
    // Delete is the only item marked destructive.
    items.push_back({Kind::remove, "Удалить", true, true});
    return items;
}

bool HistoryRowModel::originalExpanded() const {
    // During a search the map is not consulted at all. Outside one, an id absent from the map
    // counts as collapsed.
    if (!searchQuery_.empty()) {
        return searchOriginalVisible_;
    }
    const auto found = originalVisibility_.find(entry_.id);
    return found != originalVisibility_.end() && found->second;
}

bool HistoryRowModel::showsLongCollapse() const {
    // Counts grapheme clusters, not bytes: 301 Cyrillic letters (602 UTF-8 bytes) exceed the limit
    // of 300, while 300 do not.
    return originalText_ && unicode::graphemeCount(*originalText_) > kLongOriginalCharacters;
}

std::string HistoryRowModel::originalScrollID() const {
    return "history-original-" + entry_.id.upperString();
}

void HistoryRowModel::setSearchQuery(std::string query) {
    // An unchanged query skips the recompute, so a toggle the user made during the search
    // survives.
    if (query == searchQuery_) {
        return;
    }
    searchQuery_ = std::move(query);
    refreshSearchOriginalVisibility();
}

void HistoryRowModel::refreshSearchOriginalVisibility() {
    if (searchQuery_.empty()) {
        searchOriginalVisible_ = false;
        return;
    }
    // The block opens on its own only when the folded query occurs in the original and not in the
    // transcript. A match in both leaves it closed.
    const std::string query = historySearchFolded(searchQuery_);
    searchOriginalVisible_ = originalText_ && historySearchFolded(*originalText_).contains(query) &&
                             !historySearchFolded(entry_.transcript).contains(query);
}

void HistoryRowModel::writeExpanded(bool expanded) {
    // Whether to animate is decided at each write from the current reduce-motion setting.
    lastChangeAnimated_ = !reduceMotion_;
    // A toggle during a search changes only the row's flag and leaves the list's map as it was.
    if (!searchQuery_.empty()) {
        searchOriginalVisible_ = expanded;
    } else {
        originalVisibility_[entry_.id] = expanded;
    }
}

void HistoryRowModel::setOriginalExpanded(bool expanded) {
    writeExpanded(expanded);
    // Opening notifies the host; closing asks for focus on the menu button instead.
    if (expanded) {
        if (actions_.onOriginalOpened) {
            actions_.onOriginalOpened();
        }
    } else {
        menuFocused_ = true;
    }
}

void HistoryRowModel::collapseOriginal() {
    writeExpanded(false);
    menuFocused_ = true;
}

void HistoryRowModel::requestDelete() {
    // Focus returns to the menu when there is no delete handler or the handler returns false; a
    // true result leaves focus alone.
    if (!actions_.onDelete || !actions_.onDelete()) {
        menuFocused_ = true;
    }
}

void HistoryRowModel::playToggle() const {
    if (actions_.onPlayToggle) {
        actions_.onPlayToggle();
    }
}

void HistoryRowModel::feedback() const {
    if (actions_.onFeedback) {
        actions_.onFeedback();
    }
}

} // namespace orvane
