/*
 * Declares the QML element for an icon button with an optional title. QML must write back the
 * widths it measures for the symbol and the title, because the reported width is computed from
 * them; until then both are zero. Every writable property shares `changed`, so a new measurement
 * re-evaluates colours, spacing and width together. Height, title size and corner radius are fixed
 * constants.
 */
#pragma once

#include "orvane/hud/TavrinIconActionButton.h"
#include "ui/qt/kit/KitBehavior.h"

#include <QColor>
#include <QString>

namespace orvane::ui {

// TavrinIconActionButton.qml's model: the tone by name ("standard", "destructive"), whether a title shows, the hover
// flag and the measured symbol and title widths in; the colours and the size out.
class TavrinIconActionButtonBehavior : public KitBehavior {
    Q_OBJECT
    QML_NAMED_ELEMENT(TavrinIconActionButtonBehavior)
    Q_PROPERTY(QString tone READ tone WRITE setTone NOTIFY changed)
    Q_PROPERTY(bool titled READ titled WRITE setTitled NOTIFY changed)
    Q_PROPERTY(bool hovering READ hovering WRITE setHovering NOTIFY changed)
    Q_PROPERTY(qreal symbolWidth READ symbolWidth WRITE setSymbolWidth NOTIFY changed)
    Q_PROPERTY(qreal titleWidth READ titleWidth WRITE setTitleWidth NOTIFY changed)
    Q_PROPERTY(QColor foreground READ foreground NOTIFY changed)
    Q_PROPERTY(QColor background READ background NOTIFY changed)
    Q_PROPERTY(qreal spacing READ spacing NOTIFY changed)
    Q_PROPERTY(qreal width READ width NOTIFY changed)
    Q_PROPERTY(qreal height READ height CONSTANT)
    Q_PROPERTY(qreal titlePointSize READ titlePointSize CONSTANT)
    Q_PROPERTY(qreal cornerRadius READ cornerRadius CONSTANT)

public:
    explicit TavrinIconActionButtonBehavior(QObject* parent = nullptr);

    QString tone() const;
    void setTone(const QString& tone);
    // True for any title, even an empty one; setTitled stores presence only.
    bool titled() const { return model_.options().title.has_value(); }
    void setTitled(bool titled);
    bool hovering() const { return model_.hovering(); }
    void setHovering(bool hovering);
    qreal symbolWidth() const { return symbolWidth_; }
    void setSymbolWidth(qreal width);
    qreal titleWidth() const { return titleWidth_; }
    void setTitleWidth(qreal width);
    QColor foreground() const;
    QColor background() const;
    qreal spacing() const { return model_.spacing(); }
    // Recomputed on every read from the two measured widths; with both still zero it is whatever
    // the model's size gives for zero content.
    qreal width() const { return model_.size(symbolWidth_, titleWidth_).width; }
    qreal height() const { return TavrinIconActionButton::kSide; }
    qreal titlePointSize() const { return TavrinIconActionButton::kTitlePointSize; }
    qreal cornerRadius() const { return TavrinIconActionButton::kCornerRadius; }

    // Forwards to the model, whose action emits `triggered`.
    Q_INVOKABLE void click() { model_.click(); }

Q_SIGNALS:
    void triggered();

private:
    TavrinIconActionButton model_;
    // Zero until QML writes the measured width; unlike the model's flags, these are kept outside
    // the model.
    qreal symbolWidth_ = 0;
    qreal titleWidth_ = 0;
};

} // namespace orvane::ui
