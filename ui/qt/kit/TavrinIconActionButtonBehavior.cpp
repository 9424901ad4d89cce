/*
 * Adapts TavrinIconActionButton to QML. Tone and title presence live in the model's options, which
 * each setter copies, edits and writes back whole. The measured symbol and title widths are kept
 * here and handed to the model only when the width is read. Colours resolve against KitBehavior's
 * dark flag.
 */
#include "ui/qt/kit/TavrinIconActionButtonBehavior.h"

#include "ui/qt/kit/KitColors.h"

namespace orvane::ui {

// Starts with no system name and no help; the model's action re-emits `triggered`.
TavrinIconActionButtonBehavior::TavrinIconActionButtonBehavior(QObject* parent)
    : KitBehavior(parent), model_({.systemName = {}, .help = {}, .action = [this] { Q_EMIT triggered(); }}) {}

QString TavrinIconActionButtonBehavior::tone() const {
    return model_.options().tone == TavrinIconActionTone::destructive ? QStringLiteral("destructive")
                                                                      : QStringLiteral("standard");
}

// Any string other than "destructive" selects standard, and `changed` is emitted even when the
// tone did not change.
void TavrinIconActionButtonBehavior::setTone(const QString& tone) {
    auto options = model_.options();
    options.tone =
        tone == QLatin1String("destructive") ? TavrinIconActionTone::destructive : TavrinIconActionTone::standard;
    model_.setOptions(std::move(options));
    Q_EMIT changed();
}

void TavrinIconActionButtonBehavior::setTitled(bool titled) {
    auto options = model_.options();
    // Only presence matters to the model here, so an empty string stands for a shown title and
    // nullopt for none.
    options.title = titled ? std::optional<std::string>("") : std::nullopt;
    model_.setOptions(std::move(options));
    Q_EMIT changed();
}

void TavrinIconActionButtonBehavior::setHovering(bool hovering) {
    if (hovering == model_.hovering())
        return;
    model_.setHovering(hovering);
    Q_EMIT changed();
}

// Stored here, not in the model; width() passes both widths to the model's size on each read.
void TavrinIconActionButtonBehavior::setSymbolWidth(qreal width) {
    symbolWidth_ = width;
    Q_EMIT changed();
}

void TavrinIconActionButtonBehavior::setTitleWidth(qreal width) {
    titleWidth_ = width;
    Q_EMIT changed();
}

QColor TavrinIconActionButtonBehavior::foreground() const {
    return qtColor(model_.foregroundColor(), dark());
}

QColor TavrinIconActionButtonBehavior::background() const {
    return qtColor(model_.background(), dark());
}

} // namespace orvane::ui
