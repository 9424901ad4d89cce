/*
 * Bridges a shared menu model to a popup view. The properties are rebuilt from the model on each
 * read. Every call that can alter the model runs through changing, which snapshots the rows and
 * the highlight, applies the change and emits only the signals whose values moved. Choices that
 * have an effect go on, with their row, to the choice handler.
 */
#include "ui/qt/host/MenuPopupAdapter.h"

#include <QVariantMap>

namespace orvane::ui {

MenuPopupAdapter::MenuPopupAdapter(std::shared_ptr<MenuPopupModel> model, QString name, ChoiceHandler onChoice,
                                   QObject* parent)
    : QObject(parent), model_(std::move(model)), name_(std::move(name)), onChoice_(std::move(onChoice)) {}

// Each row becomes a map keyed by the names the view reads; nothing is cached between reads.
QVariantList MenuPopupAdapter::rows() const {
    QVariantList rows;
    for (const auto& row : model_->rows())
        rows.push_back(QVariantMap{{QStringLiteral("title"), QString::fromStdString(row.title)},
                                   {QStringLiteral("shortcut"), QString::fromStdString(row.shortcut)},
                                   {QStringLiteral("separator"), row.isSeparator},
                                   {QStringLiteral("enabled"), row.isEnabled},
                                   {QStringLiteral("submenu"), row.hasSubmenu}});
    return rows;
}

int MenuPopupAdapter::highlighted() const {
    const auto row = model_->highlighted();
    return row ? static_cast<int>(*row) : -1;
}

// Compares whole copies of the rows; signals are emitted only after change returns, so the view
// re-reads a model that has finished changing.
void MenuPopupAdapter::changing(const std::function<void()>& change) {
    const auto rowsBefore = model_->rows();
    const auto highlightedBefore = model_->highlighted();
    change();
    if (model_->rows() != rowsBefore)
        Q_EMIT rowsChanged();
    if (model_->highlighted() != highlightedBefore)
        Q_EMIT highlightedChanged();
}

void MenuPopupAdapter::hover(int row) {
    // A negative row clears the highlight; any other value is handed to the model as it is.
    changing([&] { model_->highlight(row < 0 ? std::nullopt : std::optional<std::size_t>(row)); });
}

// A negative row is ignored. The choice is made inside changing, so the view's signals fire before
// onChoice runs.
void MenuPopupAdapter::choose(int row) {
    if (row < 0)
        return;
    MenuPopupModel::Choice choice = MenuPopupModel::Choice::nothing;
    changing([&] { choice = model_->choose(static_cast<std::size_t>(row)); });
    handle(static_cast<std::size_t>(row), choice);
}

void MenuPopupAdapter::validate() {
    changing([&] { model_->validate(); });
}

void MenuPopupAdapter::highlightNext() {
    changing([&] { model_->highlightNext(); });
}

void MenuPopupAdapter::highlightPrevious() {
    changing([&] { model_->highlightPrevious(); });
}

void MenuPopupAdapter::highlightFirst() {
    changing([&] { model_->highlightFirst(); });
}

void MenuPopupAdapter::highlightLast() {
    changing([&] { model_->highlightLast(); });
}

// With no highlighted row this does nothing.
void MenuPopupAdapter::chooseHighlighted() {
    const auto row = model_->highlighted();
    if (row)
        choose(static_cast<int>(*row));
}

void MenuPopupAdapter::handle(std::size_t row, MenuPopupModel::Choice choice) {
    if (choice != MenuPopupModel::Choice::nothing && onChoice_)
        onChoice_(row, choice);
}

} // namespace orvane::ui
