#include "ui/qt/host/QtHost.h"

#include "ui/qt/host/QtDesktop.h"
#include "ui/qt/host/QtMainLoop.h"
#include "ui/qt/host/QtMenuPopup.h"

#include <QGuiApplication>

#include <cstdlib>
#include <xcb/xcb.h>

namespace orvane::ui {

namespace {

// Qt ends the process when its platform cannot start, so the display is asked first.
bool displayAnswers(const std::string& display) {
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(display.empty() ? nullptr : display.c_str(), &screen);
    const bool answers = connection && xcb_connection_has_error(connection) == 0;
    if (connection)
        xcb_disconnect(connection);
    return answers;
}

} // namespace

// The Qt application object with the arguments it keeps referring to for its whole life.
struct QtHost::Application {
    explicit Application(const Options& options) {
        arguments = {"orvane", "-platform", options.offscreen ? "offscreen" : "xcb"};
        if (!options.offscreen && !options.display.empty()) {
            arguments.push_back("-display");
            arguments.push_back(options.display);
        }
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        argc = static_cast<int>(arguments.size());
        // Qt Quick draws in software: no GPU, the same pixels on every machine.
        setenv("QT_QUICK_BACKEND", "software", 0);
        application = std::make_unique<QGuiApplication>(argc, argv.data());
        // A menu-bar application quits through its own protocol, never because its last window closed.
        QGuiApplication::setQuitOnLastWindowClosed(false);
        QGuiApplication::setApplicationName(QStringLiteral("Tavrin"));
    }

    std::vector<std::string> arguments;
    std::vector<char*> argv;
    int argc = 0;
    std::unique_ptr<QGuiApplication> application;
};

std::unique_ptr<QtHost> QtHost::start(Options options) {
    if (!options.offscreen) {
        if (options.display.empty())
            if (const char* display = std::getenv("DISPLAY"))
                options.display = display;
        if (options.display.empty() || !displayAnswers(options.display))
            return nullptr;
    }
    return std::unique_ptr<QtHost>(new QtHost(std::make_unique<Application>(options))); // private constructor
}

QtHost::QtHost(std::unique_ptr<Application> application)
    : application_(std::move(application)), main_(std::make_unique<QtMainLoop>()) {}

QtHost::~QtHost() = default;

std::unique_ptr<concurrency::MainExecutor> QtHost::takeMainExecutor() {
    return std::move(main_);
}

platform::linux_host::DesktopHost::Factory QtHost::desktopHostFactory() {
    return [](const platform::linux_host::DesktopHost::Context& context) {
        return std::make_unique<QtDesktop>(context, QtDesktop::Options{});
    };
}

std::optional<std::pair<int, int>> QtHost::openMenuEntryOnScreen(std::string_view title) {
    const auto centre =
        QtMenuPopup::enabledEntryOnScreen(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())));
    return centre ? std::optional(std::pair(centre->x(), centre->y())) : std::nullopt;
}

} // namespace orvane::ui
