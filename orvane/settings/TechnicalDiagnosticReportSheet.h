#pragma once

#include "concurrency/Published.h"
#include "concurrency/Signal.h"
#include "concurrency/Subscription.h"
#include "orvane/diagnostics/report/PreparedDictationTechnicalReport.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {
namespace concurrency {
class Executor;
class ServiceScope;
} // namespace concurrency
namespace platform {
class Pasteboard;
}
class DiagnosticAttachmentHistory;
class DiagnosticHistoryAttachmentUploader;
class TechnicalDiagnosticUploader;

// The name the report sheet is drawn under; its view model is a std::shared_ptr<TechnicalDiagnosticReportSheet>.
inline constexpr std::string_view kTechnicalReportSheetViewName = "settings.technicalReportSheet";

// The sheet that sends an already prepared, content-free technical report and, only by the user's explicit choice,
// the last dictations with it. It shows the report uploader's status, the build the report describes, the opt-in with
// its consent text and the send button; once the report is acknowledged, its number with a copy button and, while
// attachments remain undelivered, a retry for them. It sequences the two uploaders (the report first, attachments
// only after the report was acknowledged) in tasks that hold the uploaders, not the sheet: a delivery that started
// runs to its end after the sheet is gone. A sheet that goes away before any delivery closes both uploaders. Main
// thread.
class TechnicalDiagnosticReportSheet {
public:
    static constexpr std::string_view kTitle = "Отчёт об ошибке";
    static constexpr std::string_view kCanCloseSuffix = " Можно закрыть окно, пока Tavrin работает.";
    static constexpr std::string_view kOptInLabel = "Приложить последние 10 диктовок — аудио и тексты";
    static constexpr std::string_view kConsentText =
        "По вашему выбору исходные расшифровки, результаты редактирования, итоговые тексты и сохранённые аудиозаписи "
        "будут отправлены на сервер поддержки. Если аудио не сохранялось, текст отправится без него. До 10 записей; "
        "недоступные стадии и большие или отсутствующие файлы пропускаются.";
    static constexpr std::string_view kPreparationFailed = "Не удалось подготовить отчёт.";
    static constexpr std::string_view kSendTitle = "Отправить";
    static constexpr std::string_view kSendingTitle = "Отправка…";
    static constexpr std::string_view kRetryAttachmentsTitle = "Повторить отправку вложений";
    static constexpr std::string_view kSendingAttachmentsTitle = "Отправка вложений…";
    static constexpr std::string_view kCopyNumberTitle = "Скопировать номер отчёта";
    static constexpr std::string_view kNumberCopiedTitle = "Номер скопирован";
    static constexpr std::string_view kPasteboardPrefix = "Отчёт Tavrin: ";
    static constexpr std::string_view kCloseSymbol = "xmark";
    static constexpr std::string_view kCloseLabel = "Закрыть";
    static constexpr std::string_view kQuitTitle = "Quit";

    // Layout: a leading-aligned column exactly 420 wide, spacing 18, inset 24, on the window background; the number
    // and its buttons stacked trailing with spacing 8.
    static constexpr double kWidth = 420;
    static constexpr double kSpacing = 18;
    static constexpr double kInset = 24;
    static constexpr double kSentStackSpacing = 8;
    static constexpr double kTitleSize = 20;
    static constexpr double kStatusSize = 13;
    static constexpr double kBuildLineSize = 11;
    static constexpr double kConsentSize = 11;
    static constexpr double kSelectionErrorSize = 12;
    static constexpr double kAttachmentStatusSize = 12;
    static constexpr double kReportNumberSize = 11; // monospaced

