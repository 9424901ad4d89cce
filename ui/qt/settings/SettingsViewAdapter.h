#pragma once

#include "concurrency/Subscription.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <map>
#include <memory>

namespace orvane {
class TavrinSettingsView;
}

namespace orvane::ui {

class MemoryPauseMainFooterAdapter;
class SettingsGeneralPageAdapter;
class SettingsTextPageAdapter;
class TavrinSettingsSidebarAdapter;
class ViewEngine;

// The settings window's model for TavrinSettingsView.qml: the sidebar, the General and Text pages' adapters, the page
// shown, the memory-pause notice's adapter, the custom-shortcut sheet and the launch-at-login alert, re-read whenever
// the view reports a change. The pages of other areas (slots) are drawn with the views registered under their names and
// placed by the QML into the item it gives. Main thread.
class SettingsViewAdapter final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* sidebar READ sidebar CONSTANT)
    Q_PROPERTY(QObject* general READ general CONSTANT)
    Q_PROPERTY(QObject* text READ text CONSTANT)
    Q_PROPERTY(QObject* footer READ footer CONSTANT)
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)
    Q_PROPERTY(QString destination READ destination NOTIFY changed)
    Q_PROPERTY(bool sheetOpen READ sheetOpen NOTIFY changed)
    Q_PROPERTY(QString sheetExplanation READ sheetExplanation NOTIFY changed)
    Q_PROPERTY(QStringList sheetKeyCaps READ sheetKeyCaps NOTIFY changed)
    Q_PROPERTY(bool sheetConfirmEnabled READ sheetConfirmEnabled NOTIFY changed)
    Q_PROPERTY(bool alertPresented READ alertPresented NOTIFY changed)
    Q_PROPERTY(QString alertMessage READ alertMessage NOTIFY changed)

public:
    SettingsViewAdapter(std::shared_ptr<TavrinSettingsView> view, ViewEngine& views, QObject* parent = nullptr);
    ~SettingsViewAdapter() override;

    QObject* sidebar() const;
    QObject* general() const;
    QObject* text() const;
    // The memory-pause notice's adapter.
    QObject* footer() const;
    // The frame texts of General and Text, the sheet's and the alert's fixed texts.
    QVariantMap texts() const;
    // The raw value of the page shown ("general", "text", "appearance", "history", "account").
    QString destination() const;
    bool sheetOpen() const;
    QString sheetExplanation() const;
    QStringList sheetKeyCaps() const;
    bool sheetConfirmEnabled() const;
    bool alertPresented() const;
    QString alertMessage() const;

    // The window came on screen, or went off it.
    Q_INVOKABLE void appeared();
    Q_INVOKABLE void disappeared();
    Q_INVOKABLE void cancelSheet();
    Q_INVOKABLE void confirmSheet();
    // "ОК", or the alert dismissed.
    Q_INVOKABLE void dismissAlert();
    // Draws the page of `destination` (a slot page) inside `slot`, filling it, once; false when it has none or its
    // view cannot be made (logged by the caller's view as a missing page).
    Q_INVOKABLE bool placePage(const QString& destination, QQuickItem* slot);

Q_SIGNALS:
    void changed();

private:
    std::shared_ptr<TavrinSettingsView> view_;
    ViewEngine& views_;
    std::unique_ptr<TavrinSettingsSidebarAdapter> sidebar_;
    std::unique_ptr<SettingsGeneralPageAdapter> general_;
    std::unique_ptr<SettingsTextPageAdapter> text_;
    std::unique_ptr<MemoryPauseMainFooterAdapter> footer_;
    // The slot pages' views, each owning its adapter.
    std::map<QString, std::unique_ptr<QQuickItem>> pages_;
    concurrency::Subscription subscription_;
};

} // namespace orvane::ui
