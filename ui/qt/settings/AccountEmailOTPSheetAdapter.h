#pragma once

#include "concurrency/Subscription.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>

namespace orvane {
class AccountEmailOTPSheet;
}

namespace orvane::ui {

// The e-mail code sheet's model for its view: the stage, the texts, the typed values, what is enabled and the error,
// re-read whenever the model reports a change; typing and clicks go back to the model unchanged. Main thread.
class AccountEmailOTPSheetAdapter final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)
    Q_PROPERTY(QString stage READ stage NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString email READ email NOTIFY changed)
    Q_PROPERTY(QString code READ code NOTIFY changed)
    Q_PROPERTY(bool showsSwitchWarning READ showsSwitchWarning NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool sendCodeEnabled READ sendCodeEnabled NOTIFY changed)
    Q_PROPERTY(bool confirmEnabled READ confirmEnabled NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    Q_PROPERTY(bool showsRequestNewCode READ showsRequestNewCode NOTIFY changed)

public:
    explicit AccountEmailOTPSheetAdapter(std::shared_ptr<AccountEmailOTPSheet> model, QObject* parent = nullptr);
    ~AccountEmailOTPSheetAdapter() override;

    QVariantMap texts() const;
    QString stage() const;
    QString title() const;
    QString subtitle() const;
    QString email() const;
    QString code() const;
    bool showsSwitchWarning() const;
    bool busy() const;
    bool sendCodeEnabled() const;
    bool confirmEnabled() const;
    bool hasError() const;
    QString errorMessage() const;
    bool showsRequestNewCode() const;

    Q_INVOKABLE void setEmail(const QString& email);
    Q_INVOKABLE void setCode(const QString& code);
    Q_INVOKABLE void sendCode();
    Q_INVOKABLE void requestNewCode();
    Q_INVOKABLE void submit();
    Q_INVOKABLE void close();

Q_SIGNALS:
    void changed();

private:
    std::shared_ptr<AccountEmailOTPSheet> model_;
    concurrency::Subscription subscription_;
};

} // namespace orvane::ui
