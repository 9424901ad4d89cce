/*
 * Bridges a shared MicrophonePickerModel, and a popover built on it, to QML. The popover reports
 * every model or hover change through one callback, which becomes changed, and its pick callback
 * becomes picked. The pill title and notice come from the model and the rows from the popover.
 * Each row map carries its colours already resolved, so QML only paints them.
 */
#include "ui/qt/settings/MicrophonePickerAdapter.h"

#include "orvane/settings/MicrophonePickerModel.h"
#include "orvane/settings/MicrophonePickerPopover.h"

#include <QVariantMap>

namespace orvane::ui {

namespace {

QString pickerText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A value outside the four listed kinds falls through the switch and is named separator.
const char* pickerKindName(MicrophonePickerPopover::ItemKind kind) {
    switch (kind) {
    case MicrophonePickerPopover::ItemKind::automaticRow:
        return "automatic";
    case MicrophonePickerPopover::ItemKind::separator:
        return "separator";
    case MicrophonePickerPopover::ItemKind::deviceRow:
        return "device";
    case MicrophonePickerPopover::ItemKind::emptyLine:
        return "empty";
    }
    return "separator";
}

} // namespace

MicrophonePickerAdapter::MicrophonePickerAdapter(std::shared_ptr<MicrophonePickerModel> model, QObject* parent)
    : QObject(parent), model_(std::move(model)),
      popover_(std::make_unique<MicrophonePickerPopover>(*model_, [this] { Q_EMIT picked(); })),
      subscription_(popover_->onChange([this] { Q_EMIT changed(); })) {}

MicrophonePickerAdapter::~MicrophonePickerAdapter() = default;

QString MicrophonePickerAdapter::pillTitle() const {
    return QString::fromStdString(model_->pillTitle());
}

QString MicrophonePickerAdapter::notice() const {
    // The model's notice is dereferenced to an optional string; when it holds none, QML gets an
    // empty string.
    const auto& notice = *model_->notice();
    return notice ? QString::fromStdString(*notice) : QString();
}

QVariantList MicrophonePickerAdapter::items() const {
    QVariantList items;
    for (const auto& item : popover_->items()) {
        // The colour set is chosen from the row's hover flag alone.
        const auto colors = MicrophoneDeviceRow::colors(item.row.hovering);
        const bool empty = item.kind == MicrophonePickerPopover::ItemKind::emptyLine;
        items.append(QVariantMap{
            {"kind", QString::fromLatin1(pickerKindName(item.kind))},
            {"label", empty ? pickerText(MicrophonePickerPopover::kEmptyText) : QString::fromStdString(item.row.label)},
            {"active", item.row.active},
            {"subtitle", QString::fromStdString(item.row.subtitle.value_or(""))},
            {"detail", QString::fromStdString(item.row.detail.value_or(""))},
            {"hovering", item.row.hovering},
            {"checkmarkColor", pickerText(colors.checkmark.color)},
            {"labelColor", pickerText(colors.label.color)},
            {"subtitleColor", pickerText(colors.subtitle.color)},
            {"subtitleOpacity", colors.subtitle.opacity},
            {"detailColor", pickerText(colors.detail.color)},
            {"detailOpacity", colors.detail.opacity},
            {"fillColor", colors.fill ? pickerText(*colors.fill) : QString()},
        });
    }
    return items;
}

void MicrophonePickerAdapter::appeared() {
    popover_->appear();
}

void MicrophonePickerAdapter::clickItem(int index) {
    if (index >= 0)
        popover_->click(static_cast<std::size_t>(index));
}

void MicrophonePickerAdapter::hoverItem(int index, bool hovering) {
    if (index >= 0)
        popover_->setHovering(static_cast<std::size_t>(index), hovering);
}

} // namespace orvane::ui
