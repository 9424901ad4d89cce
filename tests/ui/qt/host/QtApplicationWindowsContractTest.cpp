#include "tests/platform/contract/ApplicationWindowsContract.h"
#include "tests/platform/contract/ContractTesting.h"
#include "tests/ui/qt/host/QtDesktopWorld.h"

#include <string_view>

namespace orvane::platform {
namespace {

// The Qt Quick windows over the contract's two displays: the port answers for screens from its Screens port, while
// Qt's offscreen display only holds the Qt windows where the frames put them. Nothing here turns Qt's event loop, so
// the contract sees the port's own answers; how Qt's focus, close and resize come back into them is the subject of
// QtApplicationWindowsTest.
struct QtApplicationWindowsWorld {
    static constexpr std::string_view kName = "Qt";
    ui::testing::QtDesktopWorld desktop;
    WindowContractScreens screens;
    ui::QtApplicationWindows windows{desktop.desktop.views(), screens,
                                     Logger(desktop.log, "com.varnel.dictation", "app")};
    ApplicationWindows& port() { return windows; }
};

INSTANTIATE_TYPED_TEST_SUITE_P(QtHost, ApplicationWindowsContract, QtApplicationWindowsWorld,
                               testsupport::ImplementationName);

} // namespace
} // namespace orvane::platform
