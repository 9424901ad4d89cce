/*
 * Runs contract checks against three Pasteboard implementations: a simulated desktop's pasteboard,
 * an in-process Linux pasteboard, and the CLIPBOARD selection of a private X display. The X11
 * world starts the display and opens a connection in its constructor, and records a failure
 * message instead of throwing. SetUp calls unavailable() only on worlds that have it and skips the
 * test when the message is not empty. The tests check clearing, writes that append after what is
 * already there, setData on the first item, and how the change count moves with each.
 */
#include "platform/Pasteboard.h"

#include "concurrency/VirtualTime.h"
#include "platform/linux/InProcessPasteboard.h"
#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/x11/X11Pasteboard.h"
#include "platform/sim/SimDesktop.h"
#include "tests/platform/contract/ContractTesting.h"
#include "tests/support/XvfbDisplay.h"

#include <gtest/gtest.h>

namespace orvane::platform {
namespace {

struct SimPasteboardWorld {
    static constexpr std::string_view kName = "Sim";
    concurrency::VirtualTime time;
    sim::SimDesktop desktop{time};
    Pasteboard& port() { return desktop.pasteboard(); }
};

struct LinuxPasteboardWorld {
    static constexpr std::string_view kName = "Linux";
    linux_host::InProcessPasteboard pasteboard;
    Pasteboard& port() { return pasteboard; }
};

// The CLIPBOARD selection of a private X display.
struct X11PasteboardWorld {
    static constexpr std::string_view kName = "X11";
    // Started as a member initializer with OpenGL left out. A failure is kept as the expected's
    // error and read by the constructor.
    std::expected<std::unique_ptr<testsupport::XvfbDisplay>, std::string> display =
        testsupport::XvfbDisplay::start(testsupport::XvfbDisplay::OpenGl::leftOut);
    // The shared connection is handed to X11Pasteboard::create below.
    std::shared_ptr<linux_host::X11Connection> connection;
    std::unique_ptr<linux_host::X11Pasteboard> pasteboard;
    std::string failure;

    X11PasteboardWorld() {
        // Without a display there is nothing to connect to. The failure message makes SetUp skip
        // the test.
        if (!display) {
            failure = display.error();
            return;
        }
        auto opened = linux_host::X11Connection::open((*display)->name());
        if (!opened) {
            failure = opened.error();
            return;
        }
        connection = *opened;
        // Passes {} for the remaining creation argument.
        pasteboard = linux_host::X11Pasteboard::create(connection, {});
    }
    // An empty string means the world is usable.
    std::string unavailable() const { return failure; }
    Pasteboard& port() { return *pasteboard; }
};

template <class World>
class PasteboardContract : public ::testing::Test {
protected:
    void SetUp() override {
        // The requires-expression is checked at compile time. The simulated and in-process worlds
        // have no unavailable(), so they never skip.
        if constexpr (requires { world.unavailable(); })
            if (auto reason = world.unavailable(); !reason.empty())
                GTEST_SKIP() << reason;
    }

    World world;
    Pasteboard& pasteboard() { return world.port(); }
};

using PasteboardImplementations = ::testing::Types<SimPasteboardWorld, LinuxPasteboardWorld, X11PasteboardWorld>;
TYPED_TEST_SUITE(PasteboardContract, PasteboardImplementations, testsupport::ImplementationName);

// One byte per character; for example, "<b>один</b>" carries the UTF-8 bytes of the Cyrillic text.
PasteboardData pasteboardBytes(std::string_view text) {
    return PasteboardData(text.begin(), text.end());
}

TYPED_TEST(PasteboardContract, ClearingEmptiesThePasteboardAndMovesTheCount) {
    auto& pasteboard = this->pasteboard();
    ASSERT_TRUE(pasteboard.writeItems({PasteboardItem::text("old")}));
    auto before = pasteboard.changeCount();

    // clearContents returns the new change count. It must exceed the count before and match what
    // changeCount() reports afterwards.
    auto cleared = pasteboard.clearContents();
    EXPECT_GT(cleared, before);
    EXPECT_EQ(pasteboard.changeCount(), cleared);
    // A cleared pasteboard reads as an empty list, not as nullopt, and holds no string.
    EXPECT_EQ(pasteboard.items(), std::optional<std::vector<PasteboardItem>>(std::vector<PasteboardItem>{}));
    EXPECT_EQ(pasteboard.string(), std::nullopt);
}

TYPED_TEST(PasteboardContract, WrittenItemsReadBackExactlyAfterThoseAlreadyThere) {
    auto& pasteboard = this->pasteboard();
    // Clears first, so every implementation starts empty and the count it returns is the baseline.
    auto cleared = pasteboard.clearContents();

    PasteboardItem rich = PasteboardItem::text("один");
    rich.setData("public.html", pasteboardBytes("<b>один</b>"));
    // A type with empty data, which must read back as present and empty.
    rich.setData(pasteboard_type::concealed, {});
    // A type that is listed with no data. Reading it as a string gives nullopt.
    rich.representations.push_back({"com.example.lazy", std::nullopt}); // listed, gives no data
    ASSERT_TRUE(pasteboard.writeItems({rich, PasteboardItem::text("два")}));
    auto afterFirst = pasteboard.changeCount();
    EXPECT_GT(afterFirst, cleared);

    // A second write adds after the existing items instead of replacing them, so three items are
    // expected in order.
    ASSERT_TRUE(pasteboard.writeItems({PasteboardItem::text("три")}));
    EXPECT_GT(pasteboard.changeCount(), afterFirst);

    auto items = pasteboard.items();
    ASSERT_TRUE(items);
    EXPECT_EQ(*items, (std::vector<PasteboardItem>{rich, PasteboardItem::text("два"), PasteboardItem::text("три")}));
    // string() with no type reads the first item's text.
    EXPECT_EQ(pasteboard.string(), "один");
    EXPECT_EQ(pasteboard.string("com.example.lazy"), std::nullopt);
}

TYPED_TEST(PasteboardContract, SetDataCreatesTheFirstItemOrAddsToIt) {
    auto& pasteboard = this->pasteboard();
    auto cleared = pasteboard.clearContents();

    // setData on an empty pasteboard creates the first item and moves the count.
    ASSERT_TRUE(pasteboard.setData(pasteboard_type::string, pasteboardBytes("first")));
    auto created = pasteboard.changeCount();
    EXPECT_GT(created, cleared);

    ASSERT_TRUE(pasteboard.setData(pasteboard_type::restored, {}));
    // Further setData calls add a type to the first item or replace one of its types, and leave
    // the count where the first call put it.
    ASSERT_TRUE(pasteboard.setData(pasteboard_type::string, pasteboardBytes("replaced")));
    EXPECT_EQ(pasteboard.changeCount(), created);

    PasteboardItem expected = PasteboardItem::text("replaced");
    // Expected result: a single item holding "replaced" as its string, plus the restored type with
    // empty data.
    expected.setData(pasteboard_type::restored, {});
    EXPECT_EQ(pasteboard.items(), std::optional<std::vector<PasteboardItem>>(std::vector<PasteboardItem>{expected}));
}

} // namespace
} // namespace orvane::platform
