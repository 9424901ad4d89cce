/*
 * Exposes the keycap model to QML: the size name and the measured label width go in, and the font
 * size, cap size and colours come out. All but the corner radius notify through `changed`, so QML
 * re-reads every binding after any input or appearance change.
 */
#pragma once

#include "orvane/hud/Kbd.h"
#include "ui/qt/kit/KitBehavior.h"

#include <QColor>
#include <QString>

namespace orvane::ui {

// Kbd.qml's model: the size by name ("sm", "md", "lg") and the label's measured width in; the font size, the cap's
// size and its colours out.
class KbdBehavior : public KitBehavior {
    Q_OBJECT
    QML_NAMED_ELEMENT(KbdBehavior)
    Q_PROPERTY(QString size READ size WRITE setSize NOTIFY changed)
    Q_PROPERTY(qreal labelWidth READ labelWidth WRITE setLabelWidth NOTIFY changed)
    Q_PROPERTY(qreal fontPointSize READ fontPointSize NOTIFY changed)
    Q_PROPERTY(qreal width READ width NOTIFY changed)
    Q_PROPERTY(qreal height READ height NOTIFY changed)
    Q_PROPERTY(QColor textColor READ textColor NOTIFY changed)
    Q_PROPERTY(QColor fill READ fill NOTIFY changed)
    Q_PROPERTY(QColor outline READ outline NOTIFY changed)
    Q_PROPERTY(QColor bottomEdge READ bottomEdge NOTIFY changed)
    Q_PROPERTY(qreal cornerRadius READ cornerRadius CONSTANT)

public:
    using KitBehavior::KitBehavior;

    QString size() const;
    void setSize(const QString& size);
    qreal labelWidth() const { return labelWidth_; }
    void setLabelWidth(qreal width);
    qreal fontPointSize() const { return Kbd::metrics(kbd_.size).fontPointSize; }
    // Width and height each ask the model for the cap size from the current label width, so a
    // wider label gives a wider cap.
    qreal width() const { return kbd_.capSize(labelWidth_).width; }
    qreal height() const { return kbd_.capSize(labelWidth_).height; }
    QColor textColor() const;
    QColor fill() const;
    QColor outline() const;
    QColor bottomEdge() const;
    // A model constant, hence CONSTANT with no notify signal.
    qreal cornerRadius() const { return Kbd::kCornerRadius; }

private:
    Kbd kbd_;
    qreal labelWidth_ = 0;
};

} // namespace orvane::ui
