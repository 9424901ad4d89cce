/*
 * Serves the privacy notice's fixed title, body, footnote and symbol to its QML. Each one is
 * converted from the notice's text constants on every read and never changes.
 */
#pragma once

#include "orvane/settings/TavrinSettingsPrivacyNotice.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace orvane::ui {

// The privacy notice's fixed texts and symbol for TavrinSettingsPrivacyNotice.qml. Not final: QML derives from the
// types it creates.
class TavrinSettingsPrivacyNoticeTexts : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(TavrinSettingsPrivacyNoticeTexts)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString body READ body CONSTANT)
    Q_PROPERTY(QString footnote READ footnote CONSTANT)
    Q_PROPERTY(QString symbol READ symbol CONSTANT)

public:
    using QObject::QObject;
    QString title() const { return text(TavrinSettingsPrivacyNotice::kTitle); }
    QString body() const { return text(TavrinSettingsPrivacyNotice::kBody); }
    QString footnote() const { return text(TavrinSettingsPrivacyNotice::kFootnote); }
    QString symbol() const { return text(TavrinSettingsPrivacyNotice::kSymbol); }

private:
    // Built from the pointer and an explicit size, since a string_view need not end in a null
    // character.
    static QString text(std::string_view text) {
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }
};

} // namespace orvane::ui
