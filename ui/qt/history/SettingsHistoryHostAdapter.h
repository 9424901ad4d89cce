#pragma once

#include "concurrency/Subscription.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>

#include <memory>

namespace orvane {
class TavrinSettingsHistoryHost;
}

namespace orvane::ui {

class ViewEngine;

// The History page's host for SettingsHistoryHost.qml: the content the host holds for the mounted account, drawn
// with the view registered under its name inside the item the QML gives, and made anew whenever the host replaces
// it; the identity it carries. Main thread.
class SettingsHistoryHostAdapter final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString identity READ identity NOTIFY changed)
    Q_PROPERTY(bool contentShown READ contentShown NOTIFY changed)

public:
    SettingsHistoryHostAdapter(std::shared_ptr<TavrinSettingsHistoryHost> host, ViewEngine& views,
                               QObject* parent = nullptr);
    ~SettingsHistoryHostAdapter() override;

    // The mounted namespace's directory name or "signed-out" while shown; empty otherwise.
    QString identity() const;
    bool contentShown() const;

    Q_INVOKABLE void setContentSlot(QQuickItem* slot);

Q_SIGNALS:
    void changed();

private:
    void syncContent();

    std::shared_ptr<TavrinSettingsHistoryHost> host_;
    ViewEngine& views_;
    QPointer<QQuickItem> slot_;
    std::unique_ptr<QQuickItem> item_;
    concurrency::Subscription subscription_;
};

} // namespace orvane::ui
