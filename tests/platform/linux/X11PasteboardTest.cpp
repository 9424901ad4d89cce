#include "platform/linux/x11/X11Pasteboard.h"

#include "platform/linux/x11/X11Connection.h"
#include "tests/platform/contract/ContractTesting.h"
#include "tests/support/BuildLocations.h"
#include "tests/support/CopyQClipboardManager.h"
#include "tests/support/MinimalClipboardManager.h"
#include "tests/support/X11DesktopPeers.h"
#include "tests/support/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's count of what its allocator holds (GCC ships the function, not its header).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace orvane::platform::linux_host {
namespace {

std::string clipboardTestText(std::size_t size) {
    // Printable and varied, so that a chunk boundary in the wrong place shows.
    std::mt19937 random(7);
    std::string text(size, ' ');
    for (auto& c : text)
        c = static_cast<char>('a' + random() % 26);
    return text;
}

// The transcript as the paste route writes it: marked transient and concealed, ahead of its text.
PasteboardItem clipboardTestMarkedTranscript(std::string_view text) {
    PasteboardItem item;
    item.setData(pasteboard_type::transient, {});
    item.setData(pasteboard_type::concealed, {});
    item.setString(pasteboard_type::string, text);
    return item;
}

// What the process's heap holds now, over all threads (the sanitizer's allocator counts it in a sanitized build).
std::size_t clipboardTestHeldHeapBytes() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const auto info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// The most the heap held above where it stood when this began, sampled every millisecond until `growth`.
class ClipboardTestHeapPeak {
public:
    ClipboardTestHeapPeak() : start_(clipboardTestHeldHeapBytes()), peak_(start_) {
        sampler_ = std::thread([this] {
            while (!done_) {
                peak_ = std::max(peak_.load(), clipboardTestHeldHeapBytes());
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~ClipboardTestHeapPeak() { (void)growth(); }
    std::size_t growth() {
        done_ = true;
        if (sampler_.joinable())
            sampler_.join();
        peak_ = std::max(peak_.load(), clipboardTestHeldHeapBytes());
        return peak_ - start_;
    }

private:
    std::size_t start_;
    std::atomic<std::size_t> peak_;
    std::atomic<bool> done_{false};
    std::thread sampler_;
};

class X11PasteboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = testsupport::XvfbDisplay::start(testsupport::XvfbDisplay::OpenGl::leftOut);
        if (!started)
            GTEST_SKIP() << started.error();
        display = std::move(*started);
        scratch = std::filesystem::temp_directory_path() / ("orvane-x11-pasteboard-" + std::to_string(::getpid()));
        std::filesystem::create_directories(scratch);
    }
    void TearDown() override {
        pasteboard.reset();
        connection.reset();
        std::error_code ignored;
        std::filesystem::remove_all(scratch, ignored);
    }

    X11Pasteboard& open(X11Pasteboard::Options options = {}) {
        auto opened = X11Connection::open(display->name());
        EXPECT_TRUE(opened) << opened.error();
        connection = *opened;
        pasteboard = X11Pasteboard::create(connection, options);
        return *pasteboard;
    }
    std::filesystem::path file(const std::string& name, const std::string& content) {
        auto path = scratch / name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    // Another program copies. xclip's request to own the clipboard leaves with its background copy, a moment after
    // the command returned: the copy is made once the count moved.
    void xclipCopies(const std::string& text) {
        const auto before = pasteboard->changeCount();
        auto copied =
            testsupport::runX11Peer(*display, "xclip", {"-selection", "clipboard", "-i", file("in", text).string()});
        ASSERT_TRUE(copied) << copied.error();
        ASSERT_TRUE(countMovesPast(before));
    }
    // xsel offers anything above its request size incrementally; its background copy takes the clipboard a moment
    // after the command returns.
    void xselCopies(const std::string& text) {
        const auto before = pasteboard->changeCount();
        auto copied = testsupport::runX11Peer(*display, "xsel", {"--clipboard", "--input"}, file("big", text));
        ASSERT_TRUE(copied) << copied.error();
        ASSERT_TRUE(countMovesPast(before));
    }
    std::string peerReads(const std::string& program, const std::vector<std::string>& arguments) {
        auto read = testsupport::runX11Peer(*display, program, arguments);
        EXPECT_TRUE(read) << read.error();
        return read.value_or("");
    }
    // Waits until the count moved past `before` (a peer that takes the clipboard in the background).
    bool countMovesPast(std::int64_t before) {
        const auto deadline = std::chrono::steady_clock::now() + testsupport::kRealWaitLimit;
        while (pasteboard->changeCount() == before)
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return true;
    }

    std::unique_ptr<testsupport::XvfbDisplay> display;
    std::shared_ptr<X11Connection> connection;
    std::unique_ptr<X11Pasteboard> pasteboard;
    std::filesystem::path scratch;
};

TEST_F(X11PasteboardTest, AClipboardNobodyOwnsIsEmptyNotMissing) {
    auto& board = open();
    EXPECT_EQ(board.items(), std::optional(std::vector<PasteboardItem>{}));
}

TEST_F(X11PasteboardTest, TextCopiedByAnotherProgramReadsBackAsUtf8AndMovesTheCount) {
    auto& board = open();
    const auto before = board.changeCount();
    xclipCopies("Привет, мир — 🙂");
    EXPECT_GT(board.changeCount(), before);
    EXPECT_EQ(board.string(), "Привет, мир — 🙂");
    auto items = board.items();
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ(items->front().representations.front().type, pasteboard_type::string);
}

TEST_F(X11PasteboardTest, OurTranscriptReachesOtherProgramsWithItsTargetsAndMarkers) {
    auto& board = open();
    board.clearContents();
    auto item = PasteboardItem::text("Ёлка в «тексте»");
    item.setData(pasteboard_type::transient, {});
    item.setData(pasteboard_type::concealed, {});
    ASSERT_TRUE(board.writeItems({item}));

    EXPECT_EQ(peerReads("xclip", {"-selection", "clipboard", "-o"}), "Ёлка в «тексте»");
    EXPECT_EQ(peerReads("xsel", {"--clipboard", "--output"}), "Ёлка в «тексте»");
    EXPECT_EQ(peerReads("xclip", {"-selection", "clipboard", "-o", "-t", "text/plain;charset=utf-8"}),
              "Ёлка в «тексте»");
    const auto targets = peerReads("xclip", {"-selection", "clipboard", "-o", "-t", "TARGETS"});
    for (const auto* expected : {"TARGETS", "UTF8_STRING", "text/plain;charset=utf-8", "org.nspasteboard.TransientType",
                                 "org.nspasteboard.ConcealedType"})
        EXPECT_NE(targets.find(expected), std::string::npos) << expected << " missing from\n" << targets;
    // Latin-1 cannot carry Ё: no STRING target rather than a wrong one.
    EXPECT_EQ(targets.find("\nSTRING"), std::string::npos) << targets;
}

// Answering other programs takes a thread of the pasteboard's own, started by the first program that asks: a
// pasteboard nobody has pasted from costs none, even while it owns the clipboard.
TEST_F(X11PasteboardTest, TheAnsweringThreadStartsWithTheFirstPasteFromUs) {
    const auto threads = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                             std::filesystem::directory_iterator());
    };
    auto opened = X11Connection::open(display->name());
    ASSERT_TRUE(opened) << opened.error();
    connection = *opened;
    const auto withConnection = threads();
    pasteboard = X11Pasteboard::create(connection, {});
    pasteboard->clearContents();
    ASSERT_TRUE(pasteboard->writeItems({PasteboardItem::text("first paste")}));
    EXPECT_EQ(threads(), withConnection) << "owning the clipboard, nothing asked yet";

    EXPECT_EQ(peerReads("xclip", {"-selection", "clipboard", "-o"}), "first paste");
    EXPECT_EQ(threads(), withConnection + 1) << "after the first paste";
    EXPECT_EQ(peerReads("xsel", {"--clipboard", "--output"}), "first paste");
    EXPECT_EQ(threads(), withConnection + 1) << "a second paste starts no other";
}

TEST_F(X11PasteboardTest, AMebibyteCrossesInChunksBothWays) {
    auto& board = open();
    const auto big = clipboardTestText(1u << 20);
    xselCopies(big);
    std::size_t chunks = 0;
    board.setReadProgressObserver([&](std::size_t) { ++chunks; });
    const auto read = board.string();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size(), big.size());
    EXPECT_TRUE(*read == big);
    EXPECT_GT(chunks, 1u);

