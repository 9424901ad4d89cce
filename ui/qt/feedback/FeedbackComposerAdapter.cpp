/*
 * Exposes a composer view's presentation to QML. The adapter copies the presentation at
 * construction and again on each change the view reports, then emits changed() so every notifying
 * property re-reads that copy. The getters read only the cached copy; card fields come back empty
 * or zero when there is no card. Actions go straight to the view, and the footer buttons pass the
 * button identifiers held in the cached copy.
 */
#include "ui/qt/feedback/FeedbackComposerAdapter.h"

#include "orvane/feedback/composer/FeedbackComposerView.h"

namespace orvane::ui {

namespace {

// Builds from a pointer and length, so the view needs no terminating null.
QString composerText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// An absent string becomes an empty QString, which the header reads as "none".
QString composerOptionalText(const std::optional<std::string>& text) {
    return text ? composerText(*text) : QString();
}

} // namespace

// Members are declared view_, then presentation_, then subscription_. Both later initializers read
// view_, so that order must be kept.
FeedbackComposerAdapter::FeedbackComposerAdapter(std::shared_ptr<FeedbackComposerView> view, QObject* parent)
    : QObject(parent), view_(std::move(view)), presentation_(view_->presentation()),
      subscription_(view_->onChange([this] { refresh(); })) {}

FeedbackComposerAdapter::~FeedbackComposerAdapter() = default;

// The whole presentation is copied before the signal, so QML reads a consistent state.
void FeedbackComposerAdapter::refresh() {
    presentation_ = view_->presentation();
    Q_EMIT changed();
}

// Fixed strings of the view model, which is why the property is CONSTANT.
QVariantMap FeedbackComposerAdapter::texts() const {
    using Texts = FeedbackComposerViewModel;
    return {
        {"windowTitle", composerText(Texts::kWindowTitle)},
        {"header", composerText(Texts::kHeader)},
        {"placeholder", composerText(Texts::kPlaceholder)},
        {"dataDetailsLink", composerText(Texts::kDataDetailsLink)},
        {"dataDetails", composerText(Texts::kDataDetails)},
        {"audioSwitchLabel", composerText(Texts::kAudioSwitchLabel)},
        {"audioSwitchAccessibility", composerText(Texts::kAudioSwitchAccessibility)},
    };
}

QString FeedbackComposerAdapter::text() const {
    return composerText(presentation_.editor.text);
}

QString FeedbackComposerAdapter::transcript() const {
    // Empty without a card or when the card has no transcript.
    return presentation_.card ? composerOptionalText(presentation_.card->transcript) : QString();
}

int FeedbackComposerAdapter::transcriptLineLimit() const {
    // Both no card and an absent limit give 0.
    return presentation_.card ? presentation_.card->transcriptLineLimit.value_or(0) : 0;
}

QString FeedbackComposerAdapter::expandToggleTitle() const {
    return presentation_.card ? composerOptionalText(presentation_.card->expandToggleTitle) : QString();
}

QString FeedbackComposerAdapter::audioUnavailableNote() const {
    return presentation_.card ? composerOptionalText(presentation_.card->audioUnavailableNote) : QString();
}

QString FeedbackComposerAdapter::playSymbol() const {
    // Without a card, the play symbol and help are empty.
    return presentation_.card ? composerText(presentation_.card->playSymbol) : QString();
}

QString FeedbackComposerAdapter::playHelp() const {
    return presentation_.card ? composerText(presentation_.card->playHelp) : QString();
}

QString FeedbackComposerAdapter::hint() const {
    return composerText(presentation_.editor.hint);
}

QString FeedbackComposerAdapter::hintToken() const {
    return token(presentation_.editor.hintTone);
}

// Every other tone uses the general mapping.
QString FeedbackComposerAdapter::borderToken() const {
    // The recording outline is the accent's border colour.
    return presentation_.editor.borderTone == FeedbackTone::accent ? QStringLiteral("accentBorder")
                                                                   : token(presentation_.editor.borderTone);
}

QString FeedbackComposerAdapter::status() const {
    return composerOptionalText(presentation_.footer.status);
}

QString FeedbackComposerAdapter::statusToken() const {
    return token(presentation_.footer.statusTone);
}

QString FeedbackComposerAdapter::subtleTitle() const {
    return composerText(presentation_.footer.subtle.title);
}

QString FeedbackComposerAdapter::primaryTitle() const {
    return presentation_.footer.primary ? composerText(presentation_.footer.primary->title) : QString();
}

// Maps each tone to a palette token name.
QString FeedbackComposerAdapter::token(FeedbackTone tone) {
    switch (tone) {
    case FeedbackTone::primary:
        return QStringLiteral("textPrimary");
    case FeedbackTone::secondary:
        return QStringLiteral("textSecondary");
    case FeedbackTone::tertiary:
        return QStringLiteral("textTertiary");
    case FeedbackTone::disabled:
        return QStringLiteral("textDisabled");
    case FeedbackTone::danger:
        return QStringLiteral("danger");
    case FeedbackTone::success:
        return QStringLiteral("success");
    case FeedbackTone::accent:
        return QStringLiteral("accent");
    case FeedbackTone::hairline:
        return QStringLiteral("hairline");
    }
    // Reached only for a value outside the listed tones; it falls back to the primary text token.
    return QStringLiteral("textPrimary");
}

void FeedbackComposerAdapter::editText(const QString& text) {
    // Text equal to the cached copy is not forwarded, so writing the text property back into the
    // editor does not send the same edit to the view again.
    const std::string edited = text.toStdString();
    if (edited != presentation_.editor.text)
        view_->editText(edited);
}

void FeedbackComposerAdapter::toggleTranscript() {
    view_->toggleTranscript();
}

void FeedbackComposerAdapter::togglePlayback() {
    view_->togglePlayback();
}

void FeedbackComposerAdapter::setIncludeOriginalAudio(bool include) {
    view_->setIncludeOriginalAudio(include);
}

void FeedbackComposerAdapter::toggleDataDetails() {
    view_->toggleDataDetails();
}

void FeedbackComposerAdapter::dismissDataDetails() {
    view_->dismissDataDetails();
}

void FeedbackComposerAdapter::pressSubtle() {
    // Presses the button stored in the last cached presentation.
    view_->press(presentation_.footer.subtle.button);
}

void FeedbackComposerAdapter::pressPrimary() {
    // Without a primary button, nothing is pressed.
    if (presentation_.footer.primary)
        view_->press(presentation_.footer.primary->button);
}

void FeedbackComposerAdapter::disappeared() {
    view_->disappeared();
}

} // namespace orvane::ui
