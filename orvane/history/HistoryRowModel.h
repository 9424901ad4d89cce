#pragma once

#include "orvane/history/HistoryDayCalendar.h"
#include "orvane/records/DictationHistoryEntry.h"
#include "platform/Uuid.h"

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// One item of a row's actions menu; a divider has an empty title.
struct HistoryRowMenuItem {
    enum class Kind { toggleOriginal, originalMissing, feedback, divider, remove };
    Kind kind;
    std::string title;
    bool enabled = true;
    bool destructive = false;
    friend bool operator==(const HistoryRowMenuItem&, const HistoryRowMenuItem&) = default;
};

// Where the row's audio stands: the play control shows it.
enum class HistoryRowPlayback { idle, starting, playing, failed };

// What one row of a day card shows and does. The row owns only view state (its search flag and where keyboard focus
// goes); which blocks the user opened outside a search lives in the list's map, which the row borrows.
class HistoryRowModel {
public:
    struct Actions {
        std::function<void()> onPlayToggle;
        std::function<bool()> onDelete;
        // Absent when the host offers no feedback.
        std::function<void()> onFeedback;
        std::function<void()> onOriginalOpened;
    };
    // Originals longer than this many user-perceived characters get a second collapse button below the text.
    static constexpr std::size_t kLongOriginalCharacters = 300;

    // `originalVisibility` is the list's map and must outlive the row.
    HistoryRowModel(DictationHistoryEntry entry, HistoryRowPlayback playback, std::string searchQuery,
                    std::map<platform::Uuid, bool>& originalVisibility, Actions actions);

    const DictationHistoryEntry& entry() const { return entry_; }
    // "—" for an unknown creation time, else "HH:mm".
    std::string timeText(const HistoryDayCalendar& calendar) const;
    // The play control: absent stands for the 24 × 24 placeholder without an accessibility element.
    struct PlayButton {
        std::string symbol;
        std::string help;
    };
    std::optional<PlayButton> playButton() const;
    std::vector<HistoryRowMenuItem> menuItems() const;

    const std::optional<std::string>& originalText() const { return originalText_; }
    bool originalExpanded() const;
    // The block is drawn exactly while expanded and an original exists.
    bool showsOriginalBlock() const { return originalExpanded() && originalText_.has_value(); }
    // "Совпадение в исходном тексте", shown over an open block during a search.
    bool showsSearchCaption() const { return showsOriginalBlock() && searchOriginalVisible_; }
    bool showsLongCollapse() const;
    // The scroll identifier of the open block.
    std::string originalScrollID() const;
    // Whether an open/close is animated (0.16 s ease-in-out) or instant, as the last change chose.
    bool lastChangeAnimated() const { return lastChangeAnimated_; }

    // Keyboard focus requested for the row's menu button.
    bool menuFocused() const { return menuFocused_; }
    void setMenuFocused(bool focused) { menuFocused_ = focused; }

    void setReduceMotion(bool reduce) { reduceMotion_ = reduce; }
    HistoryRowPlayback playback() const { return playback_; }
    // Starting or playing: a press stops it.
    bool isPlaying() const {
        return playback_ == HistoryRowPlayback::starting || playback_ == HistoryRowPlayback::playing;
    }
    // The card sets it from the store's playback; the row keeps its other state.
    void setPlayback(HistoryRowPlayback playback) { playback_ = playback; }
    void setSearchQuery(std::string query);
    // Runs when the row appears and whenever the query changes.
    void refreshSearchOriginalVisibility();
    void setOriginalExpanded(bool expanded);
    void toggleOriginal() { setOriginalExpanded(!originalExpanded()); }
    void collapseOriginal();
    void requestDelete();
    void playToggle() const;
    void feedback() const;

private:
    void writeExpanded(bool expanded);

    DictationHistoryEntry entry_;
    std::optional<std::string> originalText_;
    HistoryRowPlayback playback_;
    std::string searchQuery_;
    std::map<platform::Uuid, bool>& originalVisibility_;
    Actions actions_;
    bool searchOriginalVisible_ = false;
    bool menuFocused_ = false;
    bool reduceMotion_ = false;
    bool lastChangeAnimated_ = false;
};

} // namespace orvane