    board.clearContents();
    const auto ours = clipboardTestText((1u << 20) + 17);
    ASSERT_TRUE(board.writeItems({PasteboardItem::text(ours)}));
    const auto theirs = peerReads("xclip", {"-selection", "clipboard", "-o"});
    EXPECT_EQ(theirs.size(), ours.size());
    EXPECT_TRUE(theirs == ours);
}

TEST_F(X11PasteboardTest, AnOwnerThatNeverAnswersLeavesTheItemListMissing) {
    auto& board = open({.limits = {.answerLimit = std::chrono::milliseconds(300)}});
    const auto before = board.changeCount();
    auto owner = testsupport::X11PeerProcess::start(
        *display, "xclip", {"-quiet", "-selection", "clipboard", "-i", file("owned", "the user's only copy").string()});
    ASSERT_TRUE(owner) << owner.error();
    ASSERT_TRUE(countMovesPast(before));
    ::kill((*owner)->pid(), SIGSTOP);

    EXPECT_EQ(board.items(), std::nullopt);
    EXPECT_EQ(board.string(), std::nullopt);
}

TEST_F(X11PasteboardTest, AValueOverTheSizeCapIsListedWithoutDataNeverAsEmpty) {
    auto& board = open({.limits = {.maximumBytes = 1024}});
    xclipCopies(clipboardTestText(4096));
    auto items = board.items();
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ(items->front().representations.front(),
              (PasteboardRepresentation{std::string(pasteboard_type::string), std::nullopt}));
    EXPECT_EQ(board.string(), std::nullopt);
}

// Each target fits the cap of one, but not both together: the read stops at the total, and the target that did not fit
// is listed without data (a snapshot of it is then unsafe to overwrite, so nothing of the user's is lost).
TEST_F(X11PasteboardTest, TargetsBeyondTheTotalCapAreListedWithoutData) {
    auto& board = open({.limits = {.maximumBytes = 1u << 20}, .maximumTotalBytes = 1u << 20});
    auto otherConnection = X11Connection::open(display->name());
    ASSERT_TRUE(otherConnection);
    auto other = X11Pasteboard::create(*otherConnection, {});
    PasteboardItem copied = PasteboardItem::text(clipboardTestText(600u << 10));
    copied.setData("text/html", PasteboardData(600u << 10, 'h'));
    const auto before = board.changeCount();
    ASSERT_TRUE(other->writeItems({copied}));
    ASSERT_TRUE(countMovesPast(before));

    auto items = board.items();
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1u);
    const auto& representations = items->front().representations;
    ASSERT_EQ(representations.size(), 2u);
    EXPECT_EQ(std::ranges::count_if(representations, [](const auto& each) { return each.data.has_value(); }), 1);
}

