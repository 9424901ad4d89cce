// The entry point of the Qt Quick host's module, the file the application opens once a display answers
// (platform/linux/app/DesktopHostModule.h). The host's code is compiled into the module with it; what the host calls of
// the application (the view models, the runtime) it finds in the executable that opened it.
#include "platform/linux/app/DesktopHostModule.h"
#include "ui/qt/host/QtHost.h"

#include <memory>
#include <utility>

namespace orvane::ui {

namespace {

class StartedQtHost final : public platform::linux_host::StartedDesktopHost {
public:
    explicit StartedQtHost(std::unique_ptr<QtHost> host) : host_(std::move(host)) {}

    std::unique_ptr<concurrency::MainExecutor> takeMainExecutor() override { return host_->takeMainExecutor(); }
    platform::linux_host::DesktopHost::Factory desktopHostFactory() override { return host_->desktopHostFactory(); }

private:
    std::unique_ptr<QtHost> host_;
};

} // namespace

} // namespace orvane::ui

extern "C" __attribute__((visibility("default"))) orvane::platform::linux_host::StartedDesktopHost*
orvaneStartDesktopHost(const char* display) {
    auto host = orvane::ui::QtHost::start({.display = display ? display : ""});
    if (!host)
        return nullptr;
    return std::make_unique<orvane::ui::StartedQtHost>(std::move(host)).release();
}
