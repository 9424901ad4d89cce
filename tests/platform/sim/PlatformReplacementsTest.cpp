// A platform with some ports replaced hands out the replacements and every other port of the original.
#include "platform/PlatformReplacements.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimHttpNetwork.h"
#include "platform/sim/SimHttpSession.h"

#include <gtest/gtest.h>

namespace orvane::platform::sim {
namespace {

TEST(PlatformReplacements, OnlyTheNamedPortsChange) {
    concurrency::VirtualTime time;
    SimDesktop desktop(time);
    const Platform original = desktop.platform();
    SimHttpNetwork otherNetwork;
    SimHttpSessionFactory otherHttp(otherNetwork);

    // Only http is named in the replacement set. The checks compare addresses, so every other port
    // must be the very object the original platform held.
    const Platform rerouted = withReplacedPorts(original, {.http = &otherHttp});
    EXPECT_EQ(&rerouted.network.http, &otherHttp);
    EXPECT_EQ(&rerouted.audio.aacFileWriter, &original.audio.aacFileWriter);
    EXPECT_EQ(&rerouted.network.webSockets, &original.network.webSockets);
    EXPECT_EQ(&rerouted.keyboard, &original.keyboard);
    EXPECT_EQ(&rerouted.hudPanel, &original.hudPanel);

    // An empty replacement set yields a platform whose ports are all the original ones.
    const Platform unchanged = withReplacedPorts(original, {});
    EXPECT_EQ(&unchanged.network.http, &original.network.http);
    EXPECT_EQ(&unchanged.statusBar, &original.statusBar);
}

TEST(PlatformReplacements, TheOptionalPortsCarryOver) {
    concurrency::VirtualTime time;
    // The desktop is built with the optional primary selection turned on.
    SimDesktop desktop(time, {.primarySelection = true});
    const Platform original = desktop.platform();

    const Platform rerouted = withReplacedPorts(original, {});
    // Optional ports are pointers and carry over as they are, set or not.
    EXPECT_EQ(rerouted.primarySelection, &desktop.primarySelection());
    EXPECT_EQ(rerouted.softwareUpdater, original.softwareUpdater);
}

} // namespace
} // namespace orvane::platform::sim