// An owner that stops in the middle of a long transfer: each chunk may take the answer limit, but the whole read ends
// at its own limit, long before.
TEST_F(X11PasteboardTest, AReadEndsAtItsTimeLimitWhateverEachAnswerMayTake) {
    auto& board = open({.limits = {.answerLimit = std::chrono::seconds(60)}, .readLimit = std::chrono::seconds(1)});
    // xsel offers anything above its request size incrementally; kept in the foreground, its pid is the owner's.
    const auto before = board.changeCount();
    const auto input = file("long", clipboardTestText(4u << 20));
    auto owner = testsupport::X11PeerProcess::start(
        *display, "sh", {"-c", "exec xsel --nodetach --clipboard --input < '" + input.string() + "'"});
    ASSERT_TRUE(owner) << owner.error();
    ASSERT_TRUE(countMovesPast(before));
    bool stopped = false;
    board.setReadProgressObserver([&](std::size_t) {
        if (!std::exchange(stopped, true))
            ::kill((*owner)->pid(), SIGSTOP);
    });
    const auto started = std::chrono::steady_clock::now();
    auto items = board.items();
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(stopped);
    ::kill((*owner)->pid(), SIGCONT);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ(items->front().dataForType(pasteboard_type::string), std::nullopt);
    EXPECT_LT(took, std::chrono::seconds(30));
}

