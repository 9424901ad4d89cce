/*
 * Declares the QML element for the window titlebar: QML writes a style and a surface token name
 * and reads back the surface, the two background stops, the bottom line and the title and dot
 * colours. All of these share the one `changed` signal, so either write makes QML re-read every
 * colour. Height and the two insets are constants from TavrinTitlebar. The constructor is
 * KitBehavior's, so the titlebar starts from its own default value.
 */
#pragma once

#include "orvane/hud/TavrinTitlebar.h"
#include "ui/qt/kit/KitBehavior.h"

#include <QColor>
#include <QString>

namespace orvane::ui {

// TavrinTitlebar.qml's model: the style by name ("standard", "plain") and the surface by token name in; the
// background's two stops, the bottom line and the title cluster's colours out.
class TavrinTitlebarBehavior : public KitBehavior {
    Q_OBJECT
    QML_NAMED_ELEMENT(TavrinTitlebarBehavior)
    Q_PROPERTY(QString style READ style WRITE setStyle NOTIFY changed)
    Q_PROPERTY(QString surfaceToken READ surfaceToken WRITE setSurfaceToken NOTIFY changed)
    Q_PROPERTY(QColor surface READ surface NOTIFY changed)
    Q_PROPERTY(QColor backgroundTop READ backgroundTop NOTIFY changed)
    Q_PROPERTY(QColor backgroundBottom READ backgroundBottom NOTIFY changed)
    Q_PROPERTY(QColor bottomLine READ bottomLine NOTIFY changed)
    Q_PROPERTY(QColor titleColor READ titleColor NOTIFY changed)
    Q_PROPERTY(QColor dot READ dot NOTIFY changed)
    Q_PROPERTY(QColor dotRing READ dotRing NOTIFY changed)
    Q_PROPERTY(qreal height READ height CONSTANT)
    Q_PROPERTY(qreal leadingInset READ leadingInset CONSTANT)
    Q_PROPERTY(qreal trailingInset READ trailingInset CONSTANT)

public:
    using KitBehavior::KitBehavior;

    QString style() const;
    void setStyle(const QString& style);
    QString surfaceToken() const;
    void setSurfaceToken(const QString& token);
    QColor surface() const;
    QColor backgroundTop() const;
    QColor backgroundBottom() const;
    QColor bottomLine() const;
    QColor titleColor() const;
    QColor dot() const;
    QColor dotRing() const;
    // Fixed geometry from TavrinTitlebar's constants, so these properties never notify.
    qreal height() const { return TavrinTitlebar::kHeight; }
    qreal leadingInset() const { return TavrinTitlebar::kLeadingInset; }
    qreal trailingInset() const { return TavrinTitlebar::kTrailingInset; }

private:
    // The only state; style and surface are written straight into its fields.
    TavrinTitlebar titlebar_;
};

} // namespace orvane::ui
