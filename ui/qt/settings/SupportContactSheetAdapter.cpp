/*
 * Gives the support sheet's QML its fixed texts, the support address and the client identifier,
 * and passes Done back to the shared sheet model. No change is subscribed to, so every value is
 * read once and treated as constant by the QML.
 */
#include "ui/qt/settings/SupportContactSheetAdapter.h"

#include "orvane/settings/SupportContactSheet.h"

namespace orvane::ui {

namespace {

// Built from the pointer and an explicit size, since a string_view need not end in a null
// character.
QString supportText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

SupportContactSheetAdapter::SupportContactSheetAdapter(std::shared_ptr<SupportContactSheet> model, QObject* parent)
    : QObject(parent), model_(std::move(model)) {}

SupportContactSheetAdapter::~SupportContactSheetAdapter() = default;

QVariantMap SupportContactSheetAdapter::texts() const {
    return {
        {"title", supportText(SupportContactSheet::kTitle)},
        {"lead", supportText(SupportContactSheet::kLead)},
        {"copyAddressHelp", supportText(SupportContactSheet::kCopyAddressHelp)},
        {"identifierLabel", supportText(SupportContactSheet::kIdentifierLabel)},
        {"copyIdentifierHelp", supportText(SupportContactSheet::kCopyIdentifierHelp)},
        {"identifierHint", supportText(SupportContactSheet::kIdentifierHint)},
        {"done", supportText(SupportContactSheet::kDoneTitle)},
    };
}

QString SupportContactSheetAdapter::supportAddress() const {
    return QString::fromStdString(model_->supportAddress());
}

QString SupportContactSheetAdapter::supportIdentifier() const {
    // An absent identifier becomes an empty string; showsIdentifier, read separately, decides
    // whether it is drawn.
    return QString::fromStdString(model_->supportIdentifier().value_or(""));
}

bool SupportContactSheetAdapter::showsIdentifier() const {
    return model_->showsIdentifier();
}

void SupportContactSheetAdapter::done() {
    model_->done();
}

} // namespace orvane::ui
