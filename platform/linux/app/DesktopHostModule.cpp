/*
 * Loads the desktop toolkit's host module at run time. `startOnDisplay` settles on a display and
 * returns an empty host when no X server answers there. Otherwise it opens the module with
 * `dlopen`, finds the entry with `dlsym` and calls it to start the host. `x11DisplayAnswers`
 * probes with a throwaway xcb connection.
 */
#include "platform/linux/app/DesktopHostModule.h"

#include <cstdlib>
#include <dlfcn.h>
#include <system_error>
#include <xcb/xcb.h>

namespace orvane::platform::linux_host {

namespace {

std::string moduleLoaderError() {
    const char* text = ::dlerror();
    return text != nullptr ? text : "unknown loader error";
}

std::filesystem::path besideThisExecutable(const char* name) {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    // If /proc/self/exe cannot be read, the bare file name is returned, and `dlopen` then looks it
    // up on the library search path.
    return error ? std::filesystem::path(name) : executable.parent_path() / name;
}

} // namespace

bool x11DisplayAnswers(const std::string& display) {
    if (display.empty())
        return false;
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(display.c_str(), &screen);
    // `xcb_connect` returns a connection object even when connecting fails, so its error state
    // decides. Either way the object is disconnected.
    const bool answers = connection && xcb_connection_has_error(connection) == 0;
    if (connection)
        xcb_disconnect(connection);
    return answers;
}

std::expected<std::unique_ptr<StartedDesktopHost>, std::string> DesktopHostModule::startOnDisplay(std::string display) {
    return startOnDisplay(besideThisExecutable(kFileName), std::move(display));
}

std::expected<std::unique_ptr<StartedDesktopHost>, std::string>
DesktopHostModule::startOnDisplay(const std::filesystem::path& module, std::string display) {
    if (display.empty())
        if (const char* fromEnvironment = std::getenv("DISPLAY"))
            display = fromEnvironment;
    if (!x11DisplayAnswers(display))
        return std::unique_ptr<StartedDesktopHost>();
    // Every symbol resolved now: a module that does not fit this executable is refused here, not at its first call.
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return std::unexpected("cannot open " + module.string() + ": " + moduleLoaderError());
    ::dlerror();
    void* address = ::dlsym(handle, kEntryName);
    if (address == nullptr)
        return std::unexpected(module.string() + " has no " + kEntryName + ": " + moduleLoaderError());
    std::unique_ptr<StartedDesktopHost> host(reinterpret_cast<Entry>(address)(display.c_str()));
    if (!host)
        return std::unexpected("the host in " + module.string() + " did not start on display " + display);
    return host;
}

} // namespace orvane::platform::linux_host
