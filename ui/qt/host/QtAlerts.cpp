#include "ui/qt/host/QtAlerts.h"

#include <QMessageBox>
#include <QPushButton>

#include <vector>

namespace orvane::ui {

namespace {

QMessageBox::Icon alertIcon(platform::AlertStyle style) {
    switch (style) {
    case platform::AlertStyle::informational:
        return QMessageBox::Information;
    case platform::AlertStyle::critical:
        return QMessageBox::Critical;
    case platform::AlertStyle::warning:
        break;
    }
    return QMessageBox::Warning;
}

} // namespace

int QtAlerts::runModal(const platform::AlertRequest& alert) {
    QMessageBox box;
    box.setIcon(alertIcon(alert.style));
    box.setText(QString::fromStdString(alert.messageText));
    box.setInformativeText(QString::fromStdString(alert.informativeText));
    box.setWindowModality(Qt::ApplicationModal);
    std::vector<std::string> titles = alert.buttons;
    if (titles.empty())
        titles.push_back("OK");
    std::vector<QPushButton*> buttons; // owned by the box
    for (std::size_t index = 0; index < titles.size(); ++index) {
        // The first button is the default one; the others keep their order behind it. None takes a role Qt would
        // give Escape to: Escape is no button's answer.
        const auto role = index == 0 ? QMessageBox::AcceptRole : QMessageBox::ActionRole;
        buttons.push_back(box.addButton(QString::fromStdString(titles[index]), role));
    }
    box.setDefaultButton(buttons.front());
    // A set escape button would turn Escape into that button's answer; without one, Escape closes the box unanswered.
    box.setEscapeButton(static_cast<QAbstractButton*>(nullptr));
    box.exec();
    const QAbstractButton* clicked = box.clickedButton();
    for (std::size_t index = 0; index < buttons.size(); ++index)
        if (buttons[index] == clicked)
            return platform::kAlertFirstButtonReturn + static_cast<int>(index);
    return platform::kAlertAborted;
}

} // namespace orvane::ui
