/*
 * Keeps the line spacing of a Quick text document's blocks at a set extra distance. Setting the
 * document moves the contentsChanged connection to the new one. Every content change, document
 * change or extra change reapplies the format to the whole document.
 */
#include "ui/qt/kit/TextLineSpacing.h"

#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

namespace orvane::ui {

void TextLineSpacing::setDocument(QQuickTextDocument* document) {
    if (document_ == document)
        return;
    // The old document's connection is dropped first, so an earlier document no longer triggers
    // apply.
    QObject::disconnect(contentsChanged_);
    document_ = document;
    if (document_ && document_->textDocument())
        contentsChanged_ =
            QObject::connect(document_->textDocument(), &QTextDocument::contentsChanged, this, [this] { apply(); });
    // Runs even when the document is null or has no text document; apply then returns without
    // doing anything.
    apply();
    Q_EMIT changed();
}

void TextLineSpacing::setExtra(qreal extra) {
    if (extra_ == extra)
        return;
    extra_ = extra;
    apply();
    Q_EMIT changed();
}

void TextLineSpacing::apply() {
    QTextDocument* text = document_ ? document_->textDocument() : nullptr;
    // Setting the format changes the contents again: that change is this one's own.
    if (!text || applying_)
        return;
    applying_ = true;
    QTextCursor cursor(text);
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    // LineDistanceHeight sets extra_ as the distance between lines, so an extra of 0 adds nothing.
    format.setLineHeight(extra_, QTextBlockFormat::LineDistanceHeight);
    // Merging keeps each block's other formatting and overrides only the line height.
    cursor.mergeBlockFormat(format);
    applying_ = false;
}

} // namespace orvane::ui
