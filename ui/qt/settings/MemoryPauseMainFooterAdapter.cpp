/*
 * Bridges an owned MemoryPauseMainFooter to QML. The footer's optional presentation drives
 * everything that changes: its change signal becomes changed, shown tells whether it holds a
 * value, and the message and link title are derived from it. The title, accessibility identifier
 * and symbol are fixed constants. Activating the link hands control back to the footer, which
 * holds the history and account openers it was given.
 */
#include "ui/qt/settings/MemoryPauseMainFooterAdapter.h"

#include "ui/qt/settings/SettingsPickerData.h"

namespace orvane::ui {

MemoryPauseMainFooterAdapter::MemoryPauseMainFooterAdapter(const SessionSettingsRole& session,
                                                           std::function<void()> openHistory,
                                                           std::function<void()> openAccount, QObject* parent)
    : QObject(parent),
      footer_(std::make_unique<MemoryPauseMainFooter>(session, std::move(openHistory), std::move(openAccount))),
      subscription_(footer_->presentation().onDidChange([this](const auto&) { Q_EMIT changed(); })) {}

MemoryPauseMainFooterAdapter::~MemoryPauseMainFooterAdapter() = default;

bool MemoryPauseMainFooterAdapter::shown() const {
    return footer_->presentation()->has_value();
}

QString MemoryPauseMainFooterAdapter::title() const {
    return settingsText(MemoryPauseMainFooter::kTitle);
}

QString MemoryPauseMainFooterAdapter::message() const {
    const auto& presentation = footer_->presentation().get();
    // With no presentation the footer is hidden, and this returns an empty string instead of
    // reading an empty optional; linkTitle does the same.
    return presentation ? settingsText(MemoryPauseMainFooter::message(*presentation)) : QString();
}

QString MemoryPauseMainFooterAdapter::linkTitle() const {
    const auto& presentation = footer_->presentation().get();
    return presentation ? settingsText(MemoryPauseMainFooter::linkTitle(*presentation)) : QString();
}

QString MemoryPauseMainFooterAdapter::accessibilityIdentifier() const {
    return settingsText(MemoryPauseMainFooter::kAccessibilityIdentifier);
}

QString MemoryPauseMainFooterAdapter::symbol() const {
    return settingsText(MemoryPauseMainFooter::kSymbol);
}

void MemoryPauseMainFooterAdapter::activateLink() {
    footer_->activateLink();
}

} // namespace orvane::ui
