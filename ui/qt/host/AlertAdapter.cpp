/*
 * Carries one alert presentation across to QML: its message texts and button titles pass through
 * as strings, and its icon style maps through a small table to a symbol name and a colour token.
 * Button presses, the default press and dismissal are forwarded to the presentation, which makes
 * every decision.
 */
#include "ui/qt/host/AlertAdapter.h"

#include "platform/AlertPresentation.h"

namespace orvane::ui {

namespace {

using Icon = platform::AlertPresentation::Icon;

struct IconLook {
    Icon icon;
    const char* name;
    const char* token;
};

// Each icon appears once; the mark has an empty token because it takes no colour.
constexpr IconLook kIconLooks[] = {
    {Icon::productMark, "mark", ""},
    {Icon::warningSymbol, "exclamationmark.triangle.fill", "accent"},
    {Icon::criticalSymbol, "exclamationmark.shield.fill", "danger"},
};

// An icon missing from the table falls back to the first entry, the mark.
const IconLook& lookOf(Icon icon) {
    for (const auto& look : kIconLooks)
        if (look.icon == icon)
            return look;
    return kIconLooks[0];
}

} // namespace

AlertAdapter::AlertAdapter(platform::AlertPresentation& alert, QObject* parent) : QObject(parent), alert_(alert) {}

QString AlertAdapter::messageText() const {
    return QString::fromStdString(alert_.messageText());
}

QString AlertAdapter::informativeText() const {
    return QString::fromStdString(alert_.informativeText());
}

QString AlertAdapter::icon() const {
    return QString::fromLatin1(lookOf(alert_.icon()).name);
}

QString AlertAdapter::iconToken() const {
    return QString::fromLatin1(lookOf(alert_.icon()).token);
}

QStringList AlertAdapter::buttons() const {
    QStringList titles;
    for (const auto& title : alert_.buttons())
        titles.append(QString::fromStdString(title));
    return titles;
}

int AlertAdapter::defaultButton() const {
    return static_cast<int>(alert_.defaultButton());
}

// Negative indices from QML are dropped; other values go to the presentation unchecked.
void AlertAdapter::press(int button) {
    if (button >= 0)
        alert_.press(static_cast<std::size_t>(button));
}

void AlertAdapter::pressDefault() {
    alert_.pressDefault();
}

void AlertAdapter::dismiss() {
    alert_.dismiss();
}

} // namespace orvane::ui
