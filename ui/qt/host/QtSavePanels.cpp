#include "ui/qt/host/QtSavePanels.h"

#include "platform/SavePanelPresentation.h"
#include "ui/qt/host/ModalDialogWindow.h"
#include "ui/qt/host/SavePanelAdapter.h"
#include "ui/qt/host/ViewEngine.h"

#include <QStandardPaths>

namespace orvane::ui {

namespace {

// Room for the file list, the name field and the filter of the panel Qt draws.
constexpr QSize kPanelSize{680, 480};

// The panel Qt draws itself in the window, when the desktop offers no file dialog of its own; none when it does.
QObject* drawnPanel(QQuickWindow& window) {
    for (QObject* object : window.findChildren<QObject*>())
        if (object->inherits("QQuickFileDialogImpl"))
            return object;
    return nullptr;
}

} // namespace

QtSavePanels::QtSavePanels(ViewEngine& views, platform::Logger logger) : views_(views), logger_(std::move(logger)) {}

std::optional<std::filesystem::path> QtSavePanels::runModal(const platform::SavePanelRequest& request) {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    platform::SavePanelPresentation panel(request, documents.toStdString());
    SavePanelAdapter adapter(panel);
    ModalDialogWindow window(views_.theme().windowBackground(), [&panel] { panel.cancel(); });
    auto view = views_.createItem(ViewEngine::moduleFile(QStringLiteral("dialogs/SavePanelView.qml")), &adapter);
    QObject* dialog = view ? (*view)->findChild<QObject*>(QStringLiteral("savePanelDialog")) : nullptr;
    if (!dialog) {
        logger_.error("save_panel_view_failed",
                      {{"error", view ? std::string("no dialog") : view.error(), platform::Privacy::publicValue}});
        return std::nullopt;
    }
    panel.setEndedHandler([&window] { window.end(); });
    window.place(**view, kPanelSize);
    window.show(**view);
    QMetaObject::invokeMethod(dialog, "open");
    if (QObject* drawn = drawnPanel(window.window())) {
        // It selects only files that exist: the proposed name goes into its name field instead.
        drawn->setProperty("fileName", adapter.proposedName());
    } else if (dialog->property("visible").toBool()) {
        // A dialog of the desktop's shows in a window of its own: this one would stand empty behind it.
        window.window().hide();
    } else {
        logger_.error("save_panel_not_shown", {});
        return std::nullopt;
    }
    window.runUntilEnded();
    return panel.chosen();
}

} // namespace orvane::ui
