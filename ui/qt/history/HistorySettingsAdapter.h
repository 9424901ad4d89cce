#pragma once

#include "concurrency/Subscription.h"
#include "orvane/history/HistoryOriginalBounds.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

namespace orvane {
class TavrinHistorySettingsContent;
}

namespace orvane::ui {

// The history page's model for its view: the storage section with its three menus, the list's notices, unsaved
// results, search, day cards of rows, paging, footer and empty state, re-read whenever the page reports a change;
// clicks go back to the page unchanged. Which drop-down is open is view state kept here. Main thread.
class HistorySettingsAdapter final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)
    Q_PROPERTY(QString sectionTitle READ sectionTitle CONSTANT)
    Q_PROPERTY(QVariantList storageRows READ storageRows NOTIFY changed)
    Q_PROPERTY(QVariantList policyMenus READ policyMenus NOTIFY changed)
    Q_PROPERTY(int openPolicyMenu READ openPolicyMenu NOTIFY changed)
    Q_PROPERTY(QVariantList actionsMenu READ actionsMenu NOTIFY changed)
    Q_PROPERTY(bool actionsMenuOpen READ actionsMenuOpen NOTIFY changed)
    Q_PROPERTY(QVariantList notices READ notices NOTIFY changed)
    Q_PROPERTY(QVariantList unsavedRows READ unsavedRows NOTIFY changed)
    Q_PROPERTY(bool showsRetrySaves READ showsRetrySaves NOTIFY changed)
    Q_PROPERTY(QString search READ search NOTIFY changed)
    Q_PROPERTY(bool searchFocused READ searchFocused NOTIFY changed)
    Q_PROPERTY(QVariantList cards READ cards NOTIFY changed)
    Q_PROPERTY(bool pageIsLoading READ pageIsLoading NOTIFY changed)
    Q_PROPERTY(QString pageFailureText READ pageFailureText NOTIFY changed)
    Q_PROPERTY(bool newerEnabled READ newerEnabled NOTIFY changed)
    Q_PROPERTY(bool olderEnabled READ olderEnabled NOTIFY changed)
    Q_PROPERTY(bool showsEmptyState READ showsEmptyState NOTIFY changed)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY changed)
    Q_PROPERTY(QString emptyHint READ emptyHint NOTIFY changed)
    Q_PROPERTY(QString footerText READ footerText NOTIFY changed)

public:
    // `reduceMotion`: the desktop asks for less motion as the page opens (the theme's reading of it).
    HistorySettingsAdapter(std::shared_ptr<TavrinHistorySettingsContent> model, bool reduceMotion,
                           QObject* parent = nullptr);
    ~HistorySettingsAdapter() override;

    QVariantMap texts() const;
    QString sectionTitle() const;
    // One map per row: label, description, trailing (the summary row's text), menu (0–2, or -1 for the summary row).
    QVariantList storageRows() const;
    // Text, audio and quota menus: label, enabled, identifier, items ({title, enabled}).
    QVariantList policyMenus() const;
    int openPolicyMenu() const { return openPolicyMenu_; }
    // {title, divider, destructive} in order.
    QVariantList actionsMenu() const;
    bool actionsMenuOpen() const { return actionsMenuOpen_; }
    // {text, action, writePause}.
    QVariantList notices() const;
    // {id, text}.
    QVariantList unsavedRows() const;
    bool showsRetrySaves() const;
    QString search() const;
    bool searchFocused() const;
    // {header, rows}; a row: id, time, transcript, hasPlay, playSymbol, playHelp, menuOpen, menuFocused, menuItems
    // ({title, enabled, destructive, divider}), showsOriginal, original, showsCaption, showsLongCollapse, scrollId.
    QVariantList cards() const;
    bool pageIsLoading() const;
    // Empty unless the last page load failed.
    QString pageFailureText() const;
    bool newerEnabled() const;
    bool olderEnabled() const;
    bool showsEmptyState() const;
    QString emptyTitle() const;
    QString emptyHint() const;
    QString footerText() const;

    Q_INVOKABLE void appeared();
    Q_INVOKABLE void disappeared();
    Q_INVOKABLE void setSearch(const QString& text);
    Q_INVOKABLE void setSearchFocused(bool focused);
    Q_INVOKABLE void showNewer();
    Q_INVOKABLE void showOlder();
    Q_INVOKABLE void runNotice(int index);
    Q_INVOKABLE void copyUnsaved(const QString& id);
    Q_INVOKABLE void exportUnsaved(const QString& id);
    Q_INVOKABLE void retrySaves();
    Q_INVOKABLE void toggleActionsMenu();
    Q_INVOKABLE void chooseAction(int index);
    Q_INVOKABLE void togglePolicyMenu(int menu);
    Q_INVOKABLE void choosePolicyItem(int menu, int item);
    Q_INVOKABLE void closeMenus();
    Q_INVOKABLE void playToggle(const QString& id);
    Q_INVOKABLE void toggleRowMenu(const QString& id);
    Q_INVOKABLE void chooseRowMenuItem(const QString& id, int index);
    Q_INVOKABLE void collapseOriginal(const QString& id);
    // The row's menu button took the keyboard focus the row asked for.
    Q_INVOKABLE void menuFocusTaken(const QString& id);
    // Where an open original block lies in the list's scroll coordinates; `open` false withdraws the row's report.
    Q_INVOKABLE void reportOriginalFrame(const QString& id, qreal x, qreal y, qreal width, qreal height, bool open);
    Q_INVOKABLE void setViewportHeight(qreal height);

Q_SIGNALS:
    void changed();
    // Scroll the block with this scroll identifier to the top of the visible area.
    void scrollToOriginal(const QString& scrollId);

private:
    void update();

    std::shared_ptr<TavrinHistorySettingsContent> model_;
    int openPolicyMenu_ = -1;
    bool actionsMenuOpen_ = false;
    QString openRowMenu_;
    HistoryOriginalBounds reported_;
};

} // namespace orvane::ui
