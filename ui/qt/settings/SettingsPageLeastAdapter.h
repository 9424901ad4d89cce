#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace orvane {
struct TavrinSettingsPageLeast;
}

namespace orvane::ui {

// The least form of a settings page for SettingsPageLeast.qml: its frame's title and layout. Main thread.
class SettingsPageLeastAdapter final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool compact READ compact CONSTANT)

public:
    explicit SettingsPageLeastAdapter(std::shared_ptr<TavrinSettingsPageLeast> page, QObject* parent = nullptr);
    ~SettingsPageLeastAdapter() override;

    QString title() const;
    bool compact() const;

private:
    std::shared_ptr<TavrinSettingsPageLeast> page_;
};

} // namespace orvane::ui
