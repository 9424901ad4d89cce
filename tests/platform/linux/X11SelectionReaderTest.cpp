// The selection reader against owners of the tests' own whose every step waits until the test lets it go: what an
// owner sends after its read ended (a late answer, the chunks of a transfer the read gave up) reaches no later read.
#include "platform/linux/x11/X11SelectionReader.h"

#include "platform/linux/x11/X11Connection.h"
#include "tests/platform/contract/ContractTesting.h"
#include "tests/support/HeldSelectionOwner.h"
#include "tests/support/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <span>

namespace orvane::platform::linux_host {
namespace {

using namespace std::chrono_literals;
using HeldOwner = testsupport::HeldSelectionOwner;
using ReaderResult = std::expected<X11SelectionReader::Read, X11SelectionReader::Failure>;

// How the first read of a case ends, with its owner's next step still to come.
enum class ReaderFirstEnd { timedOut, tooLarge, abandoned };

struct ReaderLateStepCase {
    const char* name;
    // The first owner's transfer: incremental in chunks of this size, or none for the whole text at once.
    std::optional<std::size_t> firstChunkBytes;
    ReaderFirstEnd firstEnd;
    // What the first owner says once its late step went through.
    std::string_view lateStep;
};

// Distinct letters, so that a piece of one in the other shows.
const std::string kReaderFirstText(64, 'a');
const std::string kReaderSecondText = "the second owner's own words";

std::string readerOutcome(const ReaderResult& result) {
    if (!result)
        return "failure " + std::to_string(static_cast<int>(result.error()));
    return std::string(result->bytes.begin(), result->bytes.end());
}

class X11SelectionReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = testsupport::XvfbDisplay::start(testsupport::XvfbDisplay::OpenGl::leftOut);
        if (!started)
            GTEST_SKIP() << started.error();
        display = std::move(*started);
        auto opened = X11Connection::open(display->name());
        ASSERT_TRUE(opened) << opened.error();
        connection = *opened;
        // Each answer may take as long as the test needs to let it go.
        reader = std::make_unique<X11SelectionReader>(
            *connection, X11SelectionReader::Limits{.answerLimit = testsupport::kRealWaitLimit});
    }
    void TearDown() override {
        reader.reset();
        connection.reset();
    }

    // The windows of this test's connection, as the server has them once every notice it sent us was handled.
    std::size_t windowsOfOurs() {
        connection->sync();
        auto* xcb = connection->xcb();
        X11Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(xcb, xcb_query_tree(xcb, connection->root()), nullptr));
        if (!tree)
            return 0;
        const auto* setup = xcb_get_setup(xcb);
        const std::span children(xcb_query_tree_children(tree.get()),
                                 static_cast<std::size_t>(xcb_query_tree_children_length(tree.get())));
        return static_cast<std::size_t>(std::ranges::count_if(children, [&](xcb_window_t window) {
            return (window & ~setup->resource_id_mask) == setup->resource_id_base;
        }));
    }
    std::unique_ptr<HeldOwner> own(const HeldOwner::Options& options) {
        auto started = HeldOwner::start(*display, options);
        EXPECT_TRUE(started) << started.error();
        return started ? std::move(*started) : nullptr;
    }
    // A read of PRIMARY as UTF-8 on a thread of its own (the probe's reads run on one), its deadline counted from its
    // start.
    std::future<ReaderResult> readElsewhere(std::chrono::milliseconds limit, std::size_t budget,
                                            const std::atomic<bool>& abandoned) {
        return std::async(std::launch::async, [this, limit, budget, &abandoned] {
            return reader->read(
                XCB_ATOM_PRIMARY, connection->atom("UTF8_STRING"), std::chrono::steady_clock::now() + limit,
                [&] { return abandoned.load(); }, budget);
        });
    }
    static ReaderResult outcomeOf(std::future<ReaderResult>& read) {
        if (read.wait_for(testsupport::kRealWaitLimit) != std::future_status::ready) {
            ADD_FAILURE() << "the read never ended";
            return std::unexpected(X11SelectionReader::Failure::refused);
        }
        return read.get();
    }
    // The owner printed `line` next of the lines that matter here.
    static void expectLine(HeldOwner& owner, std::string_view line) {
        const auto printed = owner.awaitLine({line}, testsupport::kRealWaitLimit);
        ASSERT_TRUE(printed) << "no \"" << line << "\" from the owner: " << owner.output();
    }

    // Ends a first read of `owner` the case's way: its next step (the answer, or a chunk it was asked for) stays held.
    void endFirstRead(HeldOwner& owner, ReaderFirstEnd end) {
        std::atomic<bool> abandoned{false};
        switch (end) {
        case ReaderFirstEnd::timedOut: {
            // The probe's budget; the answer is held past it.
            auto first = readElsewhere(180ms, 1024, abandoned);
            EXPECT_EQ(outcomeOf(first), std::unexpected(X11SelectionReader::Failure::timedOut));
            expectLine(owner, "asked UTF8_STRING");
            return;
        }
        case ReaderFirstEnd::tooLarge: {
            // Refused on the size the header announces: deleting the header asks the owner for its first chunk.
            auto first = readElsewhere(testsupport::kRealWaitLimit, kReaderFirstText.size() / 2, abandoned);
            expectLine(owner, "asked UTF8_STRING");
            owner.letGo();
            expectLine(owner, "answered");
            EXPECT_EQ(outcomeOf(first), std::unexpected(X11SelectionReader::Failure::tooLarge));
            expectLine(owner, "deleted");
            return;
        }
        case ReaderFirstEnd::abandoned: {
            // Given up after the first chunk, which the read deleted: the owner is asked for the second.
            auto first = readElsewhere(testsupport::kRealWaitLimit, 1024, abandoned);
            expectLine(owner, "asked UTF8_STRING");
            owner.letGo();
            expectLine(owner, "answered");
            expectLine(owner, "deleted");
            owner.letGo();
            expectLine(owner, "sent");
            expectLine(owner, "deleted");
            abandoned = true;
            EXPECT_EQ(outcomeOf(first), std::unexpected(X11SelectionReader::Failure::abandoned));
            return;
        }
        }
    }

    std::unique_ptr<testsupport::XvfbDisplay> display;
    std::shared_ptr<X11Connection> connection;
    std::unique_ptr<X11SelectionReader> reader;
};