// Owners that trickle their value a byte at a time, each just in time, or flood it in chunks as large as the server
// takes (announcing a tiny value, forging notices of more): the whole read ends at its time limit, or at its size cap,
// holding about the cap meanwhile; the clipboard then reads as unreadable (nothing of it is overwritten), never as
// empty. The limits are the ones the application runs with.
TEST_F(X11PasteboardTest, ATricklingOrFloodingOwnerGetsAReadBoundedInTimeAndMemory) {
    struct HostileCase {
        const char* name;
        std::vector<std::string> arguments;
    };
    const HostileCase cases[] = {{"trickle", {"trickle", "200"}},
                                 {"trickle under many names", {"trickle", "200", "5000"}},
                                 {"flood", {"flood", "0"}}};
    const X11Pasteboard::Options limits{};
    // Beyond the limit: one answer in the middle of being read, on a machine busy with sanitized builds.
    const auto timeMargin = std::chrono::milliseconds(1000);
    // Beyond the cap: one reply of the server in the middle of being read, and the reading's own bookkeeping.
    const std::size_t memoryMargin = 12u << 20;
    auto& board = open(limits);
    for (const auto& hostile : cases) {
        SCOPED_TRACE(hostile.name);
        const auto before = board.changeCount();
        auto owner = testsupport::X11PeerProcess::start(*display, testsupport::kHostileClipboardOwnerExecutable,
                                                        hostile.arguments);
        ASSERT_TRUE(owner) << owner.error();
        ASSERT_TRUE(countMovesPast(before)) << (*owner)->errors();

        ClipboardTestHeapPeak heap;
        const auto started = std::chrono::steady_clock::now();
        auto items = board.items();
        const auto took = std::chrono::steady_clock::now() - started;
        const auto held = heap.growth();

        // No list at all, or one whose every type is listed without data.
        if (items) {
            ASSERT_EQ(items->size(), 1u);
            ASSERT_FALSE(items->front().representations.empty());
            for (const auto& representation : items->front().representations)
                EXPECT_FALSE(representation.data) << representation.type;
        }
        EXPECT_LT(took, limits.readLimit + timeMargin)
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
        EXPECT_LT(held, limits.maximumTotalBytes + memoryMargin) << (held >> 20) << " MiB";
    }
}

// A value near the cap, from an owner that says how large it is (as toolkits and our own pasteboard do): read whole,
// holding about its own size on the way, never a copy of it beside it.
TEST_F(X11PasteboardTest, AValueNearTheCapIsReadWholeHoldingAboutItsSize) {
    // Not a measure of time: a limit that a sanitized build on a busy machine meets with room to spare.
    auto& board = open({.readLimit = std::chrono::seconds(60)});
    auto otherConnection = X11Connection::open(display->name());
    ASSERT_TRUE(otherConnection);
    auto other = X11Pasteboard::create(*otherConnection, {});
    const std::size_t size = 60u << 20;
    PasteboardItem copied;
    copied.setData("application/octet-stream", PasteboardData(size, 'v'));
    const auto before = board.changeCount();
    ASSERT_TRUE(other->writeItems({copied}));
    ASSERT_TRUE(countMovesPast(before));

    ClipboardTestHeapPeak heap;
    auto items = board.items();
    const auto held = heap.growth();
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1u);
    const auto value = items->front().dataForType("application/octet-stream");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->size(), size);
    EXPECT_EQ(std::ranges::count(*value, 'v'), static_cast<std::ptrdiff_t>(size));
    // Beyond the value: one reply of the server in the middle of being read, and the reading's own bookkeeping.
    EXPECT_LT(held, size + (12u << 20)) << (held >> 20) << " MiB";
}

