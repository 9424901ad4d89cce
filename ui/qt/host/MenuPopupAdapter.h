#pragma once

#include "ui/MenuPopupModel.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>

namespace orvane::ui {

// A menu's model for its popup view: the menu's name (what assistive technology announces), the rows (title, shortcut,
// separator, enabled, submenu) and the highlighted row (-1 for none), re-read after every call that may change them;
// the pointer's hover and clicks go to the model, and what a choice asks of the popup (close the menu, open a submenu)
// to `onChoice`. Main thread.
class MenuPopupAdapter final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(int highlighted READ highlighted NOTIFY highlightedChanged)

public:
    using ChoiceHandler = std::function<void(std::size_t row, MenuPopupModel::Choice choice)>;

    MenuPopupAdapter(std::shared_ptr<MenuPopupModel> model, QString name, ChoiceHandler onChoice,
                     QObject* parent = nullptr);

    const QString& name() const { return name_; }
    QVariantList rows() const;
    int highlighted() const;

    Q_INVOKABLE void hover(int row);
    Q_INVOKABLE void choose(int row);

    // The keyboard, as the popup window hands it on.
    void validate();
    void highlightNext();
    void highlightPrevious();
    void highlightFirst();
    void highlightLast();
    void chooseHighlighted();

    MenuPopupModel& model() { return *model_; }

Q_SIGNALS:
    void rowsChanged();
    void highlightedChanged();

private:
    // Runs `change` on the model and says what it changed.
    void changing(const std::function<void()>& change);
    void handle(std::size_t row, MenuPopupModel::Choice choice);

    std::shared_ptr<MenuPopupModel> model_;
    QString name_;
    ChoiceHandler onChoice_;
};

} // namespace orvane::ui
