#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace orvane {
struct AccountUpdatingPlaceholder;
}

namespace orvane::ui {

// The settings window's content while the account changes, for AccountUpdatingPlaceholder.qml: the label, whether the
// progress indicator turns, and the token of the background that reaches under the title bar. It holds nothing of the
// account it waits for. Main thread.
class AccountUpdatingPlaceholderAdapter final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString label READ label CONSTANT)
    Q_PROPERTY(bool showsProgressIndicator READ showsProgressIndicator CONSTANT)
    Q_PROPERTY(QString backgroundToken READ backgroundToken CONSTANT)

public:
    explicit AccountUpdatingPlaceholderAdapter(std::shared_ptr<const AccountUpdatingPlaceholder> placeholder,
                                               QObject* parent = nullptr);
    ~AccountUpdatingPlaceholderAdapter() override;

    QString label() const;
    bool showsProgressIndicator() const;
    QString backgroundToken() const;

private:
    std::shared_ptr<const AccountUpdatingPlaceholder> placeholder_;
};

} // namespace orvane::ui
