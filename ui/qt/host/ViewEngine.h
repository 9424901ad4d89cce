#pragma once

#include "platform/ApplicationWindows.h"
#include "ui/qt/kit/KitServices.h"
#include "ui/qt/kit/Theme.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QUrl>

#include <any>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace orvane::ui {

// The one QML engine of the host, with what every view shares: the theme (the context property "theme"), the kit's
// services ("kitServices") and the QML
// module "Orvane" with the views and their drawn items (the symbols, the recording look). A view kind is registered
// under its name with its QML component and the factory of its adapter, the QObject that exposes a view model of that
// kind to the view (the view's required property "model"). Main thread only.
class ViewEngine {
public:
    using AdapterFactory = std::function<std::unique_ptr<QObject>(const std::any& viewModel)>;

    ViewEngine();
    ~ViewEngine();
    ViewEngine(const ViewEngine&) = delete;
    ViewEngine& operator=(const ViewEngine&) = delete;

    QQmlEngine& engine() { return *engine_; }
    Theme& theme() { return *theme_; }
    // The ports the kit's controls act on (the context property "kitServices"); set by whoever has them.
    KitServices& kitServices() { return *kitServices_; }

    // `component` is the view's QML file (a module type's resource URL, or a file); a second registration of a name
    // replaces the first.
    void registerView(std::string name, QUrl component, AdapterFactory makeAdapter);
    // Whether a view of that name is registered.
    bool hasView(std::string_view name) const;
    // The view of `content`, its adapter owned by the item; an error text when the view is unknown, the model is not
    // of the view's kind, or the QML fails to load.
    [[nodiscard]] std::expected<std::unique_ptr<QQuickItem>, std::string>
    createView(const platform::WindowContent& content);
    // A QML component created with the given model (an adapter the caller keeps alive); used by the HUD panel and the
    // snapshot tool, which own their adapters.
    [[nodiscard]] std::expected<std::unique_ptr<QQuickItem>, std::string> createItem(const QUrl& component,
                                                                                     QObject* model);

    // The item named `objectName` in the visual tree under `root` (root included), depth first; null when none is.
    static QQuickItem* findItem(QQuickItem* root, const QString& objectName);

    // The URL of a view file inside the module, e.g. "hud/HudContainerView.qml".
    static QUrl moduleFile(const QString& relativePath);

private:
    struct Registration {
        QUrl component;
        AdapterFactory makeAdapter;
    };
    // The theme outlives the engine, whose bindings read it until the engine is gone.
    std::unique_ptr<Theme> theme_;
    std::unique_ptr<KitServices> kitServices_;
    std::unique_ptr<QQmlEngine> engine_;
    std::map<std::string, Registration, std::less<>> views_;
};

} // namespace orvane::ui
