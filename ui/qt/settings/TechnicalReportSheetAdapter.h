#pragma once

#include "concurrency/Subscription.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>

namespace orvane {
class TechnicalDiagnosticReportSheet;
}

namespace orvane::ui {

// The technical report sheet's model for its view: the status, the build line, the opt-in, the errors and the footer
// (the send button, or the number with its copy and retry buttons), re-read whenever the sheet reports a change; the
// controls go back to the model unchanged. Main thread.
class TechnicalReportSheetAdapter final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QString buildLine READ buildLine NOTIFY changed)
    Q_PROPERTY(bool includeDictations READ includeDictations NOTIFY changed)
    Q_PROPERTY(bool optInEnabled READ optInEnabled NOTIFY changed)
    Q_PROPERTY(QString selectionError READ selectionError NOTIFY changed)
    Q_PROPERTY(QString attachmentStatus READ attachmentStatus NOTIFY changed)
    Q_PROPERTY(bool sent READ sent NOTIFY changed)
    Q_PROPERTY(QString reportNumber READ reportNumber NOTIFY changed)
    Q_PROPERTY(QString sendTitle READ sendTitle NOTIFY changed)
    Q_PROPERTY(bool sendDisabled READ sendDisabled NOTIFY changed)
    Q_PROPERTY(QString copyTitle READ copyTitle NOTIFY changed)
    Q_PROPERTY(bool retryShown READ retryShown NOTIFY changed)
    Q_PROPERTY(QString retryTitle READ retryTitle NOTIFY changed)
    Q_PROPERTY(bool retryDisabled READ retryDisabled NOTIFY changed)

public:
    explicit TechnicalReportSheetAdapter(std::shared_ptr<TechnicalDiagnosticReportSheet> model,
                                         QObject* parent = nullptr);
    ~TechnicalReportSheetAdapter() override;

    QVariantMap texts() const;
    QString statusText() const;
    // Empty when the report names no system version.
    QString buildLine() const;
    bool includeDictations() const;
    bool optInEnabled() const;
    QString selectionError() const;
    QString attachmentStatus() const;
    bool sent() const;
    QString reportNumber() const;
    QString sendTitle() const;
    bool sendDisabled() const;
    QString copyTitle() const;
    bool retryShown() const;
    QString retryTitle() const;
    bool retryDisabled() const;

    Q_INVOKABLE void setIncludeDictations(bool on);
    Q_INVOKABLE void send();
    Q_INVOKABLE void retryAttachments();
    Q_INVOKABLE void copyReportNumber();
    Q_INVOKABLE void close();
    Q_INVOKABLE void quit();

Q_SIGNALS:
    void changed();

private:
    std::shared_ptr<TechnicalDiagnosticReportSheet> model_;
    concurrency::Subscription subscription_;
};

} // namespace orvane::ui
