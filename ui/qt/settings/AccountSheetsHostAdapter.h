#pragma once

#include "concurrency/Subscription.h"

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

namespace orvane {
class AccountEmailSheetPresenter;
class DirectBrowserAccountEntry;
} // namespace orvane

namespace orvane::ui {

class AccountEmailOTPSheetAdapter;

// The account sheets as the settings window's view sees them: the e-mail code sheet on screen (an adapter made for
// each presentation, null while none is up) and the browser account entry's busy flag and failure message. The
// presenter and the entry outlive the adapter. Main thread.
class AccountSheetsHostAdapter final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* emailSheet READ emailSheet NOTIFY emailSheetChanged)
    Q_PROPERTY(bool browserEntryActive READ browserEntryActive NOTIFY browserEntryChanged)
    Q_PROPERTY(QString browserEntryMessage READ browserEntryMessage NOTIFY browserEntryChanged)

public:
    AccountSheetsHostAdapter(AccountEmailSheetPresenter& presenter, const DirectBrowserAccountEntry& browserEntry,
                             QObject* parent = nullptr);
    ~AccountSheetsHostAdapter() override;

    QObject* emailSheet() const;
    bool browserEntryActive() const;
    QString browserEntryMessage() const;

    // The sheet was closed from outside it (Escape, the window closing).
    Q_INVOKABLE void dismissEmailSheet();

Q_SIGNALS:
    void emailSheetChanged();
    void browserEntryChanged();

private:
    void followPresenter();

    AccountEmailSheetPresenter& presenter_;
    const DirectBrowserAccountEntry& browserEntry_;
    std::unique_ptr<AccountEmailOTPSheetAdapter> sheet_;
    std::vector<concurrency::Subscription> subscriptions_;
};

} // namespace orvane::ui
