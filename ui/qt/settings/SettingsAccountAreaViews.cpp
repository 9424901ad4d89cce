/*
 * Registers four view names with the view engine, each paired with a QML file and a factory that
 * turns a type-erased view model into its adapter. Each factory accepts only a std::any holding
 * exactly a non-null shared_ptr of its model type; anything else yields a null adapter. The
 * Account and History factories also pass the engine to their adapters, so those adapters can
 * build nested views through it.
 */
#include "ui/qt/settings/SettingsAccountAreaViews.h"

#include "orvane/settings/AccountEmailOTPSheet.h"
#include "orvane/settings/SettingsAccountAreaViews.h"
#include "orvane/settings/TavrinSettingsAccountHost.h"
#include "orvane/settings/TavrinSettingsAppearancePage.h"
#include "orvane/settings/TavrinSettingsHistoryHost.h"
#include "ui/qt/history/SettingsHistoryHostAdapter.h"
#include "ui/qt/host/ViewEngine.h"
#include "ui/qt/settings/AccountEmailOTPSheetAdapter.h"
#include "ui/qt/settings/SettingsAccountPageAdapter.h"
#include "ui/qt/settings/SettingsAppearancePageAdapter.h"

#include <string>

namespace orvane::ui {

void registerSettingsAccountAreaViews(ViewEngine& views) {
    views.registerView(std::string(kSettingsAppearancePageViewName),
                       ViewEngine::moduleFile(QStringLiteral("settings/SettingsAppearancePage.qml")),
                       [](const std::any& viewModel) -> std::unique_ptr<QObject> {
                           // The pointer form of any_cast returns null on a type mismatch instead
                           // of throwing, so a wrong view model becomes a null adapter. A
                           // shared_ptr to a const or derived type does not match either.
                           const auto* page = std::any_cast<std::shared_ptr<TavrinSettingsAppearancePage>>(&viewModel);
                           if (!page || !*page)
                               return nullptr;
                           return std::make_unique<SettingsAppearancePageAdapter>(*page);
                       });
    views.registerView(std::string(kSettingsAccountPageViewName),
                       ViewEngine::moduleFile(QStringLiteral("settings/SettingsAccountPage.qml")),
                       [&views](const std::any& viewModel) -> std::unique_ptr<QObject> {
                           const auto* host = std::any_cast<std::shared_ptr<TavrinSettingsAccountHost>>(&viewModel);
                           if (!host || !*host)
                               return nullptr;
                           return std::make_unique<SettingsAccountPageAdapter>(*host, views);
                       });
    views.registerView(std::string(kSettingsHistoryPageViewName),
                       ViewEngine::moduleFile(QStringLiteral("settings/SettingsHistoryHost.qml")),
                       [&views](const std::any& viewModel) -> std::unique_ptr<QObject> {
                           const auto* host = std::any_cast<std::shared_ptr<TavrinSettingsHistoryHost>>(&viewModel);
                           if (!host || !*host)
                               return nullptr;
                           return std::make_unique<SettingsHistoryHostAdapter>(*host, views);
                       });
    // The Account page draws the e-mail code sheet its presenter brings up with this view.
    views.registerView(std::string(kAccountEmailOTPSheetViewName),
                       ViewEngine::moduleFile(QStringLiteral("settings/AccountEmailOTPSheet.qml")),
                       [](const std::any& viewModel) -> std::unique_ptr<QObject> {
                           const auto* sheet = std::any_cast<std::shared_ptr<AccountEmailOTPSheet>>(&viewModel);
                           if (!sheet || !*sheet)
                               return nullptr;
                           return std::make_unique<AccountEmailOTPSheetAdapter>(*sheet);
                       });
}

} // namespace orvane::ui
