/*
 * Declares the QML element for a text button: QML writes the kind, disabled and hovering
 * properties, reads the derived colours and opacity, and calls `click`. Every changeable property
 * shares the one `changed` signal, so any write that alters the model makes QML re-read all
 * colours and the opacity together. The size, padding, radius and outline properties are CONSTANT
 * values taken from TavrinButton. The colour getters depend on the dark flag held by KitBehavior.
 */
#pragma once

#include "orvane/hud/TavrinButton.h"
#include "ui/qt/kit/KitBehavior.h"

#include <QColor>
#include <QString>

namespace orvane::ui {

// TavrinButton.qml's model: the kind by name ("primary", "default", "subtle", "destructive"), the disabled and hover
// flags in, the colours and the opacity out; `click` runs `triggered` unless the button is disabled.
class TavrinButtonBehavior : public KitBehavior {
    Q_OBJECT
    QML_NAMED_ELEMENT(TavrinButtonBehavior)
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY changed)
    Q_PROPERTY(bool disabled READ disabled WRITE setDisabled NOTIFY changed)
    Q_PROPERTY(bool hovering READ hovering WRITE setHovering NOTIFY changed)
    Q_PROPERTY(QColor textColor READ textColor NOTIFY changed)
    Q_PROPERTY(QColor fill READ fill NOTIFY changed)
    Q_PROPERTY(QColor outline READ outline NOTIFY changed)
    Q_PROPERTY(qreal opacity READ opacity NOTIFY changed)
    Q_PROPERTY(qreal fontPointSize READ fontPointSize CONSTANT)
    Q_PROPERTY(qreal horizontalPadding READ horizontalPadding CONSTANT)
    Q_PROPERTY(qreal verticalPadding READ verticalPadding CONSTANT)
    Q_PROPERTY(qreal minimumHeight READ minimumHeight CONSTANT)
    Q_PROPERTY(qreal cornerRadius READ cornerRadius CONSTANT)
    Q_PROPERTY(qreal outlineWidth READ outlineWidth CONSTANT)

public:
    explicit TavrinButtonBehavior(QObject* parent = nullptr);

    QString kind() const;
    void setKind(const QString& kind);
    bool disabled() const { return model_.disabled(); }
    void setDisabled(bool disabled);
    bool hovering() const { return model_.hovering(); }
    void setHovering(bool hovering);
    QColor textColor() const;
    QColor fill() const;
    QColor outline() const;
    // Read straight from the model, so it follows the disabled and hovering flags without any
    // caching here.
    qreal opacity() const { return model_.opacity(); }
    // The geometry comes from TavrinButton's static constants, so these properties never notify.
    qreal fontPointSize() const { return TavrinButton::kFontPointSize; }
    qreal horizontalPadding() const { return TavrinButton::kHorizontalPadding; }
    qreal verticalPadding() const { return TavrinButton::kVerticalPadding; }
    qreal minimumHeight() const { return TavrinButton::kMinimumHeight; }
    qreal cornerRadius() const { return TavrinButton::kCornerRadius; }
    qreal outlineWidth() const { return TavrinButton::kOutlineWidth; }

    // Forwards to the model, whose action emits `triggered`; no guard is added at this level.
    Q_INVOKABLE void click() { model_.click(); }

Q_SIGNALS:
    void triggered();

private:
    // Holds every input flag and derives the colours; the behavior keeps no copy of this state.
    TavrinButton model_;
};

} // namespace orvane::ui
