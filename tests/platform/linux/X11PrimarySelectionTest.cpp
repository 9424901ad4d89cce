// The PRIMARY selection's reads against xclip's: what bounds them and which forms of text they take.
#include "platform/linux/x11/X11PrimarySelection.h"

#include "concurrency/Spawn.h"
#include "platform/linux/x11/X11Connection.h"
#include "tests/platform/contract/ContractTesting.h"
#include "tests/support/HeldSelectionOwner.h"
#include "tests/support/TestThreadExecutor.h"
#include "tests/support/X11DesktopPeers.h"
#include "tests/support/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace orvane::platform::linux_host {
namespace {

using namespace std::chrono_literals;

std::string primarySelectionTestText(std::size_t size) {
    // Varied, so that a chunk in the wrong place shows.
    std::string text(size, ' ');
    for (std::size_t at = 0; at < size; ++at)
        text[at] = static_cast<char>('a' + (at * 7 + at / 13) % 26);
    return text;
}

class X11PrimarySelectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = testsupport::XvfbDisplay::start(testsupport::XvfbDisplay::OpenGl::leftOut);
        if (!started)
            GTEST_SKIP() << started.error();
        display = std::move(*started);
        scratch = std::filesystem::temp_directory_path() / ("orvane-x11-primary-" + std::to_string(::getpid()));
        std::filesystem::create_directories(scratch);
    }
    void TearDown() override {
        if (holder)
            ::kill(holder->pid(), SIGCONT);
        holder.reset();
        selection.reset();
        connection.reset();
        std::error_code ignored;
        std::filesystem::remove_all(scratch, ignored);
    }

    X11PrimarySelection& open() {
        auto opened = X11Connection::open(display->name());
        EXPECT_TRUE(opened) << opened.error();
        connection = *opened;
        auto created = X11PrimarySelection::create(connection, {});
        EXPECT_TRUE(created) << created.error();
        selection = std::move(*created);
        return *selection;
    }
    // One read to its end on the test's thread; none when it never ended or failed.
    std::optional<PrimarySelectionRead> read(std::int32_t pid, PrimarySelectionReadLimits limits = kGenerousLimits) {
        auto handle = concurrency::spawn(executor, selection->readHeldBy(pid, limits));
        if (!executor.runUntil([&] { return handle.isDone(); }, testsupport::kRealWaitLimit) || handle.failed())
            return std::nullopt;
        return handle.get();
    }
    // xclip holds PRIMARY with these bytes, offered as `target` (its UTF-8 forms by default); its pid once another
    // client reads them from it.
    std::int32_t xclipSelects(const std::string& bytes, const std::vector<std::string>& target = {}) {
        const auto file = scratch / "selected";
        std::ofstream(file, std::ios::binary) << bytes;
        std::vector<std::string> arguments{"-quiet", "-selection", "primary", "-i", file.string()};
        arguments.insert(arguments.end(), target.begin(), target.end());
        auto started = testsupport::X11PeerProcess::start(*display, "xclip", arguments);
        EXPECT_TRUE(started) << started.error();
        if (!started)
            return 0;
        holder = std::move(*started);
        std::vector<std::string> read{"-selection", "primary", "-o"};
        read.insert(read.end(), target.begin(), target.end());
        const auto deadline = std::chrono::steady_clock::now() + testsupport::kRealWaitLimit;
        bool held = false;
        while (!(held = testsupport::runX11Peer(*display, "xclip", read).value_or("") == bytes) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(held) << "xclip never served the " << bytes.size() << " selected bytes: " << holder->errors();
        return holder->pid();
    }

    static constexpr PrimarySelectionReadLimits kGenerousLimits{.timeLimit = 30s, .maximumBytes = 64u << 20};
    testsupport::TestThreadExecutor executor;
    std::unique_ptr<testsupport::XvfbDisplay> display;
    std::shared_ptr<X11Connection> connection;
    std::unique_ptr<X11PrimarySelection> selection;
    std::unique_ptr<testsupport::X11PeerProcess> holder;
    std::filesystem::path scratch;
};

TEST_F(X11PrimarySelectionTest, ASelectionPastTheSizeCapIsTooLargeAndOneWithinItIsWhole) {
    open();
    const PrimarySelectionReadLimits capped{.timeLimit = 30s, .maximumBytes = 4096};
    const auto within = primarySelectionTestText(4096);
    EXPECT_EQ(read(xclipSelects(within), capped), PrimarySelectionRead::selected(within));
    holder.reset();
    EXPECT_EQ(read(xclipSelects(primarySelectionTestText(4097)), capped), PrimarySelectionRead::tooLarge());
}

