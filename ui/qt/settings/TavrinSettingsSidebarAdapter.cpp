/*
 * Wraps a sidebar model that the adapter builds and owns from the selection it is given. Its rows
 * become maps for QML, and clicks and hovers go back to that model by row index. The rows' change
 * notification is turned into the changed signal, so the QML re-reads the whole row list on each
 * selection or hover change.
 */
#include "ui/qt/settings/TavrinSettingsSidebarAdapter.h"

#include "orvane/settings/TavrinSettingsWindowFrame.h"

namespace orvane::ui {

namespace {

QString sidebarText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

// sidebar_ is declared before subscription_, so the sidebar exists when its rows are subscribed.
// The new value passed to the callback is ignored, because rows() reads it again.
TavrinSettingsSidebarAdapter::TavrinSettingsSidebarAdapter(TavrinSettingsSelection selection, QObject* parent)
    : QObject(parent), sidebar_(std::make_unique<TavrinSettingsSidebar>(std::move(selection))),
      subscription_(sidebar_->rows().onDidChange([this](const auto&) { Q_EMIT changed(); })) {}

TavrinSettingsSidebarAdapter::~TavrinSettingsSidebarAdapter() = default;

QVariantMap TavrinSettingsSidebarAdapter::texts() const {
    return {
        {"windowTitle", sidebarText(TavrinSettingsWindowFrame::kTitle)},
        {"appName", sidebarText(TavrinSettingsSidebar::kAppName)},
        {"appSubtitle", sidebarText(TavrinSettingsSidebar::kAppSubtitle)},
        {"groupLabel", sidebarText(TavrinSettingsSidebar::kGroupLabel)},
    };
}

QVariantList TavrinSettingsSidebarAdapter::rows() const {
    QVariantList list;
    for (const auto& row : sidebar_->rows().get())
        list.append(QVariantMap{
            {"identifier", QString::fromStdString(row.identifier)},
            {"title", sidebarText(row.title)},
            {"symbol", sidebarText(row.symbol)},
            {"selected", row.selected},
            {"semibold", row.semibold},
            {"foreground", sidebarText(row.foreground)},
            {"fill", row.fill ? sidebarText(*row.fill) : QString()},
        });
    return list;
}

// Negative indexes are dropped before the cast to std::size_t, which would otherwise wrap. The
// upper bound is left to the sidebar model.
void TavrinSettingsSidebarAdapter::click(int index) {
    if (index >= 0)
        sidebar_->click(static_cast<std::size_t>(index));
}

void TavrinSettingsSidebarAdapter::hover(int index, bool hovering) {
    if (index >= 0)
        sidebar_->setHovering(static_cast<std::size_t>(index), hovering);
}

} // namespace orvane::ui
