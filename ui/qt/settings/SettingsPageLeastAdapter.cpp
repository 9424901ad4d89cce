/*
 * Reads the page's frame title and compact flag for QML on each call. Both properties are
 * CONSTANT, so QML reads them once.
 */
#include "ui/qt/settings/SettingsPageLeastAdapter.h"

#include "orvane/settings/TavrinSettingsView.h"

namespace orvane::ui {

SettingsPageLeastAdapter::SettingsPageLeastAdapter(std::shared_ptr<TavrinSettingsPageLeast> page, QObject* parent)
    : QObject(parent), page_(std::move(page)) {}

SettingsPageLeastAdapter::~SettingsPageLeastAdapter() = default;

QString SettingsPageLeastAdapter::title() const {
    return QString::fromStdString(page_->frame.title);
}

bool SettingsPageLeastAdapter::compact() const {
    return page_->frame.compact;
}

} // namespace orvane::ui
