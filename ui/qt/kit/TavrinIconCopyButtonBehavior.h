/*
 * Declares the QML element for a square copy button. QML writes the text, help and hover state and
 * reads the symbol, weight, colours and tooltip, all notified through `changed`; the side, symbol
 * size and corner radius are constants. The model also raises `changed` through the subscription,
 * so outputs such as `copied` can change after a click with no write from QML. A click reaches the
 * pasteboard only when the object was created in a QML context that carries kit services.
 */
#pragma once

#include "concurrency/Subscription.h"
#include "orvane/hud/TavrinIconCopyButton.h"
#include "ui/qt/kit/KitBehavior.h"

#include <QColor>
#include <QString>

namespace orvane::ui {

// TavrinIconCopyButton.qml's model: the text to copy and the help in; the symbol, its weight and colour, the square's
// fill and the tooltip out. A click acts on the engine's kit services (the pasteboard, the main executor).
class TavrinIconCopyButtonBehavior : public KitBehavior {
    Q_OBJECT
    QML_NAMED_ELEMENT(TavrinIconCopyButtonBehavior)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
    Q_PROPERTY(QString help READ help WRITE setHelp NOTIFY changed)
    Q_PROPERTY(bool hovering READ hovering WRITE setHovering NOTIFY changed)
    Q_PROPERTY(bool copied READ copied NOTIFY changed)
    Q_PROPERTY(QString symbol READ symbol NOTIFY changed)
    Q_PROPERTY(bool semibold READ semibold NOTIFY changed)
    Q_PROPERTY(QColor symbolColor READ symbolColor NOTIFY changed)
    Q_PROPERTY(QColor background READ background NOTIFY changed)
    Q_PROPERTY(QString tooltip READ tooltip NOTIFY changed)
    Q_PROPERTY(qreal side READ side CONSTANT)
    Q_PROPERTY(qreal symbolPointSize READ symbolPointSize CONSTANT)
    Q_PROPERTY(qreal cornerRadius READ cornerRadius CONSTANT)

public:
    explicit TavrinIconCopyButtonBehavior(QObject* parent = nullptr);
    ~TavrinIconCopyButtonBehavior() override;

    QString text() const { return QString::fromStdString(model_.text()); }
    void setText(const QString& text);
    QString help() const { return help_; }
    void setHelp(const QString& help);
    bool hovering() const { return model_.hovering(); }
    // Emits no `changed` here; QML hears of it only if the model reports the change through the
    // subscription.
    void setHovering(bool hovering) { model_.setHovering(hovering); }
    bool copied() const { return model_.copied(); }
    QString symbol() const;
    // Only semibold maps to true; any other weight the model returns reads as false.
    bool semibold() const { return model_.symbolWeight() == TavrinFontWeight::semibold; }
    QColor symbolColor() const;
    QColor background() const;
    QString tooltip() const;
    qreal side() const { return TavrinIconCopyButton::kSide; }
    qreal symbolPointSize() const { return TavrinIconCopyButton::kSymbolPointSize; }
    qreal cornerRadius() const { return TavrinIconCopyButton::kCornerRadius; }

    Q_INVOKABLE void click();

private:
    // The help as QML wrote it; the model receives a std::string conversion.
    QString help_;
    // Declared before subscription_, so it is built first and destroyed last, outliving the
    // subscription made on it.
    TavrinIconCopyButton model_{{}, {}};
    // Created from model_.onChange in the constructor's initializer list.
    concurrency::Subscription subscription_;
};

} // namespace orvane::ui
