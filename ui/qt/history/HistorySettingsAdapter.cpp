/*
 * Exposes the history settings page model to QML as read-only properties and invokable actions,
 * turning the model's UTF-8 strings into QString and its rows, menus and cards into lists of
 * variant maps. Every getter reads the model afresh, so a single changed signal refreshes them
 * all; the model's change handler and this class's own menu toggles both emit it. The open state
 * of the actions, policy and row menus lives only here: each toggle first closes every menu
 * through closeMenus, then opens at most one. Row-level actions arrive as uppercase UUID strings
 * and are parsed back before the model's row is looked up.
 */
#include "ui/qt/history/HistorySettingsAdapter.h"

#include "orvane/history/DictationHistoryStore.h"
#include "orvane/history/HistoryPageTexts.h"
#include "orvane/history/TavrinHistorySettingsContent.h"

namespace orvane::ui {

namespace {

// Converting with an explicit length means the view need not be null-terminated, and embedded
// nulls are kept.
QString historyText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// An id that does not parse yields nullopt, so every caller below silently drops actions for
// malformed ids.
std::optional<platform::Uuid> historyID(const QString& id) {
    return platform::Uuid::parse(id.toStdString());
}

// Menu numbers match those handed out by storageRows: 1 is audio, 2 is quota, and 0 or any other
// value falls back to the text control.
HistoryPolicySettingsControl& historyControl(TavrinHistorySettingsContent& page, int menu) {
    switch (menu) {
    case 1:
        return page.storage().audioControl();
    case 2:
        return page.storage().quotaControl();
    default:
        return page.storage().textControl();
    }
}

// Each entry always carries all four keys so the QML delegate can read them without checking for
// absence; only divider items get divider true.
QVariantList historyRowMenu(const HistoryRowModel& row) {
    QVariantList items;
    for (const auto& item : row.menuItems())
        items.append(QVariantMap{{"title", historyText(item.title)},
                                 {"enabled", item.enabled},
                                 {"destructive", item.destructive},
                                 {"divider", item.kind == HistoryRowMenuItem::Kind::divider}});
    return items;
}

} // namespace

// The handlers capture this, so they must be cleared before the adapter goes; the destructor does
// so because the shared model can outlive it.
HistorySettingsAdapter::HistorySettingsAdapter(std::shared_ptr<TavrinHistorySettingsContent> model, bool reduceMotion,
                                               QObject* parent)
    : QObject(parent), model_(std::move(model)) {
    model_->setReduceMotion(reduceMotion);
    model_->setChangeHandler([this] { Q_EMIT changed(); });
    model_->list().setScrollHandler(
        [this](const std::string& scrollID) { Q_EMIT scrollToOriginal(QString::fromStdString(scrollID)); });
}

// Disappearing first lets the model stop its page work while the handlers can still be reached,
// then both callbacks are reset so no later change calls into a destroyed adapter.
HistorySettingsAdapter::~HistorySettingsAdapter() {
    model_->disappear();
    model_->setChangeHandler({});
    model_->list().setScrollHandler({});
}

// Views are refreshed only through this signal, so any state change kept here must end with a call
// to it.
void HistorySettingsAdapter::update() {
    Q_EMIT changed();
}

QVariantMap HistorySettingsAdapter::texts() const {
    using namespace history_texts;
    return {
        {"title", historyText(kTitle)},
        {"actionsLabel", historyText(kActionsLabel)},
        {"searchPlaceholder", historyText(kSearchPlaceholder)},
        {"newer", historyText(kNewer)},
        {"older", historyText(kOlder)},
        {"unsavedTitle", historyText(kUnsavedTitle)},
        {"unsavedExplanation", historyText(kUnsavedExplanation)},
        {"retrySaves", historyText(kRetrySaves)},
        {"copyUnsaved", historyText(kCopyUnsaved)},
        {"exportUnsaved", historyText(kExportUnsaved)},
        {"copyHelp", historyText(kCopyHelp)},
        {"copyFinalLabel", historyText(kCopyFinalLabel)},
        {"copyOriginalLabel", historyText(kCopyOriginalLabel)},
        {"rowMenuHelp", historyText(kRowMenuHelp)},
        {"originalHeading", historyText(kOriginalHeading)},
        {"collapse", historyText(kCollapse)},
        {"collapseLong", historyText(kCollapseLong)},
        {"searchCaption", historyText(kSearchCaption)},
    };
}

// Constant property: read once by QML, never re-notified.
QString HistorySettingsAdapter::sectionTitle() const {
    return historyText(HistorySettingsPageModel::kSectionTitle);
}

// Rows are matched to their menus by pointer identity with the storage's three controls; a row
// whose control is none of them, such as the summary row, gets -1 and shows no menu.
QVariantList HistorySettingsAdapter::storageRows() const {
    QVariantList rows;
    auto& storage = model_->storage();
    for (const auto& row : storage.rows()) {
        int menu = -1;
        if (row.control == &storage.textControl())
            menu = 0;
        else if (row.control == &storage.audioControl())
            menu = 1;
        else if (row.control == &storage.quotaControl())
            menu = 2;
        // A missing description becomes an empty string, so the view tests emptiness rather than
        // absence.
        rows.append(QVariantMap{{"label", historyText(row.row.label)},
                                {"description", historyText(row.row.description.value_or(""))},
                                {"trailing", historyText(row.trailingText)},
                                {"menu", menu}});
    }
    return rows;
}

// The loop order fixes the list index as the menu number used by historyControl, togglePolicyMenu
// and choosePolicyItem; keep the three in step.
QVariantList HistorySettingsAdapter::policyMenus() const {
    QVariantList menus;
    for (int menu = 0; menu < 3; ++menu) {
        const auto& control = historyControl(*model_, menu);
        QVariantList items;
        // An item with no target is shown disabled and, in choosePolicyItem, choosing it changes
        // nothing.
        for (const auto& item : control.menuItems())
            items.append(QVariantMap{{"title", historyText(item.title)},
                                     {"enabled", item.target.has_value()},
                                     {"destructive", false},
                                     {"divider", false}});
        menus.append(QVariantMap{{"label", historyText(control.menuLabel())},
                                 {"enabled", !control.disabled()},
                                 {"identifier", historyText(control.accessibilityIdentifier())},
                                 {"items", items}});
    }
    return menus;
}

QVariantList HistorySettingsAdapter::actionsMenu() const {
    QVariantList items;
    // An empty title stands for a separator; the destructive flag depends on an exact text match
    // with this literal, so rewording that menu title also changes the flag.
    for (const auto& title : model_->menuTitles())
        items.append(QVariantMap{{"title", historyText(title)},
                                 {"enabled", true},
                                 {"divider", title.empty()},
                                 {"destructive", title == "Очистить всю историю…"}});
    return items;
}

QVariantList HistorySettingsAdapter::notices() const {
    QVariantList notices;
    for (const auto& notice : model_->list().notices())
        notices.append(QVariantMap{{"text", historyText(notice.text)},
                                   {"action", historyText(notice.action)},
                                   {"writePause", notice.kind == HistoryListNotice::Kind::writePause}});
    return notices;
}

// Ids are sent as uppercase UUID text, the same form copyUnsaved and exportUnsaved parse back.
QVariantList HistorySettingsAdapter::unsavedRows() const {
    QVariantList rows;
    for (const auto& row : model_->list().unsavedRows())
        rows.append(QVariantMap{{"id", historyText(row.id.upperString())}, {"text", historyText(row.text)}});
    return rows;
}

bool HistorySettingsAdapter::showsRetrySaves() const {
    return model_->list().showsRetrySaves();
}

QString HistorySettingsAdapter::search() const {
    return historyText(model_->list().search());
}

bool HistorySettingsAdapter::searchFocused() const {
    return model_->list().searchFocused();
}

// Each day card lists its rows through pointers into the model, valid only for this read; menuOpen
// compares the row's uppercase id with the id toggleRowMenu stored.
QVariantList HistorySettingsAdapter::cards() const {
    QVariantList cards;
    for (const auto& card : model_->cards()) {
        QVariantList rows;
        for (const HistoryRowModel* row : card.rows) {
            const QString id = historyText(row->entry().id.upperString());
            const auto play = row->playButton();
            rows.append(QVariantMap{
                {"id", id},
                {"time", historyText(row->timeText(model_->calendar()))},
                {"transcript", historyText(row->entry().transcript)},
                {"hasPlay", play.has_value()},
                {"playSymbol", play ? historyText(play->symbol) : QString()},
                {"playHelp", play ? historyText(play->help) : QString()},
                {"menuOpen", openRowMenu_ == id},
                {"menuFocused", row->menuFocused()},
                {"menuItems", historyRowMenu(*row)},
                {"showsOriginal", row->showsOriginalBlock()},
                {"animated", row->lastChangeAnimated()},
                {"original", historyText(row->originalText().value_or(""))},
                {"showsCaption", row->showsSearchCaption()},
                {"showsLongCollapse", row->showsOriginalBlock() && row->showsLongCollapse()},
                {"scrollId", historyText(row->originalScrollID())},
            });
        }
        cards.append(QVariantMap{{"header", historyText(card.headerText)}, {"rows", rows}});
    }
    return cards;
}

bool HistorySettingsAdapter::pageIsLoading() const {
    return model_->list().pageIsLoading();
}

// Returns an empty string while the last load has not failed, so the view can bind visibility to
// non-emptiness.
QString HistorySettingsAdapter::pageFailureText() const {
    return model_->list().pageFailed() ? historyText(HistoryListModel::kPageFailureText) : QString();
}

bool HistorySettingsAdapter::newerEnabled() const {
    return model_->list().newerEnabled();
}

bool HistorySettingsAdapter::olderEnabled() const {
    return model_->list().olderEnabled();
}

bool HistorySettingsAdapter::showsEmptyState() const {
    return model_->list().showsEmptyState();
}

QString HistorySettingsAdapter::emptyTitle() const {
    return historyText(model_->list().emptyStateTitle());
}

QString HistorySettingsAdapter::emptyHint() const {
    return historyText(model_->list().emptyStateHint().value_or(""));
}

QString HistorySettingsAdapter::footerText() const {
    return historyText(model_->list().storageSummaryText());
}

void HistorySettingsAdapter::appeared() {
    model_->appear();
}

void HistorySettingsAdapter::disappeared() {
    model_->disappear();
}

void HistorySettingsAdapter::setSearch(const QString& text) {
    model_->setSearch(text.toStdString());
}

void HistorySettingsAdapter::setSearchFocused(bool focused) {
    model_->list().setSearchFocused(focused);
}

void HistorySettingsAdapter::showNewer() {
    model_->list().showNewer();
}

void HistorySettingsAdapter::showOlder() {
    model_->list().showOlder();
}

// The notices are read again at click time and the index is bounds-checked, so a click on a notice
// that has since vanished is ignored; only its kind is forwarded.
void HistorySettingsAdapter::runNotice(int index) {
    const auto notices = model_->list().notices();
    if (index >= 0 && index < static_cast<int>(notices.size()))
        model_->list().runNoticeAction(notices[static_cast<std::size_t>(index)].kind);
}

void HistorySettingsAdapter::copyUnsaved(const QString& id) {
    if (const auto uuid = historyID(id))
        model_->actions().copyVolatileResult(*uuid);
}

void HistorySettingsAdapter::exportUnsaved(const QString& id) {
    if (const auto uuid = historyID(id))
        model_->actions().exportVolatileResult(*uuid);
}

void HistorySettingsAdapter::retrySaves() {
    model_->actions().retrySaves();
}

// The new state is taken before closeMenus resets the flag; update runs regardless because
// closeMenus emits only when something was open. Example: closed becomes open, open becomes
// closed.
void HistorySettingsAdapter::toggleActionsMenu() {
    const bool open = !actionsMenuOpen_;
    closeMenus();
    actionsMenuOpen_ = open;
    update();
}

// Menus close even for a rejected choice; only negative indices are filtered here.
void HistorySettingsAdapter::chooseAction(int index) {
    closeMenus();
    if (index >= 0)
        model_->runMenuItem(static_cast<std::size_t>(index));
}

// Clicking the menu that is already open closes it, and a disabled control never opens; any other
// open menu is closed first.
void HistorySettingsAdapter::togglePolicyMenu(int menu) {
    const bool open = openPolicyMenu_ != menu && !historyControl(*model_, menu).disabled();
    closeMenus();
    openPolicyMenu_ = open ? menu : -1;
    update();
}

// Closing comes first so an out-of-range item, a disabled control or a targetless item still
// dismisses the menu.
void HistorySettingsAdapter::choosePolicyItem(int menu, int item) {
    closeMenus();
    auto& control = historyControl(*model_, menu);
    const auto items = control.menuItems();
    if (item < 0 || item >= static_cast<int>(items.size()) || control.disabled())
        return;
    if (const auto& target = items[static_cast<std::size_t>(item)].target)
        control.requestChange(*target);
}

// Emitting only when some menu was open avoids needless refreshes when nothing changed.
void HistorySettingsAdapter::closeMenus() {
    const bool wasOpen = actionsMenuOpen_ || openPolicyMenu_ >= 0 || !openRowMenu_.isEmpty();
    actionsMenuOpen_ = false;
    openPolicyMenu_ = -1;
    openRowMenu_.clear();
    if (wasOpen)
        update();
}

void HistorySettingsAdapter::playToggle(const QString& id) {
    if (const auto uuid = historyID(id))
        if (auto* row = model_->row(*uuid))
            row->playToggle();
}

// Comparing to the stored id decides the toggle: the same id closes its menu, another id switches
// the open menu to that row.
void HistorySettingsAdapter::toggleRowMenu(const QString& id) {
    const bool open = openRowMenu_ != id;
    closeMenus();
    if (open)
        openRowMenu_ = id;
    update();
}

// A stale id, an index out of range or a disabled item ends here after the menus close, without
// telling the model anything.
void HistorySettingsAdapter::chooseRowMenuItem(const QString& id, int index) {
    closeMenus();
    const auto uuid = historyID(id);
    auto* row = uuid ? model_->row(*uuid) : nullptr;
    if (!row)
        return;
    const auto items = row->menuItems();
    if (index < 0 || index >= static_cast<int>(items.size()) || !items[static_cast<std::size_t>(index)].enabled)
        return;
    switch (items[static_cast<std::size_t>(index)].kind) {
    // The model is told of a change only after one of these three actions; the non-acting kinds
    // return before that call.
    case HistoryRowMenuItem::Kind::toggleOriginal:
        row->toggleOriginal();
        break;
    case HistoryRowMenuItem::Kind::feedback:
        row->feedback();
        break;
    case HistoryRowMenuItem::Kind::remove:
        row->requestDelete();
        break;
    case HistoryRowMenuItem::Kind::originalMissing:
    case HistoryRowMenuItem::Kind::divider:
        return;
    }
    model_->rowChanged();
}

// A missing or unknown row is ignored; otherwise the model is told of the change.
void HistorySettingsAdapter::collapseOriginal(const QString& id) {
    if (const auto uuid = historyID(id))
        if (auto* row = model_->row(*uuid)) {
            row->collapseOriginal();
            model_->rowChanged();
        }
}

void HistorySettingsAdapter::menuFocusTaken(const QString& id) {
    if (const auto uuid = historyID(id))
        if (auto* row = model_->row(*uuid))
            row->setMenuFocused(false);
}

// The frames are accumulated here per row and pushed to the list only when they differ from what
// it holds, sparing redundant updates when the same frame is reported again.
void HistorySettingsAdapter::reportOriginalFrame(const QString& id, qreal x, qreal y, qreal width, qreal height,
                                                 bool open) {
    const auto uuid = historyID(id);
    if (!uuid)
        return;
    if (open)
        reported_.insert_or_assign(*uuid, HistoryOriginalFrame{x, y, width, height});
    else
        reported_.erase(*uuid);
    if (reported_ != model_->list().originalBounds())
        model_->list().setOriginalBounds(reported_);
}

void HistorySettingsAdapter::setViewportHeight(qreal height) {
    model_->list().setViewportHeight(height);
}

} // namespace orvane::ui
