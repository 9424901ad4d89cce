/*
 * Registers three settings sheets with the ViewEngine, each under its view name with its module
 * QML file. Each gets a factory that turns the std::any view model into its adapter, and all three
 * share the same template.
 */
#include "ui/qt/settings/SettingsSheetViews.h"

#include "orvane/settings/MicrophonePickerModel.h"
#include "orvane/settings/SupportContactSheet.h"
#include "orvane/settings/TechnicalDiagnosticReportSheet.h"
#include "ui/qt/host/ViewEngine.h"
#include "ui/qt/settings/MicrophonePickerAdapter.h"
#include "ui/qt/settings/SupportContactSheetAdapter.h"
#include "ui/qt/settings/TechnicalReportSheetAdapter.h"

namespace orvane::ui {

namespace {

// A view whose model is a std::shared_ptr<Model>, bound through Adapter.
template <class Model, class Adapter>
void registerSharedModelView(ViewEngine& views, std::string_view name, const QString& file) {
    views.registerView(std::string(name), ViewEngine::moduleFile(file),
                       [](const std::any& viewModel) -> std::unique_ptr<QObject> {
                           // The pointer form of any_cast returns null instead of throwing when
                           // the type differs. It needs exactly std::shared_ptr<Model>, so a
                           // pointer to a derived type does not match.
                           const auto* model = std::any_cast<std::shared_ptr<Model>>(&viewModel);
                           // A mismatched or empty model makes the factory return nullptr, so no
                           // adapter is created.
                           if (!model || !*model)
                               return nullptr;
                           // The adapter gets a copy of the shared_ptr and shares ownership of the
                           // model.
                           return std::make_unique<Adapter>(*model);
                       });
}

} // namespace

void registerSettingsSheetViews(ViewEngine& views) {
    registerSharedModelView<MicrophonePickerModel, MicrophonePickerAdapter>(
        views, kMicrophonePickerViewName, QStringLiteral("settings/MicrophonePickerView.qml"));
    registerSharedModelView<SupportContactSheet, SupportContactSheetAdapter>(
        views, kSupportContactSheetViewName, QStringLiteral("settings/SupportContactSheet.qml"));
    registerSharedModelView<TechnicalDiagnosticReportSheet, TechnicalReportSheetAdapter>(
        views, kTechnicalReportSheetViewName, QStringLiteral("settings/TechnicalReportSheet.qml"));
}

} // namespace orvane::ui
