/*
 * Builds the one snapshot state of the status menu popup. A MenuPopupModel over six items, one of
 * them a separator, is validated against a target that refuses checkForUpdates, and its highlight
 * is moved once. MenuPopupAdapter then shows it in the MenuPopupView QML file. The checks look for
 * the popup and its separator, and probe the popup's top for the surface colour.
 */
#include "ui/qt/snapshots/SnapshotStates.h"

#include "ui/MenuPopupModel.h"
#include "ui/qt/host/MenuPopupAdapter.h"

namespace orvane::ui {

using namespace snapshot_kit;

namespace {

// Takes every entry but "checkForUpdates".
class SnapshotMenuTarget final : public platform::MenuItemTarget {
public:
    // Refuses only the item whose action is checkForUpdates; every other item validates.
    bool validateMenuItem(const platform::MenuItem& item) override { return item.action != "checkForUpdates"; }
    // Performing an action does nothing, so no item has any effect in a snapshot.
    void performAction(std::string_view, const platform::MenuItem&) override {}
};

// The status item's menu as it opens: entries with and without shortcuts, one its target refuses, a separator and a
// submenu, the first entry highlighted by the keyboard.
struct MenuSnapshotFixture {
    explicit MenuSnapshotFixture(concurrency::Executor& main) {
        // The submenu holder has no action of its own; its one child carries the ru action and the
        // shared target.
        platform::MenuItem language{.title = "Язык"};
        language.submenu = std::vector<platform::MenuItem>{{.title = "Русский", .action = "ru", .target = target}};
        model = std::make_shared<MenuPopupModel>(
            std::vector<platform::MenuItem>{
                {.title = "Открыть Tavrin", .action = "openStatusWindow", .target = target},
                {.title = "Настройки…", .keyEquivalent = ",", .action = "openSettings", .target = target},
                {.title = "Проверить обновления", .action = "checkForUpdates", .target = target},
                platform::MenuItem::separator(),
                language,
                {.title = "Завершить Tavrin", .keyEquivalent = "q", .action = "quit", .target = target}},
            main);
        // validate runs before the highlight moves and before the view is made, so the refused
        // item's state is already set when drawn. highlightNext is called once.
        model->validate();
        model->highlightNext();
    }
    // One shared target, handed to every actionable item and to the submenu child.
    std::shared_ptr<SnapshotMenuTarget> target = std::make_shared<SnapshotMenuTarget>();
    std::shared_ptr<MenuPopupModel> model;
};

} // namespace

std::vector<ViewState> menuSnapshotStates() {
    return {
        {.name = "menu.status",
         .size = {260, 170},
         .makeView = moduleFile("menu/MenuPopupView.qml",
                                [](SnapshotScene& scene) -> std::unique_ptr<QObject> {
                                    // The fixture stays with the scene; the adapter gets its
                                    // model, a title and no parent.
                                    auto& fixture = makeFixture<MenuSnapshotFixture>(scene, scene.time.main());
                                    return std::make_unique<MenuPopupAdapter>(fixture.model, QStringLiteral("Tavrin"),
                                                                              nullptr);
                                }),
         .items = {{.objectName = "menuPopup"}, {.objectName = "menuSeparator"}},
         .probes = {{.objectName = "menuPopup", .share = {0.5, 0.02}, .expected = token("surface")}}},
    };
}

} // namespace orvane::ui