// A busy owner's step comes after its read ended, while the next read waits for the next owner's chunk (the moment a
// stray value on the reader's property would be taken for it): the next read gives the next owner's text. The late
// step lands in the window of its own read, unharmed (an owner that found its requestor gone might exit), and that
// window goes once it came: nothing of the reads stays behind. The reader then reads plain and incremental owners
// whole.
TEST_F(X11SelectionReaderTest, AStepAnOwnerTakesAfterItsReadEndedNeverReachesALaterRead) {
    const ReaderLateStepCase cases[] = {
        {"a plain answer after the read timed out", std::nullopt, ReaderFirstEnd::timedOut, "answered"},
        {"a chunk asked for by a read that refused the value as too large", kReaderFirstText.size(),
         ReaderFirstEnd::tooLarge, "sent"},
        {"a chunk asked for by a read given up in the middle", 16, ReaderFirstEnd::abandoned, "sent"},
    };
    for (const auto& late : cases) {
        SCOPED_TRACE(late.name);
        const auto windowsBefore = windowsOfOurs();
        auto first = own({.text = kReaderFirstText, .chunkBytes = late.firstChunkBytes});
        ASSERT_TRUE(first);
        endFirstRead(*first, late.firstEnd);

        // The next owner takes the selection, and its read begins with its header.
        auto second = own({.text = kReaderSecondText, .chunkBytes = kReaderSecondText.size()});
        ASSERT_TRUE(second);
        std::atomic<bool> abandoned{false};
        auto read = readElsewhere(testsupport::kRealWaitLimit, 1024, abandoned);
        expectLine(*second, "asked UTF8_STRING");
        second->letGo();
        expectLine(*second, "answered");
        expectLine(*second, "deleted");

        first->letGo();
        const auto lateStep = first->awaitLine({"answered", "sent", "gone"}, testsupport::kRealWaitLimit);
        ASSERT_TRUE(lateStep) << first->output();

        second->letGo();
        expectLine(*second, "sent");
        second->letGo();
        expectLine(*second, "done");
        EXPECT_EQ(readerOutcome(outcomeOf(read)), kReaderSecondText);
        EXPECT_EQ(*lateStep, late.lateStep) << first->output();
        EXPECT_EQ(windowsOfOurs(), windowsBefore);

        for (const auto chunkBytes : {std::optional<std::size_t>{}, std::optional<std::size_t>{5}}) {
            const std::string text = chunkBytes ? "an incremental owner's words" : "a plain owner's words";
            auto next = own({.text = text, .chunkBytes = chunkBytes, .prompt = true});
            ASSERT_TRUE(next);
            auto again = readElsewhere(testsupport::kRealWaitLimit, 1024, abandoned);
            EXPECT_EQ(readerOutcome(outcomeOf(again)), text);
        }
        EXPECT_EQ(windowsOfOurs(), windowsBefore);
    }
}

// Owners that never answer keep no more windows waiting than the reader keeps: the oldest goes to make room, and its
// owner, answering at last, finds it gone (the price of the bound); the others' answers land in theirs, which go then.
TEST_F(X11SelectionReaderTest, NoMoreWindowsWaitForOwnersThatStillOweAnAnswerThanTheReaderKeeps) {
    reader = std::make_unique<X11SelectionReader>(
        *connection, X11SelectionReader::Limits{.answerLimit = testsupport::kRealWaitLimit, .keptWindows = 2});
    const auto windowsBefore = windowsOfOurs();
    auto owner = own({.text = "held"});
    ASSERT_TRUE(owner);
    for (int asked = 0; asked < 3; ++asked) {
        // Given up as soon as it asked.
        const auto read = reader->read(
            XCB_ATOM_PRIMARY, connection->atom("UTF8_STRING"),
            std::chrono::steady_clock::now() + testsupport::kRealWaitLimit, [] { return true; }, 1024);
        EXPECT_EQ(read, std::unexpected(X11SelectionReader::Failure::abandoned));
        expectLine(*owner, "asked UTF8_STRING");
    }
    EXPECT_EQ(windowsOfOurs(), windowsBefore + 2);
    // It answers in the order it was asked.
    for (const std::string_view expected : {"gone", "answered", "answered"}) {
        owner->letGo();
        EXPECT_EQ(owner->awaitLine({"answered", "gone"}, testsupport::kRealWaitLimit), expected) << owner->output();
    }
    EXPECT_EQ(windowsOfOurs(), windowsBefore);
}

} // namespace
} // namespace orvane::platform::linux_host
