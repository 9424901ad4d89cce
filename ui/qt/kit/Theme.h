#pragma once

#include "platform/Application.h"

#include <QColor>
#include <QObject>
#include <QVariantMap>

namespace orvane::ui {

// The appearance every view draws under, the design kit's colour tokens resolved for it, and whether the desktop asks
// for less motion. Views bind to its
// properties, so an appearance change recolours every open window in place; nothing is rebuilt. One per view engine
// (the context property "theme").
class Theme final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dark READ dark NOTIFY appearanceChanged)
    Q_PROPERTY(QColor accent READ accent NOTIFY appearanceChanged)
    Q_PROPERTY(QColor windowBackground READ windowBackground NOTIFY appearanceChanged)
    Q_PROPERTY(QColor surface READ surface NOTIFY appearanceChanged)
    Q_PROPERTY(QColor textPrimary READ textPrimary NOTIFY appearanceChanged)
    Q_PROPERTY(QColor textSecondary READ textSecondary NOTIFY appearanceChanged)
    Q_PROPERTY(QColor border READ border NOTIFY appearanceChanged)
    // Every token of the design kit by its name ("accent", "controlBorder", …), resolved for the appearance.
    Q_PROPERTY(QVariantMap palette READ palette NOTIFY appearanceChanged)
    // The one font family of every view.
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
    // The desktop asks for less motion (its animations switched off); views read it as they open.
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY reduceMotionChanged)

public:
    platform::Appearance appearance() const { return appearance_; }
    void setAppearance(platform::Appearance appearance);

    bool reduceMotion() const { return reduceMotion_; }
    void setReduceMotion(bool reduce);

    bool dark() const { return appearance_ == platform::Appearance::darkAqua; }
    QColor accent() const { return token("accent"); }
    QColor windowBackground() const { return token("windowBackground"); }
    QColor surface() const { return token("surface"); }
    QColor textPrimary() const { return token("textPrimary"); }
    QColor textSecondary() const { return token("textSecondary"); }
    QColor border() const { return token("border"); }
    QString fontFamily() const { return QStringLiteral("DejaVu Sans"); }
    QVariantMap palette() const;

    // Any token by name, resolved now; an unknown name is transparent.
    QColor token(std::string_view name) const;

Q_SIGNALS:
    void appearanceChanged();
    void reduceMotionChanged();

private:
    platform::Appearance appearance_ = platform::Appearance::aqua;
    bool reduceMotion_ = false;
};

} // namespace orvane::ui
