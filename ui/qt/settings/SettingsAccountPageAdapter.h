#pragma once

#include "concurrency/Subscription.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariantMap>

#include <memory>

namespace orvane {
class TavrinSettingsAccountHost;
}

namespace orvane::ui {

class ViewEngine;

// The Account page's model for SettingsAccountPage.qml: the account card's row and buttons, the browser entry's
// message, the report row, the version and the update button, the sign-out alert, and the e-mail code sheet (drawn
// with the view registered under its name, inside the item the QML gives), re-read whenever the host reports a change;
// every click goes back to the models unchanged. Main thread.
class SettingsAccountPageAdapter final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)
    Q_PROPERTY(QString rowKind READ rowKind NOTIFY changed)
    Q_PROPERTY(QString email READ email NOTIFY changed)
    Q_PROPERTY(bool showsSignIn READ showsSignIn NOTIFY changed)
    Q_PROPERTY(bool signInEnabled READ signInEnabled NOTIFY changed)
    Q_PROPERTY(bool showsEmailActions READ showsEmailActions NOTIFY changed)
    Q_PROPERTY(bool switchAccountEnabled READ switchAccountEnabled NOTIFY changed)
    Q_PROPERTY(bool signOutEnabled READ signOutEnabled NOTIFY changed)
    Q_PROPERTY(QString entryMessage READ entryMessage NOTIFY changed)
    Q_PROPERTY(QString reportDescription READ reportDescription NOTIFY changed)
    Q_PROPERTY(bool preparingReport READ preparingReport NOTIFY changed)
    Q_PROPERTY(QString versionLabel READ versionLabel NOTIFY changed)
    Q_PROPERTY(bool checkForUpdatesEnabled READ checkForUpdatesEnabled NOTIFY changed)
    Q_PROPERTY(bool alertPresented READ alertPresented NOTIFY changed)
    Q_PROPERTY(bool emailSheetShown READ emailSheetShown NOTIFY changed)

public:
    SettingsAccountPageAdapter(std::shared_ptr<TavrinSettingsAccountHost> host, ViewEngine& views,
                               QObject* parent = nullptr);
    ~SettingsAccountPageAdapter() override;

    // The page's fixed texts: title, section titles, row labels, button titles, the card's texts, the alert's.
    QVariantMap texts() const;
    // "none", "anonymous" or "email".
    QString rowKind() const;
    QString email() const;
    bool showsSignIn() const;
    bool signInEnabled() const;
    bool showsEmailActions() const;
    bool switchAccountEnabled() const;
    bool signOutEnabled() const;
    // Empty while the browser entry has no failure to show.
    QString entryMessage() const;
    QString reportDescription() const;
    bool preparingReport() const;
    QString versionLabel() const;
    bool checkForUpdatesEnabled() const;
    bool alertPresented() const;
    bool emailSheetShown() const;

    // Whether the e-mail row takes its wide layout in a card whose inner width is `innerWidth`.
    Q_INVOKABLE bool emailRowFitsWide(qreal innerWidth, qreal labelWidth, qreal actionsWidth) const;
    Q_INVOKABLE void signIn();
    Q_INVOKABLE void switchAccount();
    Q_INVOKABLE void requestSignOut();
    Q_INVOKABLE void cancelSignOut();
    Q_INVOKABLE void confirmSignOut();
    Q_INVOKABLE void startReport();
    Q_INVOKABLE void openSupportPage();
    Q_INVOKABLE void writeToSupport();
    Q_INVOKABLE void checkForUpdates();
    // Where the e-mail code sheet is drawn while it is up.
    Q_INVOKABLE void setEmailSheetSlot(QQuickItem* slot);
    // The scrim around the sheet was clicked.
    Q_INVOKABLE void dismissEmailSheet();

Q_SIGNALS:
    void changed();

private:
    void syncEmailSheet();

    std::shared_ptr<TavrinSettingsAccountHost> host_;
    ViewEngine& views_;
    QPointer<QQuickItem> sheetSlot_;
    std::unique_ptr<QQuickItem> sheetItem_;
    concurrency::Subscription subscription_;
    concurrency::Subscription sheetSubscription_;
};

} // namespace orvane::ui
