// Cost of the accessibility port over AT-SPI against a real GTK 3 application (the test application, on the tests'
// private desktop), in wall time since the work is another process answering over D-Bus:
// - the press-time capture of the focused element (FocusedElementCapture::capture as the hotkey press runs it) with
//   the application's one-line entry focused; target 20 ms. Argument 0: the whole Linux path, the frontmost application
//   and its identity from the X11 workspace; 1: the accessibility part alone, a fixed workspace naming the application;
// - one verified value write of the port's part: the settable test, the snapshot reads, the write of the value and
//   of the caret, and the read-back of both (the delivery route's own 60 ms wait before its read-back is not ours).
#include "concurrency/RealClocks.h"
#include "orvane/injection/targeting/FocusCaptureContext.h"
#include "orvane/injection/targeting/FocusedElementCapture.h"
#include "platform/linux/LinuxLog.h"
#include "platform/linux/atspi/AtspiAccessibility.h"
#include "platform/linux/x11/X11Desktop.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimPreferences.h"
#include "tests/orvane/injection/targeting/InjectionTestDoubles.h"
#include "tests/support/AccessibilityDesktop.h"
#include "tests/support/GtkFieldsApplication.h"
#include "tests/support/TestThreadExecutor.h"

#include <benchmark/benchmark.h>

namespace {

using namespace orvane;

// The GTK application with its entry focused, the X11 desktop, and the port with the X11 desktop's workspace or (with
// `fixedWorkspace`) a simulated one that names the application frontmost.
struct AtspiBenchDesktop {
    platform::linux_host::LinuxLog log{platform::LogLevel::error};
    concurrency::VirtualTime fixedTime;
    platform::sim::SimDesktop fixed{fixedTime};
    testsupport::TestThreadExecutor main;
    std::unique_ptr<testsupport::GtkFieldsApplication> app;
    std::unique_ptr<platform::linux_host::X11Desktop> x11;
    std::unique_ptr<platform::linux_host::AtspiAccessibility> port;
    std::string failure;

    explicit AtspiBenchDesktop(bool fixedWorkspace = false) {
        auto desktop = testsupport::AccessibilityDesktop::shared();
        if (!desktop) {
            failure = desktop.error();
            return;
        }
        auto launched = testsupport::GtkFieldsApplication::launch(**desktop);
        if (!launched) {
            failure = launched.error();
            return;
        }
        app = std::move(*launched);
        auto connected = platform::linux_host::X11Desktop::connect(main, {.display = (*desktop)->display()});
        if (!connected) {
            failure = connected.error();
            return;
        }
        x11 = std::move(*connected);
        if (fixedWorkspace)
            fixed.launchFrontmost({.bundleIdentifier = "gtk_fields_app", .name = "Orvane fields", .pid = app->pid()});
        auto started = platform::linux_host::AtspiAccessibility::start(main, &workspace(fixedWorkspace), {});
        if (!started) {
            failure = started.error();
            return;
        }
        port = std::move(*started);
        if (!app->setText("plain", "Hello") || !app->focus("plain")) {
            failure = "the GTK application did not take the focus";
            return;
        }
        // The focus event reaches the port on its own time.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            auto focused = port->elementAttribute(port->systemWideElement(), "AXFocusedUIElement");
            if (focused && port->stringAttribute(focused, "AXRole") == "AXTextField")
                return;
            static_cast<void>(main.waitForDueWork(std::chrono::milliseconds(10)));
        }
        failure = "the port never saw the entry focused";
    }

    platform::Workspace& workspace(bool fixedWorkspace) {
        return fixedWorkspace ? static_cast<platform::Workspace&>(fixed.workspace()) : x11->workspace();
    }
};

void atspiPressTimeCapture(benchmark::State& state) {
    const bool fixedWorkspace = state.range(0) == 1;
    AtspiBenchDesktop desktop(fixedWorkspace);
    if (!desktop.failure.empty()) {
        state.SkipWithError(desktop.failure.c_str());
        return;
    }
    concurrency::RealClocks clocks;
    platform::sim::SimPreferencesSuite defaults{"channel"};
    testsupport::FakeInjectionRescues rescues{*desktop.port};
    const FocusCaptureContext context{*desktop.port, desktop.workspace(fixedWorkspace),
                                      clocks,        defaults,
                                      rescues,       platform::Logger(desktop.log, "bench", "injection")};
    for (auto _ : state) {
        auto capture = FocusedElementCapture::capture(context);
        if (!capture || capture->role != "AXTextField" || !capture->pressFieldFrame) {
            state.SkipWithError("the capture did not find the focused entry");
            return;
        }
        benchmark::DoNotOptimize(capture);
    }
}
BENCHMARK(atspiPressTimeCapture)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void atspiVerifiedValueWrite(benchmark::State& state) {
    AtspiBenchDesktop desktop;
    if (!desktop.failure.empty()) {
        state.SkipWithError(desktop.failure.c_str());
        return;
    }
    auto& ax = *desktop.port;
    const auto field = ax.elementAttribute(ax.systemWideElement(), "AXFocusedUIElement");
    std::int64_t round = 0;
    for (auto _ : state) {
        const std::string written = "Hello world " + std::to_string(++round);
        const auto caret = platform::AXTextRange{static_cast<std::int64_t>(written.size()), 0};
        const bool settable = ax.isAttributeSettable(field, "AXValue").value_or(false);
        const auto before = ax.stringAttribute(field, "AXValue");
        const auto range = ax.copyAttributeValue(field, "AXSelectedTextRange");
        const bool landed =
            settable && before && range &&
            ax.setAttributeValue(field, "AXValue", platform::AXValue(written)) == platform::AXError::success &&
            ax.setAttributeValue(field, "AXSelectedTextRange", platform::AXValue(caret)) ==
                platform::AXError::success &&
            ax.stringAttribute(field, "AXValue") == written &&
            ax.copyAttributeValue(field, "AXSelectedTextRange") ==
                platform::AXResult<platform::AXValue>(platform::AXValue(caret));
        if (!landed) {
            state.SkipWithError("the value write did not read back");
            return;
        }
    }
}
BENCHMARK(atspiVerifiedValueWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
