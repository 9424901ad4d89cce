#pragma once

#include "concurrency/Subscription.h"
#include "orvane/feedback/FeedbackComposerViewModel.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>

namespace orvane {
class FeedbackComposerView;
}

namespace orvane::ui {

// The feedback window's model for its view: the presentation of the composer view, region by region (the dictation
// card, the comment editor with its hint, the data-details popover, the footer's status line and buttons), re-read
// whenever the view reports a change; colours are named by their palette tokens. The controls go back to the view
// unchanged. Main thread.
class FeedbackComposerAdapter final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool showsCard READ showsCard NOTIFY changed)
    Q_PROPERTY(bool showsTranscript READ showsTranscript NOTIFY changed)
    Q_PROPERTY(QString transcript READ transcript NOTIFY changed)
    Q_PROPERTY(int transcriptLineLimit READ transcriptLineLimit NOTIFY changed)
    Q_PROPERTY(bool transcriptScrolls READ transcriptScrolls NOTIFY changed)
    Q_PROPERTY(QString expandToggleTitle READ expandToggleTitle NOTIFY changed)
    Q_PROPERTY(QString audioUnavailableNote READ audioUnavailableNote NOTIFY changed)
    Q_PROPERTY(bool showsAudioControls READ showsAudioControls NOTIFY changed)
    Q_PROPERTY(QString playSymbol READ playSymbol NOTIFY changed)
    Q_PROPERTY(QString playHelp READ playHelp NOTIFY changed)
    Q_PROPERTY(bool audioControlsEnabled READ audioControlsEnabled NOTIFY changed)
    Q_PROPERTY(bool includeOriginalAudio READ includeOriginalAudio NOTIFY changed)
    Q_PROPERTY(bool showsPlaceholder READ showsPlaceholder NOTIFY changed)
    Q_PROPERTY(bool recording READ recording NOTIFY changed)
    Q_PROPERTY(QString hint READ hint NOTIFY changed)
    Q_PROPERTY(QString hintToken READ hintToken NOTIFY changed)
    Q_PROPERTY(QString borderToken READ borderToken NOTIFY changed)
    Q_PROPERTY(bool showsDataDetails READ showsDataDetails NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString statusToken READ statusToken NOTIFY changed)
    Q_PROPERTY(QString subtleTitle READ subtleTitle NOTIFY changed)
    Q_PROPERTY(bool showsPrimary READ showsPrimary NOTIFY changed)
    Q_PROPERTY(QString primaryTitle READ primaryTitle NOTIFY changed)
    Q_PROPERTY(bool primaryEnabled READ primaryEnabled NOTIFY changed)

public:
    explicit FeedbackComposerAdapter(std::shared_ptr<FeedbackComposerView> view, QObject* parent = nullptr);
    ~FeedbackComposerAdapter() override;

    QVariantMap texts() const;
    QString text() const;
    bool showsCard() const { return presentation_.card.has_value(); }
    bool showsTranscript() const { return presentation_.card && presentation_.card->transcript; }
    QString transcript() const;
    // 0: no limit.
    int transcriptLineLimit() const;
    bool transcriptScrolls() const { return presentation_.card && presentation_.card->transcriptScrolls; }
    // Empty: no toggle.
    QString expandToggleTitle() const;
    // Empty: the audio can be played.
    QString audioUnavailableNote() const;
    bool showsAudioControls() const { return presentation_.card && presentation_.card->showsAudioControls; }
    QString playSymbol() const;
    QString playHelp() const;
    bool audioControlsEnabled() const { return presentation_.card && presentation_.card->audioControlsEnabled; }
    bool includeOriginalAudio() const { return presentation_.card && presentation_.card->includeOriginalAudio; }
    bool showsPlaceholder() const { return presentation_.editor.showsPlaceholder; }
    bool recording() const { return presentation_.editor.showsPulsingDot; }
    QString hint() const;
    QString hintToken() const;
    QString borderToken() const;
    bool showsDataDetails() const { return presentation_.showsDataDetails; }
    // Empty: no status line.
    QString status() const;
    QString statusToken() const;
    QString subtleTitle() const;
    bool showsPrimary() const { return presentation_.footer.primary.has_value(); }
    QString primaryTitle() const;
    bool primaryEnabled() const { return presentation_.footer.primary && presentation_.footer.primary->enabled; }

    // The comment as the editor holds it after an edit.
    Q_INVOKABLE void editText(const QString& text);
    Q_INVOKABLE void toggleTranscript();
    Q_INVOKABLE void togglePlayback();
    Q_INVOKABLE void setIncludeOriginalAudio(bool include);
    Q_INVOKABLE void toggleDataDetails();
    Q_INVOKABLE void dismissDataDetails();
    Q_INVOKABLE void pressSubtle();
    Q_INVOKABLE void pressPrimary();
    // The view left its window.
    Q_INVOKABLE void disappeared();

    // The palette token of a tone, as the view draws it.
    static QString token(FeedbackTone tone);

Q_SIGNALS:
    void changed();

private:
    void refresh();

    std::shared_ptr<FeedbackComposerView> view_;
    FeedbackComposerPresentation presentation_;
    concurrency::Subscription subscription_;
};

} // namespace orvane::ui