TEST_F(X11PasteboardTest, OwnershipTakenAwayInTheMiddleOfAReadLeavesThatContentUnavailable) {
    auto& board = open();
    xselCopies(clipboardTestText(1u << 20));
    bool tookOver = false;
    board.setReadProgressObserver([&](std::size_t) {
        if (!std::exchange(tookOver, true))
            xclipCopies("newer");
    });

    auto items = board.items();
    ASSERT_TRUE(tookOver);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ(items->front().dataForType(pasteboard_type::string), std::nullopt);
    EXPECT_EQ(board.string(), "newer");
}

// What we own when we quit goes to a clipboard manager: a copy of ours, or the user's copy that a paste put back, then
// outlives us. A transcript left on the clipboard after a paste is not for keeping: the manager is not even asked, and
// the transcript is gone with us.
TEST_F(X11PasteboardTest, WhatWeOwnOutlivesUsWithAClipboardManagerUnlessItIsATranscript) {
    auto putBack = PasteboardItem::text("what the user copied before the dictation");
    putBack.setData(pasteboard_type::restored, {});
    struct HandOverCase {
        const char* name;
        PasteboardItem item;
        bool handedOver;
    };
    const HandOverCase cases[] = {
        {"a copy of ours", PasteboardItem::text("copied in the history window"), true},
        {"the user's copy put back", putBack, true},
        {"a transcript left after a paste", clipboardTestMarkedTranscript("the dictated words"), false},
    };
    for (const auto& handOver : cases) {
        SCOPED_TRACE(handOver.name);
        auto manager = testsupport::MinimalClipboardManager::start(*display);
        ASSERT_TRUE(manager) << manager.error();
        auto& board = open();
        board.clearContents();
        ASSERT_TRUE(board.writeItems({handOver.item}));

        pasteboard.reset();
        connection.reset();
        EXPECT_EQ((*manager)->saveRequests(), handOver.handedOver ? 1 : 0);
        auto pasted = testsupport::runX11Peer(*display, "xclip", {"-selection", "clipboard", "-o"});
        if (handOver.handedOver) {
            EXPECT_EQ(pasted.value_or(""), *handOver.item.stringForType(pasteboard_type::string));
        } else {
            EXPECT_FALSE(pasted) << *pasted;
        }
    }
}

