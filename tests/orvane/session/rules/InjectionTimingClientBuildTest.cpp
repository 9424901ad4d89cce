/*
 * Checks that the client build reported for injection timing is the process's CFBundleVersion when
 * that value is a string, and n/a when it is missing or of another type, such as an integer. A
 * simulated desktop running on virtual time supplies the process info.
 */
#include "orvane/session/rules/InjectionTimingClientBuild.h"

#include "concurrency/VirtualTime.h"
#include "platform/sim/SimDesktop.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(InjectionTimingClientBuild, IsTheBundleVersionWhenItIsTextElseNotAvailable) {
    concurrency::VirtualTime time;
    platform::sim::SimDesktop desktop{time};
    auto& process = desktop.process();

    process.setInfoValue("CFBundleVersion", platform::PropertyValue(std::string("1874")));
    EXPECT_EQ(injectionTimingClientBuild(process), "1874");

    process.setInfoValue("CFBundleVersion", std::nullopt);
    EXPECT_EQ(injectionTimingClientBuild(process), "n/a");

    process.setInfoValue("CFBundleVersion", platform::PropertyValue(std::int64_t{1874}));
    EXPECT_EQ(injectionTimingClientBuild(process), "n/a") << "a number is not a build text";
}

} // namespace
} // namespace orvane
