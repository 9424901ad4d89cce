#pragma once

#include "concurrency/Subscription.h"
#include "orvane/settings/MemoryPauseMainFooter.h"

#include <QObject>
#include <QString>

#include <memory>

namespace orvane::ui {

// The memory-pause footer's model for MemoryPauseMainFooter.qml: whether it shows, its title, message, link title and
// the accessibility identifier, re-read whenever the presentation changes; the link goes back to the model. A
// settings view makes one from the session's settings role and its page openers. Main thread.
class MemoryPauseMainFooterAdapter final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString linkTitle READ linkTitle NOTIFY changed)
    Q_PROPERTY(QString accessibilityIdentifier READ accessibilityIdentifier CONSTANT)
    Q_PROPERTY(QString symbol READ symbol CONSTANT)

public:
    MemoryPauseMainFooterAdapter(const SessionSettingsRole& session, std::function<void()> openHistory,
                                 std::function<void()> openAccount, QObject* parent = nullptr);
    ~MemoryPauseMainFooterAdapter() override;

    bool shown() const;
    QString title() const;
    QString message() const;
    QString linkTitle() const;
    QString accessibilityIdentifier() const;
    QString symbol() const;

    Q_INVOKABLE void activateLink();

Q_SIGNALS:
    void changed();

private:
    std::unique_ptr<MemoryPauseMainFooter> footer_;
    concurrency::Subscription subscription_;
};

} // namespace orvane::ui
