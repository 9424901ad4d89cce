/*
 * Checks that FoundationServices::make derives every service from the channel of the process's
 * bundle identifier. Those services are the channel contract, the defaults suite, the logger
 * subsystem, the private-file root and the baked client configuration. The test runs on a
 * simulated desktop with virtual time and a temporary directory as the file-system root. make
 * receives only the process, log, preferences, file-system and crypto ports of that platform.
 */
#include "orvane/foundation/FoundationServices.h"

#include "concurrency/VirtualTime.h"
#include "platform/sim/SimDesktop.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace {

using orvane::FoundationServices;

// Picks out the five ports that make takes from the full platform. The designated initializers
// must follow the member order of Ports.
FoundationServices::Ports foundationPorts(orvane::platform::Platform& platform) {
    return {.process = platform.process,
            .log = platform.log,
            .preferences = platform.preferences,
            .fileSystem = platform.fileSystem,
            .crypto = platform.crypto};
}

TEST(FoundationServices, EverythingFollowsTheChannelOfTheBundleIdentifier) {
    orvane::concurrency::VirtualTime time;
    const orvane::testsupport::TemporaryDirectory base;
    orvane::platform::sim::SimDesktop desktop(
        time, {.fileSystemRoot = base.path(), .ownBundleIdentifier = "com.varnel.dictation.preview"});
    // Set before make runs, so the baked client config reads jwtOnly from the process info.
    desktop.process().setInfoValue("OVClientAuthMode", orvane::platform::PropertyValue("jwtOnly"));
    orvane::platform::Platform platform = desktop.platform();

    const FoundationServices services = FoundationServices::make(foundationPorts(platform));
    EXPECT_EQ(services.channelContract->channel, orvane::AppChannel::preview);
    EXPECT_EQ(services.channelDefaults->name(), "com.varnel.dictation.v2.preview.defaults");
    EXPECT_EQ(services.loggers.cloud.subsystem(), "com.varnel.dictation.preview");
    // The preview channel's private root folder is named Orvane Preview v2, distinct from the
    // other channels.
    EXPECT_EQ(services.privateFiles->privateRoot().filename(), "Orvane Preview v2");
    EXPECT_EQ(services.bakedClientConfig->clientAuthMode(), orvane::BakedClientConfig::ClientAuthMode::jwtOnly);
    EXPECT_EQ(services.bakedClientConfig->authenticationExperience(),
              orvane::AppAuthenticationExperience::buildConfigured);

    // A private file goes where the boundary says, with the channel's folder made private on the way.
    const auto diagnostics = services.privateFiles->diagnosticsDirectory();
    // Reading the file back through the same diagnostics directory confirms that the atomic write
    // landed at the named path with the exact contents.
    services.privateFiles->writeFileAtomically(std::string_view("{}"), diagnostics / "lifecycle-v1", diagnostics);
    EXPECT_EQ(services.privateFiles->readTextFile(diagnostics / "lifecycle-v1", diagnostics, 4096), "{}");
}

TEST(FoundationServices, ABuildOutsideTheChannelTableStopsBeforeTouchingAnything) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    orvane::concurrency::VirtualTime time;
    // com.orvane.app matches no channel, so make must abort with the channel message.
    orvane::platform::sim::SimDesktop desktop(time, {.ownBundleIdentifier = "com.orvane.app"});
    orvane::platform::Platform platform = desktop.platform();
    EXPECT_DEATH(FoundationServices::make(foundationPorts(platform)), "belongs to no build channel");
}

} // namespace
