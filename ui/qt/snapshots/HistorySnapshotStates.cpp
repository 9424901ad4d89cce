/*
 * Builds the snapshot states of the history settings page. Each state names an Arrangement, and
 * historyPage turns it into a view maker that builds a HistorySnapshotFixture in the scene and
 * hands the fixture's page model to the window content. The fixture fills the page's store and
 * mounts it. It then writes published store fields, makes the model, calls appear and runs the
 * virtual clock past the search wait, and does this again after a search, so the list has settled
 * before any check. Each state lists the items and pixel probes to check; the storage-menu state
 * also invokes an adapter method once shown.
 */
#include "ui/qt/snapshots/SnapshotStates.h"

#include "orvane/history/TavrinHistorySettingsContent.h"
#include "platform/Alerts.h"
#include "ui/qt/host/ViewEngine.h"
#include "ui/qt/snapshots/HistoryPageFixture.h"

#include <QMetaObject>

namespace orvane::ui {

using namespace snapshot_kit;

namespace {

// Alerts that nobody answers: a snapshot opens none.
struct HistorySnapshotAlerts final : platform::Alerts {
    // Every modal request returns kAlertAborted at once, so any alert the page raises ends aborted
    // instead of waiting for an answer.
    int runModal(const platform::AlertRequest&) override { return platform::kAlertAborted; }
};

// The history page over a store the state fills, shown and loaded before the view is made.
struct HistorySnapshotFixture {
    // The defaults give the signed-in page with three entries and no search; each state changes
    // only the fields it needs.
    struct Arrangement {
        bool mounted = true;
        bool entries = true;
        std::string search = {};
        bool writePause = false;
        bool unsaved = false;
        // The first entry's audio starting and the oldest one's failed to play.
        bool playbackStartingAndFailed = false;
    };

