#pragma once

#include "concurrency/Subscription.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

namespace orvane {
class TavrinSettingsView;
}

namespace orvane::ui {

class Theme;

// The Text page's model for its view: the mode cards (absent for the models that edit on their own), the two choice
// menus and the lower-case switch, and the live example (the spoken sentence as styled text with its marks, the
// result and its invisible longest copy, the legend), re-read whenever the settings view reports a change; clicks,
// focus and Return go back to the page model. Main thread.
class SettingsTextPageAdapter final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)
    Q_PROPERTY(bool showsModeBlock READ showsModeBlock NOTIFY changed)
    Q_PROPERTY(QVariantList modeCards READ modeCards NOTIFY changed)
    Q_PROPERTY(QVariantMap greetingMenu READ greetingMenu NOTIFY changed)
    Q_PROPERTY(QVariantMap quotesMenu READ quotesMenu NOTIFY changed)
    Q_PROPERTY(bool lowercase READ lowercase NOTIFY changed)
    Q_PROPERTY(QString spokenSentence READ spokenSentence NOTIFY changed)
    Q_PROPERTY(QString resultHeader READ resultHeader NOTIFY changed)
    Q_PROPERTY(QString result READ result NOTIFY changed)
    Q_PROPERTY(QString hiddenResult READ hiddenResult NOTIFY changed)
    Q_PROPERTY(bool legendVisible READ legendVisible NOTIFY changed)

public:
    // The theme colours the spoken sentence's marks; an appearance change redraws them.
    SettingsTextPageAdapter(std::shared_ptr<TavrinSettingsView> view, const Theme& theme, QObject* parent = nullptr);
    ~SettingsTextPageAdapter() override;

    QVariantMap texts() const;
    bool showsModeBlock() const;
    // One map per card: mode (raw value), title, description, selected, focused, symbol, symbolColor, borderColor
    // (token names), borderWidth, accessibilityValue.
    QVariantList modeCards() const;
    // buttonTitle, accessibilityLabel, open, rows (title, checked, enabled).
    QVariantMap greetingMenu() const;
    QVariantMap quotesMenu() const;
    bool lowercase() const;
    // Qt's styled text: struck fragments in the secondary colour with a line through, underlined ones in the accent.
    QString spokenSentence() const;
    QString resultHeader() const;
    QString result() const;
    QString hiddenResult() const;
    bool legendVisible() const;

    Q_INVOKABLE void clickModeCard(int index);
    // -1: no card holds the focus.
    Q_INVOKABLE void focusModeCard(int index);
    Q_INVOKABLE void pressReturn(bool withModifiers);
    // menu: "greeting" or "quotes".
    Q_INVOKABLE void clickMenuButton(const QString& menu);
    Q_INVOKABLE void clickMenuRow(const QString& menu, int index);
    Q_INVOKABLE void dismissMenus();
    Q_INVOKABLE void setLowercase(bool on);

Q_SIGNALS:
    void changed();

private:
    std::shared_ptr<TavrinSettingsView> view_;
    const Theme& theme_;
    concurrency::Subscription subscription_;
};

} // namespace orvane::ui
