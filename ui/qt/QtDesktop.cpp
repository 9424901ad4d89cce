#include "ui/qt/QtDesktop.h"

namespace orvane::ui {

namespace {

platform::Logger hostLogger(const platform::linux_host::DesktopHost::Context& context, std::string category) {
    return platform::Logger(context.log, context.process.bundleIdentifier().value_or("com.varnel.dictation"),
                            std::move(category));
}

} // namespace

QtDesktop::QtDesktop(const Context& context, Options options)
    : application_(context.main, context.process, options.portalBus.value_or(QDBusConnection::sessionBus()),
                   [this](platform::Appearance appearance) { views_.theme().setAppearance(appearance); }),
      screens_(context.main), windows_(views_, hostLogger(context, "app")),
      statusBar_(hostLogger(context, "app"), std::move(options.trayAvailable)) {}

QtDesktop::~QtDesktop() = default;

} // namespace orvane::ui
