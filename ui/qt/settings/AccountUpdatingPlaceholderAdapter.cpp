/*
 * Presents a shared, read-only AccountUpdatingPlaceholder to QML. Each getter reads the
 * placeholder again and converts its string views to QStrings as UTF-8. The shared pointer keeps
 * the placeholder alive and must not be null.
 */
#include "ui/qt/settings/AccountUpdatingPlaceholderAdapter.h"

#include "orvane/shell/windows/AccountUpdatingPlaceholder.h"

namespace orvane::ui {

namespace {

// Uses the data pointer and the size rather than a terminating zero, so a view into a longer
// buffer converts only its own characters.
QString fromView(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

AccountUpdatingPlaceholderAdapter::AccountUpdatingPlaceholderAdapter(
    std::shared_ptr<const AccountUpdatingPlaceholder> placeholder, QObject* parent)
    : QObject(parent), placeholder_(std::move(placeholder)) {}

AccountUpdatingPlaceholderAdapter::~AccountUpdatingPlaceholderAdapter() = default;

QString AccountUpdatingPlaceholderAdapter::label() const {
    return fromView(placeholder_->label);
}

bool AccountUpdatingPlaceholderAdapter::showsProgressIndicator() const {
    return placeholder_->showsProgressIndicator;
}

QString AccountUpdatingPlaceholderAdapter::backgroundToken() const {
    return fromView(placeholder_->backgroundToken);
}

} // namespace orvane::ui
