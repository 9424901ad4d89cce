#pragma once

#include "concurrency/Subscription.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

namespace orvane {
class TavrinSettingsAppearancePage;
}

namespace orvane::ui {

// The Appearance page's model for SettingsAppearancePage.qml: the three rows' texts and marks, the picker's cells, the
// two switches as their owners publish them (a refused change reads back the old value), re-read whenever the page
// reports a change; every click goes back to the page model unchanged. Main thread.
class SettingsAppearancePageAdapter final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)
    Q_PROPERTY(QString themeDescription READ themeDescription NOTIFY changed)
    Q_PROPERTY(QVariantList pickerCells READ pickerCells NOTIFY changed)
    Q_PROPERTY(QString menuBarDescription READ menuBarDescription NOTIFY changed)
    Q_PROPERTY(bool menuBarVisible READ menuBarVisible NOTIFY changed)
    Q_PROPERTY(bool readyBarShown READ readyBarShown NOTIFY changed)

public:
    explicit SettingsAppearancePageAdapter(std::shared_ptr<TavrinSettingsAppearancePage> page,
                                           QObject* parent = nullptr);
    ~SettingsAppearancePageAdapter() override;

    // The page title, the row labels, the ready bar's description, the glyph's letter and the picker's sizes.
    QVariantMap texts() const;
    QString themeDescription() const;
    // One map per cell: mode, title, identifier, accessibilityLabel, selected, titleColor and fill (token names;
    // "white" and "clear" as they say).
    QVariantList pickerCells() const;
    QString menuBarDescription() const;
    bool menuBarVisible() const;
    bool readyBarShown() const;

    Q_INVOKABLE void clickPickerCell(int index);
    Q_INVOKABLE void setMenuBarVisible(bool on);
    Q_INVOKABLE void setReadyBarShown(bool on);

Q_SIGNALS:
    void changed();

private:
    std::shared_ptr<TavrinSettingsAppearancePage> page_;
    concurrency::Subscription subscription_;
};

} // namespace orvane::ui
