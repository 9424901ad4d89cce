#pragma once

#include "concurrency/Subscription.h"
#include "orvane/settings/TavrinSettingsSidebar.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

namespace orvane::ui {

// The settings sidebar's model for TavrinSettingsSidebar.qml (and the frame that holds it): the texts, and one map
// per row in page order (identifier, title, symbol, selected, semibold, foreground and fill as palette token names,
// an empty fill drawing nothing), re-read whenever the selection or a hover changes; clicks and hovers go back to the
// sidebar model unchanged. A settings view makes one from the selection it hands out and exposes it to its QML.
// Main thread.
class TavrinSettingsSidebarAdapter final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)

public:
    explicit TavrinSettingsSidebarAdapter(TavrinSettingsSelection selection, QObject* parent = nullptr);
    ~TavrinSettingsSidebarAdapter() override;

    // windowTitle (the frame's title bar), appName, appSubtitle, groupLabel.
    QVariantMap texts() const;
    QVariantList rows() const;
    const TavrinSettingsSidebar& sidebar() const { return *sidebar_; }

    Q_INVOKABLE void click(int index);
    Q_INVOKABLE void hover(int index, bool hovering);

Q_SIGNALS:
    void changed();

private:
    std::unique_ptr<TavrinSettingsSidebar> sidebar_;
    concurrency::Subscription subscription_;
};

} // namespace orvane::ui