    HistorySnapshotFixture(SnapshotScene& scene, const Arrangement& arrangement) : page(scene.time, scene.log, alerts) {
        // Entries are put before mount, so the store already holds them when the page mounts.
        // Entry 2 alone carries an original text that differs from its shown text, and the search
        // state matches it there.
        if (arrangement.entries) {
            page.put(HistoryPageFixture::entry(1, "Созвон перенесли на четверг, в десять утра.", 1, 4'000));
            page.put(HistoryPageFixture::entry(2, "Купить ель к празднику и гирлянду.", 95, 0,
                                               "купить ёлку к празднику и гирлянду"));
            page.put(HistoryPageFixture::entry(3, "Отправь отчёт до пятницы.", 24 * 60 + 30, 4'000));
        }
        // Without mount the page stays signed out, which the signedOut state checks through its
        // empty title and the storage row's preparing text.
        if (arrangement.mounted)
            page.mount();
        // Published fields are written after the store is mounted and before page() builds the
        // model.
        auto& published = page.store().published();
        // The expected notice text shows these byte counts as 300 МБ free and a 536,9 МБ reserve.
        if (arrangement.writePause)
            published.writeAvailability = HistoryWriteAvailability::PausedLowDisk{300'000'000, 536'870'912};
        // One unsaved summary, dated 120 before kNow; the state checks for its box, title and
        // retry button.
        if (arrangement.unsaved)
            published.volatileReadyResults =
                std::vector<VolatileReadyResultSummary>{{*platform::Uuid::parse("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"),
                                                         ReferenceDate{HistoryPageFixture::kNow - 120}, 42, false}};
        if (arrangement.playbackStartingAndFailed) {
            published.playbackStarting = true;
            // In the checks, entry 1 is row 0_0 and entry 3 is row 1_0, the two Play buttons this
            // state looks for.
            published.playingEntryID = HistoryPageFixture::entry(1, "", 0, 0).id;
            published.playbackFailedEntryID = HistoryPageFixture::entry(3, "", 0, 0).id;
        }
        model = page.page();
        // appear and then a wait of kSearchWait with a run until idle, so that anything delayed by
        // the search wait has fired before the view is made.
        model->appear();
        scene.time.advance(HistoryListModel::kSearchWait);
        scene.time.runUntilIdle();
        // An empty search keeps the default list. Otherwise the new search needs its own wait and
        // run before it takes effect.
        if (!arrangement.search.empty()) {
            model->setSearch(arrangement.search);
            scene.time.advance(HistoryListModel::kSearchWait);
            scene.time.runUntilIdle();
        }
    }

    // Declared before page so it is built first, since page is given a reference to it.
    HistorySnapshotAlerts alerts;
    HistoryPageFixture page;
    // The model the view is given; historyPage hands it out as the view model.
    std::shared_ptr<TavrinHistorySettingsContent> model;
};

ViewMaker historyPage(HistorySnapshotFixture::Arrangement arrangement) {
    // makeFixture builds the fixture with the scene and returns a reference to it, so only the
    // shared model crosses into the view, wrapped in std::any.
    return windowContent(std::string(kHistorySettingsViewName), [arrangement](SnapshotScene& scene) -> std::any {
        return makeFixture<HistorySnapshotFixture>(scene, scene, arrangement).model;
    });
}

// Calls a method of the page's adapter once the view is up (opens a menu).
std::function<void(SnapshotScene&, QQuickItem&)> historyInvoke(const char* method, int argument) {
    // Reads the QML root's model property. If it holds no QObject nothing is invoked, and the
    // result of the invoke is ignored too.
    return [method, argument](SnapshotScene&, QQuickItem& root) {
        QObject* adapter = root.property("model").value<QObject*>();
        if (adapter)
            QMetaObject::invokeMethod(adapter, method, Q_ARG(int, argument));
    };
}

std::string historyEntryID(int number) {
    // Builds entry number with empty text and zeros only to read its id, so the object name
    // matches the entry the fixture put under the same number; the id is upper-cased for the name.
    return HistoryPageFixture::entry(number, "", 0, 0).id.upperString();
}

} // namespace

// The history page at 640 × 820: two day cards, a search that opens an original block with its caption, the empty
// states (signed out, nothing saved yet), a write-pause notice with the unsaved box, and the storage section with its
// text menu open.
std::vector<ViewState> historySnapshotStates() {
    const QSize size{640, 820};
    // searchOriginal expects the upper-case ЁЛКУ to find entry 2 through its lower-case original
    // text, with the second day header hidden. storageMenuOpen builds the default page and opens
    // policy menu 0 after it is shown, then checks that menu's first and fifth titles.
    return {
        {.name = "history.dayCards",
         .size = size,
         .makeView = historyPage({}),
         .items = {{.objectName = "historyTitle", .text = "История"},
                   {.objectName = "historyStorageSectionTitle", .text = "Хранение"},
                   {.objectName = "historyStorageRow0Label", .text = "Тексты"},
                   {.objectName = "historyPolicyMenu0Label", .text = "Прежний срок: бессрочно"},
                   {.objectName = "historyStorageRow3Size", .text = "9 КБ"},
                   {.objectName = "historyDayHeader0", .text = "СЕГОДНЯ"},
                   {.objectName = "historyDayHeader1", .text = "ВЧЕРА"},
                   {.objectName = "historyRow0_0Time", .text = "14:59"},
                   {.objectName = "historyRow0_0Play"},
                   {.objectName = "historyRow0_1Placeholder"},
                   {.objectName = "historyRow0_0Divider"},
                   {.objectName = "historyRow0_1Divider", .shown = false},
                   {.objectName = "historyEmptyState", .shown = false},
                   {.objectName = "historySearchPlaceholder", .text = "Поиск по диктовкам"}},
         .probes = {{.objectName = "historyDayCard0", .share = {0.01, 0.2}, .expected = token("surface")}}},
        {.name = "history.playbackStartingAndFailed",
         .size = size,
         .makeView = historyPage({.playbackStartingAndFailed = true}),
         .items = {{.objectName = "historyRow0_0Play"}, {.objectName = "historyRow1_0Play"}},
         .probes = {}},
        {.name = "history.searchOriginal",
         .size = size,
         .makeView = historyPage({.search = "ЁЛКУ"}),
         .items = {{.objectName = "historySearchField", .text = "ЁЛКУ"},
                   {.objectName = "historyRow0_0Caption", .text = "Совпадение в исходном тексте"},
                   {.objectName = "history-original-" + historyEntryID(2)},
                   {.objectName = "historyRow0_0OriginalText", .text = "купить ёлку к празднику и гирлянду"},
                   {.objectName = "historyRow0_0CollapseLong", .shown = false},
                   {.objectName = "historyDayHeader1", .shown = false}},
         .probes = {}},
        {.name = "history.signedOut",
         .size = size,
         .makeView = historyPage({.mounted = false}),
         .items = {{.objectName = "historyEmptyTitle", .text = "Войдите, чтобы открыть историю"},
                   {.objectName = "historyEmptyHint", .shown = false},
                   {.objectName = "historyStorageRow3Size", .text = "Подготовка…"},
                   {.objectName = "historyNewer", .opacity = 0.45}},
         .probes = {{.objectName = "historyEmptyState", .share = {0.05, 0.1}, .expected = token("canvas")}}},
        {.name = "history.emptyArchive",
         .size = size,
         .makeView = historyPage({.entries = false}),
         .items = {{.objectName = "historyEmptyTitle", .text = "Диктовки появятся здесь"},
                   {.objectName = "historyEmptyHint", .text = "Зажми горячую клавишу, чтобы начать."},
                   {.objectName = "historyStorageRow3Size", .text = "Пока пусто"},
                   {.objectName = "historyFooterText", .text = "Хранится локально · 0 записей · 0 байт · бессрочно"}},
         .probes = {}},
        {.name = "history.writePauseAndUnsaved",
         .size = size,
         .makeView = historyPage({.writePause = true, .unsaved = true}),
         .items = {{.objectName = "history-low-disk-noticeText",
                    .text = "Новые записи History приостановлены: свободно 300 МБ. После сохранения записи должен "
                            "оставаться резерв 536,9 МБ; освободите место. Существующая история не удаляется."},
                   {.objectName = "history-volatile-results"},
                   {.objectName = "historyUnsavedTitle", .text = "Не сохранено"},
                   {.objectName = "historyUnsavedRetry"}},
         .probes = {}},
        {.name = "history.storageMenuOpen",
         .size = size,
         .makeView = historyPage({}),
         .items = {{.objectName = "historyPolicyMenu0List"},
                   {.objectName = "historyPolicyMenu0ListItem0Title", .text = "Не сохранять историю"},
                   {.objectName = "historyPolicyMenu0ListItem4Title", .text = "1 год"}},
         .probes = {},
         .afterShown = historyInvoke("togglePolicyMenu", 0)},
    };
}

} // namespace orvane::ui
