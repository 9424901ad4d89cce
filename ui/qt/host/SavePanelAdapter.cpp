/*
 * Exposes one platform save panel to QML. Each property turns the presentation's paths and strings
 * into Qt types when read. The two invokable calls hand the user's chosen file or cancellation
 * back to the presentation.
 */
#include "ui/qt/host/SavePanelAdapter.h"

#include "platform/SavePanelPresentation.h"

namespace orvane::ui {

namespace {

QUrl fileUrl(const std::filesystem::path& path) {
    // Paths pass through their native string form before becoming a file URL.
    return QUrl::fromLocalFile(QString::fromStdString(path.string()));
}

} // namespace

SavePanelAdapter::SavePanelAdapter(platform::SavePanelPresentation& panel, QObject* parent)
    : QObject(parent), panel_(panel) {}

QUrl SavePanelAdapter::folder() const {
    return fileUrl(panel_.folder());
}

QUrl SavePanelAdapter::proposedFile() const {
    return fileUrl(panel_.proposedFile());
}

QString SavePanelAdapter::proposedName() const {
    return QString::fromStdString(panel_.proposedName());
}

QStringList SavePanelAdapter::nameFilters() const {
    QStringList filters;
    for (const auto& filter : panel_.nameFilters())
        filters.append(QString::fromStdString(filter));
    return filters;
}

QString SavePanelAdapter::saveTitle() const {
    // The button's title is a constant of the presentation class, read as UTF-8, and is the same
    // for every panel.
    return QString::fromUtf8(platform::SavePanelPresentation::kSaveButton);
}

void SavePanelAdapter::choose(const QUrl& file) {
    // The drawn panel answers a local URL; some answer a bare path.
    const QString path = file.isLocalFile() ? file.toLocalFile() : file.path();
    panel_.choose(std::filesystem::path(path.toStdString()));
}

void SavePanelAdapter::cancel() {
    panel_.cancel();
}

} // namespace orvane::ui
