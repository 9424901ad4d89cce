/*
 * Adapts TavrinIconCopyButton to QML and relays the model's own change notifications. States the
 * model changes by itself, such as the copied flag, therefore reach QML without any setter call. A
 * click finds the pasteboard and main executor through the `kitServices` context property of the
 * QML context this object belongs to.
 */
#include "ui/qt/kit/TavrinIconCopyButtonBehavior.h"

#include "ui/qt/kit/KitColors.h"
#include "ui/qt/kit/KitServices.h"

#include <QQmlContext>
#include <QQmlEngine>

namespace orvane::ui {

namespace {

// Builds the QString from the view's exact length, since a string_view need not end in a null
// character.
QString copyButtonText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

// Every change the model reports is re-emitted as `changed`; model_ is declared before
// subscription_, so it is fully built when onChange is called.
TavrinIconCopyButtonBehavior::TavrinIconCopyButtonBehavior(QObject* parent)
    : KitBehavior(parent), subscription_(model_.onChange([this] { Q_EMIT changed(); })) {}

TavrinIconCopyButtonBehavior::~TavrinIconCopyButtonBehavior() = default;

// Emits `changed` itself as well, so QML updates even if the model reports nothing for this write.
void TavrinIconCopyButtonBehavior::setText(const QString& text) {
    model_.setText(text.toStdString());
    Q_EMIT changed();
}

// The QString is kept too, so help() returns exactly what QML wrote instead of a round trip
// through std::string.
void TavrinIconCopyButtonBehavior::setHelp(const QString& help) {
    help_ = help;
    model_.setHelp(help.toStdString());
    Q_EMIT changed();
}

QString TavrinIconCopyButtonBehavior::symbol() const {
    return copyButtonText(model_.symbol());
}

QString TavrinIconCopyButtonBehavior::tooltip() const {
    return copyButtonText(model_.tooltip());
}

QColor TavrinIconCopyButtonBehavior::symbolColor() const {
    return qtColor(model_.symbolColor(), dark());
}

QColor TavrinIconCopyButtonBehavior::background() const {
    return qtColor(model_.background(), dark());
}

// Looked up on each click rather than cached, so it uses whatever services the context carries at
// that moment.
void TavrinIconCopyButtonBehavior::click() {
    const QQmlContext* context = qmlContext(this);
    auto* services =
        context ? qobject_cast<KitServices*>(context->contextProperty(QStringLiteral("kitServices")).value<QObject*>())
                : nullptr;
    // Without a QML context, a kitServices object, a pasteboard or a main executor, the click does
    // nothing at all.
    if (services && services->pasteboard && services->main)
        model_.click(*services->pasteboard, *services->main);
}

} // namespace orvane::ui
