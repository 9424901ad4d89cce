/*
 * Builds the Qt Quick desktop host: one view engine, and each port (application, motion, alerts,
 * save panels, screens, windows, status bar, HUD panel) constructed over it. `registerHostViews`
 * maps each view name to its QML file and to a factory that wraps a typed view model in its Qt
 * adapter. The `QtDesktop` constructor then registers those views and hands the engine's kit
 * services the main executor and pasteboard from the host context.
 */
#include "ui/qt/host/QtDesktop.h"

#include "orvane/feedback/composer/FeedbackComposerView.h"
#include "orvane/history/TavrinHistorySettingsContent.h"
#include "orvane/hud/HUDContainerModel.h"
#include "orvane/settings/TavrinOnboardingView.h"
#include "orvane/settings/TavrinSettingsView.h"
#include "orvane/shell/windows/AccountUpdatingPlaceholder.h"
#include "orvane/shell/windows/WindowPresentation.h"
#include "ui/qt/feedback/FeedbackComposerAdapter.h"
#include "ui/qt/history/HistorySettingsAdapter.h"
#include "ui/qt/hud/HudContainerAdapter.h"
#include "ui/qt/onboarding/OnboardingAdapter.h"
#include "ui/qt/settings/AccountUpdatingPlaceholderAdapter.h"
#include "ui/qt/settings/SettingsAccountAreaViews.h"
#include "ui/qt/settings/SettingsSheetViews.h"
#include "ui/qt/settings/SettingsViewAdapter.h"

namespace orvane::ui {

namespace {

// Each port logs through the context's log under the process's bundle identifier, or a fixed
// identifier when the process has none, with its own category.
platform::Logger hostLogger(const platform::linux_host::DesktopHost::Context& context, std::string category) {
    return platform::Logger(context.log, context.process.bundleIdentifier().value_or("com.varnel.dictation"),
                            std::move(category));
}

} // namespace

// Every factory below follows one pattern: the view model arrives as `std::any` and must hold a
// non-null `shared_ptr` of the exact expected type, or the factory yields no adapter.
void registerHostViews(ViewEngine& views, const concurrency::Clocks& clocks) {
    // `clocks` is captured by reference, so it must stay alive for as long as this factory can
    // still be called.
    views.registerView(std::string(kHudViewName), ViewEngine::moduleFile(QStringLiteral("hud/HudContainerView.qml")),
                       [&clocks](const std::any& viewModel) -> std::unique_ptr<QObject> {
                           // The pointer form of `std::any_cast` returns null on a type mismatch
                           // instead of throwing, so a model of the wrong type falls through to
                           // the `nullptr` return.
                           const auto* container = std::any_cast<std::shared_ptr<HUDContainerModel>>(&viewModel);
                           if (!container || !*container)
                               return nullptr;
                           return std::make_unique<HudContainerAdapter>(*container, clocks);
                       });
    views.registerView(std::string(kOnboardingViewName),
                       ViewEngine::moduleFile(QStringLiteral("settings/TavrinOnboardingView.qml")),
                       [](const std::any& viewModel) -> std::unique_ptr<QObject> {
                           const auto* onboarding = std::any_cast<std::shared_ptr<TavrinOnboardingView>>(&viewModel);
                           if (!onboarding || !*onboarding)
                               return nullptr;
                           return std::make_unique<OnboardingAdapter>(*onboarding);
                       });
    views.registerView(std::string(kSettingsViewName),
                       ViewEngine::moduleFile(QStringLiteral("settings/TavrinSettingsView.qml")),
                       [&views](const std::any& viewModel) -> std::unique_ptr<QObject> {
                           const auto* settings = std::any_cast<std::shared_ptr<TavrinSettingsView>>(&viewModel);
                           if (!settings || !*settings)
                               return nullptr;
                           return std::make_unique<SettingsViewAdapter>(*settings, views);
                       });
    views.registerView(std::string(WindowPresentation::kAccountUpdatingViewName),
                       ViewEngine::moduleFile(QStringLiteral("settings/AccountUpdatingPlaceholder.qml")),
                       [](const std::any& viewModel) -> std::unique_ptr<QObject> {
                           const auto* placeholder =
                               std::any_cast<std::shared_ptr<AccountUpdatingPlaceholder>>(&viewModel);
                           if (!placeholder || !*placeholder)
                               return nullptr;
                           return std::make_unique<AccountUpdatingPlaceholderAdapter>(*placeholder);
                       });
    // The settings sheets and account-area views are registered by their own helpers, interleaved
    // with the views registered inline here.
    registerSettingsSheetViews(views);
    views.registerView(std::string(FeedbackComposerView::kViewName),
                       ViewEngine::moduleFile(QStringLiteral("feedback/FeedbackComposerView.qml")),
                       [](const std::any& viewModel) -> std::unique_ptr<QObject> {
                           const auto* composer = std::any_cast<std::shared_ptr<FeedbackComposerView>>(&viewModel);
                           if (!composer || !*composer)
                               return nullptr;
                           return std::make_unique<FeedbackComposerAdapter>(*composer);
                       });
    registerSettingsAccountAreaViews(views);
    views.registerView(std::string(kHistorySettingsViewName),
                       ViewEngine::moduleFile(QStringLiteral("history/TavrinHistorySettingsContent.qml")),
                       [&views](const std::any& viewModel) -> std::unique_ptr<QObject> {
                           const auto* page = std::any_cast<std::shared_ptr<TavrinHistorySettingsContent>>(&viewModel);
                           if (!page || !*page)
                               return nullptr;
                           // The history page is handed the theme's reduce-motion setting from the
                           // engine's theme when its adapter is made.
                           return std::make_unique<HistorySettingsAdapter>(*page, views.theme().reduceMotion());
                       });
}

// `views_` is declared first, so it is constructed before every other member whatever order this
// list shows. The appearance and motion callbacks capture `this` and reach `views_` only when the
// portal reports. Each `value_or` falls back to the session bus on its own.
QtDesktop::QtDesktop(const Context& context, Options options)
    : application_(context.main, context.process, options.portalBus.value_or(QDBusConnection::sessionBus()),
                   [this](platform::Appearance appearance) { views_.theme().setAppearance(appearance); }),
      motion_(options.portalBus.value_or(QDBusConnection::sessionBus()),
              [this](bool reduce) { views_.theme().setReduceMotion(reduce); }),
      alerts_(views_, hostLogger(context, "app")), savePanels_(views_, hostLogger(context, "app")),
      screens_(context.main), windows_(views_, screens_, hostLogger(context, "app")),
      statusBar_(context.main, views_, hostLogger(context, "app"), std::move(options.trayAvailable)),
      hudPanel_(views_, hostLogger(context, "app")) {
    // Views are registered after every port exists, with the main executor's clocks driving the
    // HUD's animations.
    registerHostViews(views_, context.main.clocks());
    // The copy buttons write the general pasteboard and end their confirmations on the main executor.
    views_.kitServices().main = &context.main;
    // The pasteboard pointer is copied from the context, so whatever it points to must outlive the
    // engine's use of it.
    views_.kitServices().pasteboard = context.pasteboard;
}

QtDesktop::~QtDesktop() = default;

} // namespace orvane::ui
