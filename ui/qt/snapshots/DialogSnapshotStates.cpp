/*
 * Builds the snapshot states of the host's modal alert. For each state, `alertState` pairs a name,
 * a height and an `AlertRequest` with a view maker that loads the alert QML module over an
 * `AlertAdapter`. The adapter wraps a presentation fixture made from that request. The state also
 * lists the item checks: every expected button label, the message and the informative text must be
 * shown inside the view.
 */
#include "platform/AlertPresentation.h"
#include "ui/qt/host/AlertAdapter.h"
#include "ui/qt/snapshots/SnapshotStates.h"

namespace orvane::ui {

using namespace snapshot_kit;

namespace {

// The request is copied into the lambda, so each time the scene builds the view it makes a fresh
// presentation from the same request.
ViewMaker alert(platform::AlertRequest request) {
    return moduleFile("dialogs/AlertView.qml", [request](SnapshotScene& scene) {
        auto& presentation = makeFixture<platform::AlertPresentation>(scene, request);
        return std::make_unique<AlertAdapter>(presentation);
    });
}

// Labels are numbered by position: titles {"Очистить", "Отмена"} are checked against
// "alertButton0Label" and "alertButton1Label", so titles must be given in the order the view
// numbers its buttons. Opacity is left unchecked.
std::vector<ItemCheck> buttonsWithin(std::initializer_list<const char*> titles) {
    std::vector<ItemCheck> checks;
    int index = 0;
    for (const char* title : titles)
        checks.push_back({.objectName = "alertButton" + std::to_string(index++) + "Label",
                          .text = title,
                          .shown = true,
                          .opacity = std::nullopt,
                          .withinView = true});
    return checks;
}

ViewState alertState(std::string name, int height, platform::AlertRequest request,
                     std::initializer_list<const char*> titles) {
    // The message and informative texts are copied into the checks here, before the request is
    // moved into the view maker below.
    auto items = buttonsWithin(titles);
    items.push_back({.objectName = "alertMessage", .text = request.messageText, .withinView = true});
    items.push_back({.objectName = "alertInformative", .text = request.informativeText, .withinView = true});
    // Every alert is 420 wide; only the height differs per state.
    return {.name = std::move(name),
            .size = {420, height},
            .makeView = alert(std::move(request)),
            .items = items,
            .probes = {}};
}

} // namespace

// The host's modal alert in each of its styles: a confirmation with its two buttons (the first the default), a
// critical question and a notice with only the "OK" the platform adds.
std::vector<ViewState> dialogSnapshotStates() {
    return {
        alertState("dialogs.alert-warning", 160,
                   {.style = platform::AlertStyle::warning,
                    .messageText = "Очистить всю историю диктовок?",
                    .informativeText = "Будут удалены все сохранённые тексты и аудиозаписи (3 записи, 1,2 МБ). Это "
                                       "действие нельзя отменить.",
                    .buttons = {"Очистить", "Отмена"}},
                   {"Очистить", "Отмена"}),
        alertState("dialogs.alert-critical", 180,
                   {.style = platform::AlertStyle::critical,
                    .messageText = "Удалить сохранённые облачные данные?",
                    .informativeText = "Будут безвозвратно удалены сохранённые тексты, сообщения об ошибках и "
                                       "приложенное к ним аудио этого аккаунта. Локальная история не удаляется.",
                    .buttons = {"Удалить данные", "Отмена"}},
                   {"Удалить данные", "Отмена"}),
        alertState("dialogs.alert-informational", 140,
                   {.style = platform::AlertStyle::informational,
                    .messageText = "Облачные данные удалены",
                    .informativeText = "Сохранённые тексты, сообщения об ошибках и приложенное аудио удалены.",
                    .buttons = {}},
                   {"OK"}),
    };
}

} // namespace orvane::ui
