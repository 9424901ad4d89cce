/*
 * Checks the typed accessibility read helpers on a simulated desktop driven by virtual time.
 * Attribute reads give nullopt when the value has another type or the read fails, and frame reads
 * need both position and size. Reads under a short messaging time-out must leave the element's
 * time-out as they found it. The fixture builds one native text editor holding "Hello", and each
 * test scripts failures, overrides, hangs or refusals on its field before calling a helper.
 */
#include "orvane/injection/targeting/AXReadHelpers.h"

#include "platform/sim/SimAXFixtures.h"
#include "platform/sim/SimDesktop.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using platform::AXElement;
using platform::AXError;
using platform::AXValue;
using platform::Point;
using platform::Rect;
namespace ax_attribute = platform::ax_attribute;

// Members initialise in declaration order and each uses those above it: the desktop needs time,
// the context and editor need the desktop, and field needs editor.
class AXReadHelpersTest : public ::testing::Test {
protected:
    concurrency::VirtualTime time;
    platform::sim::SimDesktop desktop{time};
    AXReadContext context{desktop.accessibility(), time};
    platform::sim::fixtures::TextFieldHost editor = platform::sim::fixtures::nativeTextEditor(desktop, "Hello");
    AXElement field = desktop.accessibility().element(editor.field);
};

TEST_F(AXReadHelpersTest, ReadsTypedAttributesAndNothingOfAnotherType) {
    EXPECT_EQ(axStringAttribute(context, ax_attribute::role, field), "AXTextArea");
    EXPECT_EQ(axStringAttribute(context, ax_attribute::focused, field), std::nullopt);
    EXPECT_EQ(axElementAttribute(context, ax_attribute::window, field), desktop.accessibility().element(editor.window));
    EXPECT_EQ(axElementAttribute(context, ax_attribute::role, field), std::nullopt);
    editor.field.failAttribute("AXRole", AXError::cannotComplete);
    EXPECT_EQ(axStringAttribute(context, ax_attribute::role, field), std::nullopt);
}

TEST_F(AXReadHelpersTest, ReadsAFrameOnlyWhenPositionAndSizeAreBothThere) {
    EXPECT_EQ(axElementFrame(context, field), (Rect{{110, 110}, {980, 760}}));
    // A size attribute holding a Point instead of a size counts as missing, so the frame is
    // nullopt although the position still reads.
    editor.field.overrideAttribute("AXSize", AXValue(Point{1, 2}));
    EXPECT_EQ(axElementFrame(context, field), std::nullopt);
    // clearOverride returns the node, so this chain restores the size and then makes only the
    // position fail.
    editor.field.clearOverride("AXSize").failAttribute("AXPosition", AXError::noValue);
    EXPECT_EQ(axElementFrame(context, field), std::nullopt);
}

TEST_F(AXReadHelpersTest, RestoresTheUsualTimeOutAfterAShortRead) {
    EXPECT_EQ(axWindowOfElement(context, field, 0.05f), desktop.accessibility().element(editor.window));
    // After the 0.05 s read the helper puts the element back on kInjectionMessagingTimeoutSeconds
    // rather than leaving the short time-out in place.
    EXPECT_EQ(field.handle()->messagingTimeout, kInjectionMessagingTimeoutSeconds);

    const auto application = desktop.accessibility().applicationElement(editor.app.pid);
    EXPECT_EQ(axFocusedWindowOfElement(context, application, 0.05f), desktop.accessibility().element(editor.window));
    EXPECT_EQ(application.handle()->messagingTimeout, kInjectionMessagingTimeoutSeconds);
}

TEST_F(AXReadHelpersTest, LeavesTheTimeOutAloneWhenTheElementRefusedTheShortOne) {
    editor.field.setRefusesMessagingTimeout(true);
    EXPECT_EQ(axWindowOfElement(context, field, 0.05f), desktop.accessibility().element(editor.window));
    // The element refused the short time-out, so nothing is restored either and its time-out stays
    // unset.
    EXPECT_EQ(field.handle()->messagingTimeout, std::nullopt);
}

TEST_F(AXReadHelpersTest, GivesUpOnAHungElementAfterTheShortTimeOut) {
    editor.field.setHung(true);
    const auto before = time.now();
    EXPECT_EQ(axWindowOfElement(context, field, 0.05f), std::nullopt);
    // The 60 ms bound is the 50 ms short time-out plus a margin, so the read must not wait out the
    // usual time-out.
    EXPECT_LT(time.now() - before, std::chrono::milliseconds(60));
}

} // namespace
} // namespace orvane