// A dictation through the paste route whose transcript stays on the clipboard (a paste whose landing cannot be
// checked leaves it for the user), then a quit. CopyQ, Debian's clipboard manager, keeps what it reads on the
// clipboard: it reads the transcript while it is there, yet keeps only the copy of ours made before it.
TEST_F(X11PasteboardTest, CopyQKeepsOurCopyButNeverATranscript) {
    auto copyq = testsupport::CopyQClipboardManager::start(*display);
    ASSERT_TRUE(copyq) << copyq.error();
    auto& board = open();
    // The observer outlives a failed assertion here, and the pasteboard with it, until the fixture ends.
    struct Answered {
        std::mutex mutex;
        std::condition_variable changed;
        std::set<xcb_atom_t> targets;
    };
    auto answered = std::make_shared<Answered>();
    board.setAnswerObserver([answered](xcb_atom_t target) {
        {
            std::lock_guard lock(answered->mutex);
            answered->targets.insert(target);
        }
        answered->changed.notify_all();
    });
    const auto textTarget = connection->atom("UTF8_STRING");
    const auto hiddenMark = connection->atom("application/x-copyq-hidden");

    const std::string copied = "copied in the history window";
    board.clearContents();
    ASSERT_TRUE(board.writeItems({PasteboardItem::text(copied)}));
    ASSERT_TRUE((*copyq)->waitUntilNewest(copied, testsupport::kRealWaitLimit));

    // The paste route reads the user's clipboard, then writes the transcript as it does.
    const auto snapshot = board.items();
    ASSERT_TRUE(snapshot);
    {
        std::lock_guard lock(answered->mutex);
        answered->targets.clear();
    }
    const std::string transcript = "the dictated words";
    board.clearContents();
    ASSERT_TRUE(board.writeItems({clipboardTestMarkedTranscript(transcript)}));
    {
        // Given the text, and the mark that it reads beside it, CopyQ has what it decides by.
        std::unique_lock lock(answered->mutex);
        ASSERT_TRUE(answered->changed.wait_for(lock, testsupport::kRealWaitLimit, [&] {
            return answered->targets.contains(textTarget) && answered->targets.contains(hiddenMark);
        })) << "CopyQ did not read the transcript with its mark";
    }
    // The quit. Whatever CopyQ read of the transcript, it has dealt with before the next copy, its newest entry then.
    pasteboard.reset();
    connection.reset();
    const std::string next = "copied by another program after the quit";
    auto copiedNext =
        testsupport::runX11Peer(*display, "xclip", {"-selection", "clipboard", "-i", file("next", next).string()});
    ASSERT_TRUE(copiedNext) << copiedNext.error();
    ASSERT_TRUE((*copyq)->waitUntilNewest(next, testsupport::kRealWaitLimit));

    const auto history = (*copyq)->history();
    ASSERT_TRUE(history) << history.error();
    EXPECT_EQ(std::ranges::count(*history, transcript), 0);
    EXPECT_EQ(std::ranges::count(*history, copied), 1);
}

// Without a manager, or with nothing of ours on the clipboard, quitting asks nobody and waits for nothing.
TEST_F(X11PasteboardTest, NothingIsHandedOverWithoutAManagerOrWithoutContentOfOurs) {
    {
        auto& board = open();
        ASSERT_TRUE(board.writeItems({PasteboardItem::text("ours")}));
        EXPECT_FALSE(board.handOverToClipboardManager());
    }
    auto manager = testsupport::MinimalClipboardManager::start(*display);
    ASSERT_TRUE(manager) << manager.error();
    xclipCopies("another program's copy");
    EXPECT_FALSE(pasteboard->handOverToClipboardManager());
    EXPECT_EQ((*manager)->saveRequests(), 0);
}

TEST_F(X11PasteboardTest, AnotherCopyAfterOursMovesTheCountAndOurItemsAreGone) {
    auto& board = open();
    board.clearContents();
    ASSERT_TRUE(board.writeItems({PasteboardItem::text("transcript")}));
    const auto written = board.changeCount();

    xclipCopies("the user's newer copy");
    EXPECT_GT(board.changeCount(), written);
    EXPECT_EQ(board.string(), "the user's newer copy");
    // Adding to content another program owns is refused; clearing first takes the clipboard back.
    EXPECT_FALSE(board.writeItems({PasteboardItem::text("more")}));
    EXPECT_FALSE(board.setData(pasteboard_type::restored, {}));
    board.clearContents();
    ASSERT_TRUE(board.writeItems({PasteboardItem::text("restored")}));
    EXPECT_EQ(peerReads("xclip", {"-selection", "clipboard", "-o"}), "restored");
}

TEST_F(X11PasteboardTest, AMarkerAddedToOurItemReachesOthersWithoutMovingTheCount) {
    auto& board = open();
    board.clearContents();
    ASSERT_TRUE(board.writeItems({PasteboardItem::text("earlier")}));
    const auto written = board.changeCount();
    ASSERT_TRUE(board.setData(pasteboard_type::restored, {}));
    EXPECT_EQ(board.changeCount(), written);
    const auto targets = peerReads("xclip", {"-selection", "clipboard", "-o", "-t", "TARGETS"});
    EXPECT_NE(targets.find("org.nspasteboard.RestoredType"), std::string::npos) << targets;
}

} // namespace
} // namespace orvane::platform::linux_host
