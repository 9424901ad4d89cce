/*
 * Bridges the TavrinButton model to QML. Kind names map to and from the model's enum through one
 * table. Each setter that actually changes the model emits `changed` once. The colour getters
 * resolve the model's paints against the dark flag held by KitBehavior.
 */
#include "ui/qt/kit/TavrinButtonBehavior.h"

#include "ui/qt/kit/KitColors.h"

#include <array>
#include <utility>

namespace orvane::ui {

namespace {

// The only names setKind accepts and kind returns; a kind missing from this table reads back as an
// empty string.
constexpr std::array<std::pair<TavrinButtonKind, const char*>, 4> kTavrinButtonKindNames{{
    {TavrinButtonKind::primary, "primary"},
    {TavrinButtonKind::default_, "default"},
    {TavrinButtonKind::subtle, "subtle"},
    {TavrinButtonKind::destructive, "destructive"},
}};

} // namespace

// The model's action re-emits `triggered`, so QML hears a click only when the model itself runs
// that action.
TavrinButtonBehavior::TavrinButtonBehavior(QObject* parent)
    : KitBehavior(parent), model_({}, TavrinButtonKind::default_, false, [this] { Q_EMIT triggered(); }) {}

// Linear search over the four entries; the first entry whose enum matches the model's kind gives
// the name.
QString TavrinButtonBehavior::kind() const {
    for (const auto& [kind, name] : kTavrinButtonKindNames)
        if (kind == model_.kind())
            return QString::fromLatin1(name);
    return {};
}

// An unknown name, or the name of the kind already set, changes nothing and emits nothing.
void TavrinButtonBehavior::setKind(const QString& name) {
    for (const auto& [kind, kindName] : kTavrinButtonKindNames)
        if (name == QLatin1String(kindName) && kind != model_.kind()) {
            model_.setKind(kind);
            Q_EMIT changed();
        }
}

// An unchanged value returns early, so bindings are not re-evaluated for nothing.
void TavrinButtonBehavior::setDisabled(bool disabled) {
    if (disabled == model_.disabled())
        return;
    model_.setDisabled(disabled);
    Q_EMIT changed();
}

void TavrinButtonBehavior::setHovering(bool hovering) {
    if (hovering == model_.hovering())
        return;
    model_.setHovering(hovering);
    Q_EMIT changed();
}

QColor TavrinButtonBehavior::textColor() const {
    return qtColor(model_.text(), dark());
}

QColor TavrinButtonBehavior::fill() const {
    return qtColor(model_.fill(), dark());
}

QColor TavrinButtonBehavior::outline() const {
    return qtColor(model_.outline(), dark());
}

} // namespace orvane::ui
