/*
 * Assembles the Qt desktop host: it builds the application, screens, windows, status bar and HUD
 * panel around one view engine, registers the views the host can show, and hands the main executor
 * to the kit's services. The application's appearance callback drives the view engine's theme,
 * from which windows and views recolour. registerHostViews ties each view name to a QML file and
 * to a factory that wraps the matching model in its adapter.
 */
#include "ui/qt/QtDesktop.h"

#include "orvane/history/TavrinHistorySettingsContent.h"
#include "orvane/hud/HUDContainerModel.h"
#include "orvane/settings/TavrinOnboardingView.h"
#include "ui/qt/HistorySettingsAdapter.h"
#include "ui/qt/HudContainerAdapter.h"
#include "ui/qt/OnboardingAdapter.h"

namespace orvane::ui {

namespace {

platform::Logger hostLogger(const platform::linux_host::DesktopHost::Context& context, std::string category) {
    // Falls back to a fixed identifier when the process reports none; each caller gets its own
    // logger under the given category.
    return platform::Logger(context.log, context.process.bundleIdentifier().value_or("com.varnel.dictation"),
                            std::move(category));
}

} // namespace

void registerHostViews(ViewEngine& views, const concurrency::Clocks& clocks) {
    views.registerView(std::string(kHudViewName), ViewEngine::moduleFile(QStringLiteral("hud/HudContainerView.qml")),
                       [&clocks](const std::any& viewModel) -> std::unique_ptr<QObject> {
                           // The pointer form of any_cast yields null on a type mismatch, so a
                           // view model of the wrong type, or a null pointer, makes the factory
                           // return null rather than throw.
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
    views.registerView(std::string(kHistorySettingsViewName),
                       ViewEngine::moduleFile(QStringLiteral("history/TavrinHistorySettingsContent.qml")),
                       [](const std::any& viewModel) -> std::unique_ptr<QObject> {
                           const auto* page = std::any_cast<std::shared_ptr<TavrinHistorySettingsContent>>(&viewModel);
                           if (!page || !*page)
                               return nullptr;
                           return std::make_unique<HistorySettingsAdapter>(*page);
                       });
}

QtDesktop::QtDesktop(const Context& context, Options options)
    : application_(context.main, context.process, options.portalBus.value_or(QDBusConnection::sessionBus()),
                   [this](platform::Appearance appearance) { views_.theme().setAppearance(appearance); }),
      screens_(context.main), windows_(views_, screens_, hostLogger(context, "app")),
      statusBar_(hostLogger(context, "app"), std::move(options.trayAvailable)),
      hudPanel_(views_, hostLogger(context, "app")) {
    // Runs once every member is built, with the main executor's clocks feeding the HUD adapter.
    registerHostViews(views_, context.main.clocks());
    // The copy buttons' confirmations end on the main executor; no window that copies is opened by the host yet, so
    // no pasteboard is handed to the kit.
    views_.kitServices().main = &context.main;
}

QtDesktop::~QtDesktop() = default;

} // namespace orvane::ui
