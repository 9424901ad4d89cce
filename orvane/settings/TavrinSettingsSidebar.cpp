/*
 * Turns the fixed list of five settings pages into the sidebar's published rows. Each row takes
 * its selected look from the shared selection and its hover look from one flag per row. The
 * constructor builds the rows once, then subscribes so that every selection change rebuilds them,
 * and setHovering rebuilds as well. A click never edits rows: it writes to the selection, and the
 * rows change only if the view accepts and the published destination actually changes.
 */
#include "orvane/settings/TavrinSettingsSidebar.h"

namespace orvane {

const std::array<TavrinSettingsSidebarPage, 5>& tavrinSettingsSidebarPages() {
    // The array order is the row order and the index that click and setHovering take.
    static constexpr std::array<TavrinSettingsSidebarPage, 5> kPages = {{
        {TavrinSettingsDestination::general, "general", "Основное", "slider.horizontal.3"},
        {TavrinSettingsDestination::text, "text", "Текст", "textformat"},
        {TavrinSettingsDestination::appearance, "appearance", "Внешний вид", "circle.lefthalf.filled"},
        {TavrinSettingsDestination::history, "history", "История", "clock.arrow.circlepath"},
        {TavrinSettingsDestination::account, "account", "Аккаунт", "person.crop.circle"},
    }};
    return kPages;
}

TavrinSettingsSidebar::TavrinSettingsSidebar(TavrinSettingsSelection selection)
    : selection_(std::move(selection)), hovering_(tavrinSettingsSidebarPages().size(), false) {
    rebuild();
    // Subscribed after the first rebuild, so rows_ already holds rows when the first change
    // arrives.
    selectionChanges_ = selection_.current.onDidChange([this](const TavrinSettingsDestination&) { rebuild(); });
}

void TavrinSettingsSidebar::rebuild() {
    std::vector<Row> rows;
    const auto& pages = tavrinSettingsSidebarPages();
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const auto& page = pages[i];
        const bool selected = page.destination == selection_.current.get();
        Row row{.destination = page.destination,
                .identifier = std::string(kIdentifierPrefix) + std::string(page.rawValue),
                .title = page.title,
                .symbol = page.symbol,
                .selected = selected,
                .hovering = hovering_[i],
                .semibold = selected,
                .foreground = selected ? "sidebarSelectedText" : "sidebarText",
                .fill = std::nullopt};
        // The selected fill wins over the hover.
        if (row.selected)
            row.fill = "sidebarSelectedBackground";
        else if (row.hovering)
            row.fill = "hoverFill";
        rows.push_back(std::move(row));
    }
    // Identical rows are not republished, so observers only hear of a real change.
    if (rows != rows_.get())
        rows_.set(std::move(rows));
}

void TavrinSettingsSidebar::click(std::size_t index) const {
    const auto& pages = tavrinSettingsSidebarPages();
    // Out-of-range indices are ignored.
    if (index >= pages.size())
        return;
    // An empty write makes the click do nothing; clicking the row already selected still calls
    // write.
    if (auto write = selection_.write)
        write(pages[index].destination);
}

void TavrinSettingsSidebar::setHovering(std::size_t index, bool hovering) {
    // An unchanged flag or an out-of-range index causes no rebuild.
    if (index >= hovering_.size() || hovering_[index] == hovering)
        return;
    hovering_[index] = hovering;
    rebuild();
}

} // namespace orvane
