/*
 * Maps the keycap control's size between its QML name and the model's enum, stores the label
 * width, and resolves the cap's colours under the current appearance; every setter emits the
 * shared `changed` signal.
 */
#include "ui/qt/kit/KbdBehavior.h"

#include "ui/qt/kit/KitColors.h"

namespace orvane::ui {

QString KbdBehavior::size() const {
    switch (kbd_.size) {
    case KbdSize::sm:
        return QStringLiteral("sm");
    case KbdSize::md:
        return QStringLiteral("md");
    case KbdSize::lg:
        return QStringLiteral("lg");
    }
    // Reached only for a value outside the three enumerators; it falls back to the middle size.
    return QStringLiteral("md");
}

void KbdBehavior::setSize(const QString& size) {
    // Any name other than "sm" or "lg", including an empty one, selects `md`; `changed` is emitted
    // even when nothing changed.
    kbd_.size = size == QLatin1String("sm") ? KbdSize::sm : size == QLatin1String("lg") ? KbdSize::lg : KbdSize::md;
    Q_EMIT changed();
}

void KbdBehavior::setLabelWidth(qreal width) {
    labelWidth_ = width;
    Q_EMIT changed();
}

QColor KbdBehavior::textColor() const {
    return qtColor(Kbd::kText, dark());
}

QColor KbdBehavior::fill() const {
    return qtColor(Kbd::kFill, dark());
}

QColor KbdBehavior::outline() const {
    return qtColor(Kbd::kOutline, dark());
}

QColor KbdBehavior::bottomEdge() const {
    return qtColor(Kbd::kBottomEdge, dark());
}

} // namespace orvane::ui
