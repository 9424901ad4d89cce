#include "platform/PrimarySelection.h"

#include "concurrency/Spawn.h"
#include "concurrency/VirtualTime.h"
#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/x11/X11PrimarySelection.h"
#include "platform/sim/SimDesktop.h"
#include "tests/platform/contract/ContractTesting.h"
#include "tests/support/TestThreadExecutor.h"
#include "tests/support/X11DesktopPeers.h"
#include "tests/support/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace orvane::platform {
namespace {

using namespace std::chrono_literals;
using ReadHandle = concurrency::TaskHandle<PrimarySelectionRead>;

// Bounds that let a holder that never answers cost little.
constexpr PrimarySelectionReadLimits kContractLimits{.timeLimit = 300ms, .maximumBytes = 1u << 20};

// A desktop that declares its primary selection; "another application" is one it runs. Reads run on virtual time.
struct SimPrimarySelectionWorld {
    static constexpr std::string_view kName = "Sim";
    // Virtual time is exact: an answer at the time limit is at the time limit.
    static constexpr concurrency::Duration kSchedulingSlack{};
    concurrency::VirtualTime time;
    sim::SimDesktop desktop{time, {.primarySelection = true}};
    std::int32_t holder = desktop.launch({.bundleIdentifier = "org.example.Editor", .name = "Editor"}).pid;

    PrimarySelection& port() { return *desktop.platform().primarySelection; }
    std::int32_t bystander() const { return desktop.ownPid(); }
    ReadHandle start(std::int32_t pid, PrimarySelectionReadLimits limits) {
        return concurrency::spawn(time.main(), port().readHeldBy(pid, limits));
    }
    bool finish(const ReadHandle& read) {
        return testsupport::runVirtualTimeUntil(time, [&] { return read.isDone(); });
    }
    // Lets `duration` of the world's time pass while its executor runs.
    void runFor(concurrency::Duration duration) {
        time.advance(duration);
        time.runUntilIdle();
    }
    concurrency::ContinuousInstant now() const { return time.now(); }

    std::int32_t selects(const std::string& text) {
        desktop.primarySelection().select(holder, text);
        return holder;
    }
    std::int32_t selectsAndHangs() {
        desktop.primarySelection().selectAndHang(holder);
        return holder;
    }
    // A holder that hung answers again from now on.
    void holderRecovers(const std::string& text) { desktop.primarySelection().select(holder, text); }
    void holderQuits() { desktop.workspace().quit(holder); }
};

// The PRIMARY selection of a private X display, held by xclip (in the foreground, so that the process that took the
// selection is the one the test knows). Reads run on an executor of real time on the test's thread.
struct X11PrimarySelectionWorld {
    static constexpr std::string_view kName = "X11";
    // How much later than its time limit an answer may reach the test's thread on a machine busy with sanitized
    // builds: far below any owner's own delay that the time limit cuts short.
    static constexpr concurrency::Duration kSchedulingSlack = 1s;
    std::expected<std::unique_ptr<testsupport::XvfbDisplay>, std::string> display =
        testsupport::XvfbDisplay::start(testsupport::XvfbDisplay::OpenGl::leftOut);
    testsupport::TestThreadExecutor executor;
    std::shared_ptr<linux_host::X11Connection> connection;
    std::unique_ptr<linux_host::X11PrimarySelection> selection;
    std::unique_ptr<testsupport::X11PeerProcess> holder;
    std::filesystem::path scratch =
        std::filesystem::temp_directory_path() / ("orvane-primary-contract-" + std::to_string(::getpid()));
    std::string failure;

    X11PrimarySelectionWorld() {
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
        auto created = linux_host::X11PrimarySelection::create(connection, {});
        if (!created)
            failure = created.error();
        else
            selection = std::move(*created);
        std::filesystem::create_directories(scratch);
    }
    ~X11PrimarySelectionWorld() {
        if (holder)
            ::kill(holder->pid(), SIGCONT);
        holder.reset();
        selection.reset();
        std::error_code ignored;
        std::filesystem::remove_all(scratch, ignored);
    }
    std::string unavailable() const { return failure; }
    PrimarySelection& port() { return *selection; }
    std::int32_t bystander() const { return static_cast<std::int32_t>(::getpid()); }
    ReadHandle start(std::int32_t pid, PrimarySelectionReadLimits limits) {
        return concurrency::spawn(executor, port().readHeldBy(pid, limits));
    }
    bool finish(const ReadHandle& read) {
        return executor.runUntil([&] { return read.isDone(); }, testsupport::kRealWaitLimit);
    }
    void runFor(concurrency::Duration duration) {
        bool passed = false;
        (void)executor.postAfter(duration, [&] { passed = true; });
        (void)executor.runUntil([&] { return passed; }, testsupport::kRealWaitLimit);
    }
    concurrency::ContinuousInstant now() { return executor.clocks().continuousNow(); }

