#pragma once

#include "concurrency/ServiceScope.h"
#include "concurrency/Task.h"
#include "orvane/diagnostics/report/PreparedDictationTechnicalReport.h"
#include "orvane/settings/TavrinSettingsAccountCard.h"
#include "orvane/settings/TavrinSettingsGeneralPage.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {
namespace platform {
class Workspace;
}

class SettingsUpdateCheckRole;

// The Account page's content under its title: the account card, the browser entry's failure message, the sections
// "Диагностика" (the technical report), "Помощь" (questions and support) and "Обновления" (the version and the update
// check), and the closing line about where the history is kept. It keeps nothing of its own beyond the settings
// view's report flags; the message follows the browser entry, the update button its availability. Lives as long as
// the settings view's state; a preparation still running when the page goes is cancelled. Main thread only.
class TavrinSettingsAccountPage {
public:
    using PrepareTechnicalReport = std::function<concurrency::Task<std::optional<PreparedDictationTechnicalReport>>()>;

    struct Dependencies {
        TavrinSettingsAccountCard::Dependencies card;
        SettingsUpdateCheckRole& updates;
        platform::Workspace& workspace;
        // Builds the content-free report; none when it could not be built. Never throws.
        PrepareTechnicalReport prepareTechnicalReport;
        // Where the preparation runs: it works on the session's services, so their owner's stop awaits it.
        concurrency::ServiceScope& scope;
        // The product's support page: the website's address with the path "/support/".
        std::string supportPageURL;
    };

    static constexpr std::string_view kTitle = "Аккаунт";
    static constexpr std::array<std::string_view, 3> kSectionTitles{"Диагностика", "Помощь", "Обновления"};
    static constexpr std::string_view kReportLabel = "Отчёт об ошибке";
    static constexpr std::string_view kReportButtonTitle = "Отправить отчёт";
    static constexpr std::string_view kReportFailedMessage =
        "Не удалось подготовить отчёт. Журнал сохранён; попробуйте ещё раз.";
    static constexpr std::string_view kQuestionsLabel = "Частые вопросы";
    static constexpr std::string_view kOpenTitle = "Открыть";
    static constexpr std::string_view kSupportLabel = "Поддержка";
    static constexpr std::string_view kWriteTitle = "Написать";
    static constexpr std::string_view kVersionLabelPrefix = "Tavrin ";
    static constexpr std::string_view kVersionDescription = "Текущая версия";
    static constexpr std::string_view kVersionIdentifier = "settings-account-version";
    static constexpr std::string_view kCheckForUpdatesTitle = "Проверить обновления";
    static constexpr std::string_view kCheckForUpdatesIdentifier = "settings-account-check-for-updates";
    static constexpr std::string_view kFooter = "История диктовок хранится на вашем компьютере.";
    static constexpr double kFooterSize = 11;
    static constexpr std::string_view kFooterColor = "captionText";
    static constexpr double kEntryMessageSize = 12;
    static constexpr std::string_view kEntryMessageColor = "textSecondary";
    static constexpr std::string_view kSupportPagePath = "/support/";

    explicit TavrinSettingsAccountPage(Dependencies dependencies);
    ~TavrinSettingsAccountPage();
    TavrinSettingsAccountPage(const TavrinSettingsAccountPage&) = delete;
    TavrinSettingsAccountPage& operator=(const TavrinSettingsAccountPage&) = delete;

    // The support page on a website origin ("https://example.test" or with a trailing "/").
    static std::string supportPageURL(std::string_view websiteURL);

    TavrinSettingsAccountCard& card() { return card_; }
    const AccountBrowserEntryStatus& browserEntry() const { return dependencies_.card.browserEntry; }
    SettingsUpdateCheckRole& updates() const { return dependencies_.updates; }
    const TavrinSettingsAccountCard& card() const { return card_; }

    // The browser entry's failure message, verbatim; none hides it.
    std::optional<std::string> browserEntryMessage() const;

    // ---- "Диагностика": the report row is idle, preparing (a small progress indicator instead of the button) or
    // failed (the failure text as its description, the button back at once).
    SettingsPageRow reportRow() const;
    bool isPreparingReport() const;
    void startTechnicalReport();

    // ---- "Помощь".
    SettingsPageRow questionsRow() const;
    SettingsPageRow supportRow() const;
    // "Открыть": the support page in the default browser; its result is not reported.
    void openSupportPage();
    // "Написать": the support contact sheet, with the identifier below.
    void writeToSupport();
    // The identifier the support sheet shows: the signed-in account's digest, or none.
    std::optional<std::string> supportContactIdentifier() const;

    // ---- "Обновления".
    SettingsPageRow versionRow() const;
    // Disabled but still shown while a check cannot run.
    bool checkForUpdatesEnabled() const;
    // Reads the availability again: a click racing with a change does nothing.
    void requestUpdateCheck();

private:
    static concurrency::Task<void> prepare(std::weak_ptr<TavrinSettingsViewState*> page,
                                           PrepareTechnicalReport prepareTechnicalReport);

    Dependencies dependencies_;
    TavrinSettingsAccountCard card_;
    // Held by the running preparation weakly: gone with the page.
    std::shared_ptr<TavrinSettingsViewState*> alive_;
    concurrency::TaskHandle<void> preparation_;
};

} // namespace orvane
