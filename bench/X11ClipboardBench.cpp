// One clipboard paste on a real X display (Xvfb with openbox, a Tk entry in front), as the clipboard route does it:
// snapshot the user's clipboard (owned by xclip, so every target crosses the X server), write the marked transcript,
// read the change count, post Command-V (Control+V through XTest) and put the snapshot back. The route's fixed waits
// between the paste and the restore are left out: this is our own time, with a target of ≤ 30 ms. The user's copy is
// made again before each paste, outside the timing.
#include "orvane/injection/routes/PasteboardSnapshot.h"
#include "orvane/injection/routes/TranscriptPasteboardWrites.h"
#include "platform/linux/LinuxLog.h"
#include "platform/linux/x11/X11Desktop.h"
#include "tests/support/TestThreadExecutor.h"
#include "tests/support/X11DesktopPeers.h"
#include "tests/support/XvfbDisplay.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <thread>

namespace x11_clipboard_bench {

using namespace orvane;

struct PasteDesktop {
    std::unique_ptr<testsupport::XvfbDisplay> display;
    std::unique_ptr<testsupport::OpenboxWindowManager> windowManager;
    std::unique_ptr<testsupport::TkTextEntry> entry;
    testsupport::TestThreadExecutor executor;
    std::unique_ptr<platform::linux_host::X11Desktop> desktop;
    std::filesystem::path userCopy;
    std::string failure;

    PasteDesktop() {
        auto started = testsupport::XvfbDisplay::start();
        if (!started) {
            failure = started.error();
            return;
        }
        display = std::move(*started);
        auto manager = testsupport::OpenboxWindowManager::start(*display);
        auto tk = manager ? testsupport::TkTextEntry::start(*display, "bench") : std::unexpected(manager.error());
        if (!manager || !tk) {
            failure = manager ? tk.error() : manager.error();
            return;
        }
        windowManager = std::move(*manager);
        entry = std::move(*tk);
        (void)testsupport::runX11Peer(*display, "xdotool", {"windowactivate", "--sync", entry->window()});
        auto connected = platform::linux_host::X11Desktop::connect(executor, {.display = display->name()});
        if (!connected) {
            failure = connected.error();
            return;
        }
        desktop = std::move(*connected);
        userCopy = std::filesystem::temp_directory_path() / "orvane-x11-bench-copy.txt";
        std::ofstream(userCopy) << "what the user copied before dictating";
    }

    // The user copies with another program; returns once the clipboard is theirs.
    bool userCopies() {
        auto& pasteboard = desktop->pasteboard();
        const auto before = pasteboard.changeCount();
        if (!testsupport::runX11Peer(*display, "xclip", {"-selection", "clipboard", "-i", userCopy.string()}))
            return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (pasteboard.changeCount() == before)
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return true;
    }
};

void BM_X11ClipboardPaste(benchmark::State& state) {
    PasteDesktop paste;
    if (!paste.failure.empty()) {
        state.SkipWithError(paste.failure.c_str());
        return;
    }
    auto& pasteboard = paste.desktop->pasteboard();
    auto& keyboard = paste.desktop->keyboard();
    const std::string transcript = "Проверка вставки через буфер обмена.";
    platform::KeyEvent down{.type = platform::KeyEventType::keyDown,
                            .keyCode = platform::key_code::v,
                            .modifierFlags = platform::modifier_flag::command,
                            .sourceUserData = 0x4f52};
    platform::KeyEvent up = down;
    up.type = platform::KeyEventType::keyUp;
    platform::linux_host::LinuxLog log(platform::LogLevel::error);
    const platform::Logger logger(log, "com.varnel.dictation", "injection");
    for (auto _ : state) {
        state.PauseTiming();
        if (!paste.userCopies()) {
            state.SkipWithError("xclip did not take the clipboard");
            return;
        }
        state.ResumeTiming();
        const auto snapshot = PasteboardSnapshot::capture(pasteboard);
        const bool written = writeTranscriptMarked(transcript, pasteboard);
        const auto expected = pasteboard.changeCount();
        const bool posted = keyboard.post(down) && keyboard.post(up);
        const auto restored = snapshot.restore(pasteboard, expected, ClipboardRestoreMarkerMode::legacy, logger);
        if (!written || !posted || snapshot.isUnsafe() || restored != PasteboardRestoreResult::restored) {
            state.SkipWithError("the paste did not go through");
            return;
        }
        benchmark::DoNotOptimize(snapshot.totalBytes);
    }
}
BENCHMARK(BM_X11ClipboardPaste)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);

} // namespace x11_clipboard_bench
