#pragma once

#include "concurrency/MainExecutor.h"
#include "platform/linux/DesktopHost.h"

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace orvane::platform::linux_host {

// A desktop toolkit's host started in this process: its event loop as the main executor, handed over once (to the
// runtime, which is made after it), and the factory of the ports it serves. Lives until the process ends; main thread
// only.
class StartedDesktopHost {
public:
    virtual ~StartedDesktopHost() = default;
    virtual std::unique_ptr<concurrency::MainExecutor> takeMainExecutor() = 0;
    virtual DesktopHost::Factory desktopHostFactory() = 0;
};

// The toolkit's host as the application ships it: a module beside the executable, opened only once an X display
// answers, so that a process without a display never maps the toolkit's libraries (a fifth of its idle memory). The
// module exports one function, `kEntryName` of type `Entry`; the rest of the application it calls it finds in the
// executable, which exports its symbols for it. Once opened the module stays for the life of the process: the toolkit
// cannot be unloaded.
class DesktopHostModule {
public:
    // Starts the host on the display; null when it cannot start there.
    using Entry = StartedDesktopHost* (*)(const char* display);
    static constexpr const char* kFileName = "orvane-qt-host.so";
    static constexpr const char* kEntryName = "orvaneStartDesktopHost";

    // The host on `display` (empty: $DISPLAY) from the module beside this executable. Null when no display answers
    // (the process runs headless); the reason when one does but the module cannot be opened or its host not started.
    [[nodiscard]] static std::expected<std::unique_ptr<StartedDesktopHost>, std::string>
    startOnDisplay(std::string display = {});
    // The same with the module at `module`.
    [[nodiscard]] static std::expected<std::unique_ptr<StartedDesktopHost>, std::string>
    startOnDisplay(const std::filesystem::path& module, std::string display);
};

// Whether an X server accepts a connection on `display`; the toolkits end the process when theirs is refused, so the
// display is asked first.
[[nodiscard]] bool x11DisplayAnswers(const std::string& display);

} // namespace orvane::platform::linux_host