    // What another client reads from PRIMARY; none while nobody holds it or its holder does not answer.
    std::optional<std::string> peerReads() {
        auto read = testsupport::runX11Peer(**display, "xclip", {"-selection", "primary", "-o"});
        return read ? std::optional(*read) : std::nullopt;
    }
    std::int32_t selects(const std::string& text) {
        const auto file = scratch / "selected";
        std::ofstream(file, std::ios::binary) << text;
        auto started = testsupport::X11PeerProcess::start(**display, "xclip",
                                                          {"-quiet", "-selection", "primary", "-i", file.string()});
        EXPECT_TRUE(started) << started.error();
        if (!started)
            return 0;
        holder = std::move(*started);
        // xclip takes the selection a moment after it starts: it holds it once another client reads the text.
        const auto deadline = std::chrono::steady_clock::now() + testsupport::kRealWaitLimit;
        while (peerReads() != text && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        EXPECT_EQ(peerReads(), text) << holder->errors();
        return holder->pid();
    }
    // xclip holds the selection, then stops answering (stopped, as a hung application is).
    std::int32_t selectsAndHangs() {
        const auto pid = selects("never given in time");
        ::kill(pid, SIGSTOP);
        return pid;
    }
    // The stopped xclip runs again: it answers what it was asked meanwhile, then whatever comes next.
    void holderRecovers(const std::string& text) {
        ::kill(holder->pid(), SIGCONT);
        EXPECT_EQ(peerReads(), text);
    }
    // Its windows go with it, and the selection with them, once the server has seen it go.
    void holderQuits() {
        holder->stop();
        const auto deadline = std::chrono::steady_clock::now() + testsupport::kRealWaitLimit;
        while (peerReads() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
    }
};

template <class World>
class PrimarySelectionContract : public ::testing::Test {
protected:
    void SetUp() override {
        if constexpr (requires { world.unavailable(); })
            if (auto reason = world.unavailable(); !reason.empty())
                GTEST_SKIP() << reason;
    }

    // One read to its end; none when it never ended or failed.
    std::optional<PrimarySelectionRead> read(std::int32_t pid, PrimarySelectionReadLimits limits = kContractLimits) {
        auto handle = world.start(pid, limits);
        if (!world.finish(handle) || handle.failed())
            return std::nullopt;
        return handle.get();
    }

    World world;
};

using PrimarySelectionImplementations = ::testing::Types<SimPrimarySelectionWorld, X11PrimarySelectionWorld>;
TYPED_TEST_SUITE(PrimarySelectionContract, PrimarySelectionImplementations, testsupport::ImplementationName);

TYPED_TEST(PrimarySelectionContract, NobodyHoldsItAtFirst) {
    EXPECT_EQ(this->read(this->world.bystander()), PrimarySelectionRead::notHeld());
}

TYPED_TEST(PrimarySelectionContract, TheHoldersSelectionReadsBackExactlyAndOnlyForIt) {
    const std::string text = "Выделенный текст — 🙂\nвторая строка";
    const auto holder = this->world.selects(text);
    EXPECT_EQ(this->read(holder), PrimarySelectionRead::selected(text));
    EXPECT_EQ(this->read(this->world.bystander()), PrimarySelectionRead::notHeld());
}

TYPED_TEST(PrimarySelectionContract, TheSelectionEndsWithItsHolder) {
    const auto holder = this->world.selects("short-lived");
    this->world.holderQuits();
    EXPECT_EQ(this->read(holder), PrimarySelectionRead::notHeld());
}

TYPED_TEST(PrimarySelectionContract, ATextPastTheBytesTheReaderTakesIsTooLargeAndOneAtThemIsWhole) {
    const std::string text = "ровно столько";
    const auto holder = this->world.selects(text);
    EXPECT_EQ(this->read(holder, {.timeLimit = kContractLimits.timeLimit, .maximumBytes = text.size()}),
              PrimarySelectionRead::selected(text));
    EXPECT_EQ(this->read(holder, {.timeLimit = kContractLimits.timeLimit, .maximumBytes = text.size() - 1}),
              PrimarySelectionRead::tooLarge());
}

// The holder's own delay does not hold the reader: the answer comes at the time limit, and once the holder answers
// again, so does the next read (what the hung holder sends for the first one goes nowhere).
TYPED_TEST(PrimarySelectionContract, AHolderThatDoesNotAnswerInTimeIsLateAtTheTimeLimit) {
    const auto holder = this->world.selectsAndHangs();
    const auto started = this->world.now();
    EXPECT_EQ(this->read(holder), PrimarySelectionRead::late());
    const auto took = this->world.now() - started;
    EXPECT_GE(took, kContractLimits.timeLimit);
    EXPECT_LE(took, kContractLimits.timeLimit + TypeParam::kSchedulingSlack);

    this->world.holderRecovers("never given in time");
    EXPECT_EQ(this->read(holder), PrimarySelectionRead::selected("never given in time"));
}

TYPED_TEST(PrimarySelectionContract, CancellingAReadEndsItAtOnceAndTheNextOneStillReads) {
    const auto holder = this->world.selectsAndHangs();
    auto pending = this->world.start(holder, {.timeLimit = 1h, .maximumBytes = kContractLimits.maximumBytes});
    this->world.runFor(50ms);
    ASSERT_FALSE(pending.isDone());
    const auto cancelled = this->world.now();
    pending.cancel();
    ASSERT_TRUE(this->world.finish(pending));
    EXPECT_LE(this->world.now() - cancelled, TypeParam::kSchedulingSlack);
    EXPECT_THROW(pending.get(), concurrency::CancellationError);

    this->world.holderRecovers("never given in time");
    EXPECT_EQ(this->read(holder), PrimarySelectionRead::selected("never given in time"));
}

} // namespace
} // namespace orvane::platform
