#include "ui/qt/host/QtSavePanels.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

namespace orvane::ui {

std::optional<std::filesystem::path> QtSavePanels::runModal(const platform::SavePanelRequest& request) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString proposed = QDir(folder).filePath(QString::fromStdString(request.proposedName));
    const QString filter = request.plainTextOnly ? QStringLiteral("Текст (*.txt)") : QString();
    const QString chosen = QFileDialog::getSaveFileName(nullptr, QString(), proposed, filter);
    if (chosen.isEmpty())
        return std::nullopt;
    return std::filesystem::path(chosen.toStdString());
}

} // namespace orvane::ui