    struct Dependencies {
        PreparedDictationTechnicalReport prepared;
        // Made for this sheet and kept as long as it lives (and by the deliveries it starts). Without an attachment
        // uploader (a build without feedback) the dictations cannot be attached: the opt-in stays off and disabled.
        std::shared_ptr<TechnicalDiagnosticUploader> uploader;
        std::shared_ptr<DiagnosticHistoryAttachmentUploader> attachments;
        // The history the attachments are chosen from; none: nothing can be attached.
        std::shared_ptr<DiagnosticAttachmentHistory> history;
        concurrency::Executor& main;
        // Where the deliveries run, with the uploaders' own tasks: the owner's stop cancels and awaits them.
        concurrency::ServiceScope& scope;
        // Asks the application to quit (its terminate).
        std::function<void()> terminateApplication;
        platform::Pasteboard& pasteboard;
    };

    // A button as the footer shows it.
    struct Button {
        std::string title;
        bool disabled = false;
        friend bool operator==(const Button&, const Button&) = default;
    };

    TechnicalDiagnosticReportSheet(Dependencies dependencies, std::function<void()> onClose);
    // Going away counts as disappearing, when the host did not say so before.
    ~TechnicalDiagnosticReportSheet();
    TechnicalDiagnosticReportSheet(const TechnicalDiagnosticReportSheet&) = delete;
    TechnicalDiagnosticReportSheet& operator=(const TechnicalDiagnosticReportSheet&) = delete;

    // ---- What the sheet shows.
    // The uploader's message, with the can-close sentence appended while it sends.
    std::string statusText() const;
    // "Linux <version> · Tavrin <version> (<build>)", only when the report names the system's version (sent as
    // "macOSVersion", the field the backend reads).
    std::optional<std::string> buildLine() const;
    bool includeDictations() const { return *includeDictations_; }
    // The opt-in is locked from the first successful preparation on.
    bool optInEnabled() const { return deps_.attachments && !*selectionFrozen_; }
    const std::optional<std::string>& selectionError() const { return *selectionError_; }
    // The attachment uploader's message, none while it is empty.
    std::optional<std::string> attachmentStatus() const;
    // The acknowledged report's number; the footer shows it with its buttons instead of the send button.
    std::optional<std::string> sentReportID() const;
    Button sendButton() const;
    Button copyButton() const;
    // Only while the opt-in is on and attachments remain undelivered.
    std::optional<Button> retryAttachmentsButton() const;
    bool deliveryStarted() const { return *deliveryStarted_; }

    // Fires after every change the sheet shows, its own and its uploaders'; never after it disappeared.
    concurrency::Subscription onChange(std::function<void()> callback) const { return changed_.connect(callback); }

    // ---- Actions.
    // Ignored once the opt-in is locked.
    void setIncludeDictations(bool on);
    // "Отправить": the body for the current choice (none: the preparation error, nothing frozen or started); then
    // the choice is locked, the attachments frozen when included, and a delivery started. Ignored while the button is
    // disabled.
    void send();
    // "Повторить отправку вложений" for the shown number; ignored while the button is absent or disabled.
    void retryAttachments();
    // Puts "Отчёт Tavrin: " and the number on the general pasteboard as plain text; the title stays "Номер
    // скопирован" for as long as the sheet lives.
    void copyReportNumber();
    // The close control and Command-W.
    void close();
    // The hidden Command-Q control: closes, then asks the application to quit a main-executor turn later.
    void quit();
    // The sheet left the screen, for any reason: before any delivery both uploaders are closed; after, nothing is
    // cancelled. Only the first call counts; the sheet then reports no more changes.
    void disappeared();

private:
    void observeUploaders();
    void notify() const;

    Dependencies deps_;
    std::function<void()> onClose_;
    concurrency::Published<bool> includeDictations_{false};
    concurrency::Published<std::optional<std::string>> selectionError_;
    concurrency::Published<bool> selectionFrozen_{false};
    concurrency::Published<bool> deliveryStarted_{false};
    concurrency::Published<bool> copied_{false};
    bool closed_ = false;
    mutable concurrency::Signal<> changed_;
    std::vector<concurrency::Subscription> observations_;
};

} // namespace orvane
