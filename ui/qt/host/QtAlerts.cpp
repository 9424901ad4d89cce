#include "ui/qt/host/QtAlerts.h"

#include "platform/AlertPresentation.h"
#include "ui/qt/host/AlertAdapter.h"
#include "ui/qt/host/ModalDialogWindow.h"
#include "ui/qt/host/ViewEngine.h"

namespace orvane::ui {

QtAlerts::QtAlerts(ViewEngine& views, platform::Logger logger) : views_(views), logger_(std::move(logger)) {}

int QtAlerts::runModal(const platform::AlertRequest& request) {
    platform::AlertPresentation alert(request);
    AlertAdapter adapter(alert);
    // The title bar's close is a dismissal, as Escape is.
    ModalDialogWindow dialog(views_.theme().windowBackground(), [&alert] { alert.dismiss(); });
    auto view = views_.createItem(ViewEngine::moduleFile(QStringLiteral("dialogs/AlertView.qml")), &adapter);
    if (!view) {
        logger_.error("alert_view_failed", {{"error", view.error(), platform::Privacy::publicValue}});
        return platform::kAlertAborted;
    }
    alert.setAnsweredHandler([&dialog](int) { dialog.end(); });
    // The alert is as tall as its texts need at the width its view asks for.
    dialog.place(**view, QSize(qCeil((*view)->implicitWidth()), qCeil((*view)->implicitHeight())));
    dialog.show(**view);
    dialog.runUntilEnded();
    return alert.answer().value_or(platform::kAlertAborted);
}

} // namespace orvane::ui