// More than one reply of the reader's holds, whether xclip hands it over at once or in chunks.
TEST_F(X11PrimarySelectionTest, ASelectionOfMegabytesReadsBackWhole) {
    open();
    const auto text = primarySelectionTestText(6u << 20);
    EXPECT_EQ(read(xclipSelects(text)), PrimarySelectionRead::selected(text));
}

TEST_F(X11PrimarySelectionTest, AnOwnerOfLatin1TextOnlyIsReadAsUtf8) {
    open();
    const auto holderPid = xclipSelects("caf\xe9 cr\xe8me", {"-t", "STRING"});
    EXPECT_EQ(read(holderPid), PrimarySelectionRead::selected("café crème"));
}

TEST_F(X11PrimarySelectionTest, BytesThatAreNoUtf8TextAreUnreadable) {
    open();
    EXPECT_EQ(read(xclipSelects("\xff\xfe broken", {"-t", "UTF8_STRING"})), PrimarySelectionRead::unreadable());
}

// The port goes while its reading thread waits for a hung owner: the waiting task gets its answer at once, and what
// the owner sends once it runs again reaches nothing of the port's.
TEST_F(X11PrimarySelectionTest, APortThatEndsWhileAReadWaitsAnswersItAndKeepsNothingBehind) {
    open();
    const auto hung = xclipSelects("waited for");
    ::kill(hung, SIGSTOP);
    auto pending = concurrency::spawn(executor, selection->readHeldBy(hung, {.timeLimit = 1h, .maximumBytes = 1024}));
    ASSERT_FALSE(executor.runUntil([&] { return pending.isDone(); }, 100ms));
    selection.reset();
    ASSERT_TRUE(executor.runUntil([&] { return pending.isDone(); }, testsupport::kRealWaitLimit));
    EXPECT_EQ(pending.get(), PrimarySelectionRead::unreadable());
    // It answers a window that is gone (xclip ends on that); the connection serves the next port as before.
    ::kill(hung, SIGCONT);
    auto created = X11PrimarySelection::create(connection, {});
    ASSERT_TRUE(created) << created.error();
    selection = std::move(*created);
    holder.reset();
    EXPECT_EQ(read(xclipSelects("read afterwards")), PrimarySelectionRead::selected("read afterwards"));
}

// The probe gives up on a busy owner at its budget, and the user selects text in another application: that owner's
// answer, when it comes, belongs to no later read. The next read gives the new owner's text.
TEST_F(X11PrimarySelectionTest, ALateAnswerOfTheLastOwnerNeverReadsAsTheNextOwnersText) {
    open();
    auto busy = testsupport::HeldSelectionOwner::start(*display, {.text = "the busy owner's words"});
    ASSERT_TRUE(busy) << busy.error();
    EXPECT_EQ(read((*busy)->pid(), {.timeLimit = 180ms, .maximumBytes = 1024}), PrimarySelectionRead::late());
    ASSERT_TRUE((*busy)->awaitLine({"asked UTF8_STRING"}, testsupport::kRealWaitLimit)) << (*busy)->output();

    auto next = testsupport::HeldSelectionOwner::start(*display, {.text = "the next owner's words"});
    ASSERT_TRUE(next) << next.error();
    auto pending = concurrency::spawn(executor, selection->readHeldBy((*next)->pid(), kGenerousLimits));
    // The read starts on the executor, which runs on this thread.
    const auto askedBy = std::chrono::steady_clock::now() + testsupport::kRealWaitLimit;
    bool asked = false;
    while (!(asked = (*next)->awaitLine({"asked UTF8_STRING"}, 5ms).has_value()) &&
           std::chrono::steady_clock::now() < askedBy)
        executor.runDueWork();
    ASSERT_TRUE(asked) << (*next)->output();
    (*busy)->letGo();
    const auto lateAnswer = (*busy)->awaitLine({"answered", "gone"}, testsupport::kRealWaitLimit);
    ASSERT_TRUE(lateAnswer) << (*busy)->output();
    (*next)->letGo();
    ASSERT_TRUE(executor.runUntil([&] { return pending.isDone(); }, testsupport::kRealWaitLimit));
    const auto answer = pending.get();
    EXPECT_EQ(answer.kind, PrimarySelectionRead::Kind::text);
    EXPECT_EQ(answer.text, "the next owner's words");
    // It went to the window of its own read, unharmed.
    EXPECT_EQ(*lateAnswer, "answered");
}

} // namespace
} // namespace orvane::platform::linux_host
