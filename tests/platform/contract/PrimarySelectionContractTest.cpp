#include "platform/PrimarySelection.h"

#include "concurrency/VirtualTime.h"
#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/x11/X11PrimarySelection.h"
#include "platform/sim/SimDesktop.h"
#include "tests/platform/contract/ContractTesting.h"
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

// A desktop that declares its primary selection; "another application" is one it runs.
struct SimPrimarySelectionWorld {
    static constexpr std::string_view kName = "Sim";
    concurrency::VirtualTime time;
    sim::SimDesktop desktop{time, {.primarySelection = true}};
    std::int32_t holder = desktop.launch({.bundleIdentifier = "org.example.Editor", .name = "Editor"}).pid;

    PrimarySelection& port() { return *desktop.platform().primarySelection; }
    std::int32_t bystander() const { return desktop.ownPid(); }
    std::int32_t selects(const std::string& text) {
        desktop.primarySelection().select(holder, text);
        return holder;
    }
    std::int32_t selectsAndHangs() {
        desktop.primarySelection().selectUnreadable(holder);
        return holder;
    }
    void holderQuits() { desktop.workspace().quit(holder); }
};

// The PRIMARY selection of a private X display, held by xclip (in the foreground, so that the process that took the
// selection is the one the test knows); the reads are bounded tightly, so that an owner that never answers costs
// little.
struct X11PrimarySelectionWorld {
    static constexpr std::string_view kName = "X11";
    std::expected<std::unique_ptr<testsupport::XvfbDisplay>, std::string> display =
        testsupport::XvfbDisplay::start(testsupport::XvfbDisplay::OpenGl::leftOut);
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
        auto created = linux_host::X11PrimarySelection::create(
            connection, {.limits = {.answerLimit = 300ms}, .readLimit = 600ms, .maximumBytes = 1u << 20});
        if (!created)
            failure = created.error();
        else
            selection = std::move(*created);
        std::filesystem::create_directories(scratch);
    }
    ~X11PrimarySelectionWorld() {
        holder.reset();
        selection.reset();
        std::error_code ignored;
        std::filesystem::remove_all(scratch, ignored);
    }
    std::string unavailable() const { return failure; }
    PrimarySelection& port() { return *selection; }
    std::int32_t bystander() const { return static_cast<std::int32_t>(::getpid()); }

    // What another client reads from PRIMARY; none while nobody holds it.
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
        const auto pid = selects("never given");
        ::kill(pid, SIGSTOP);
        return pid;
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

    World world;
    PrimarySelection& selection() { return world.port(); }
};

using PrimarySelectionImplementations = ::testing::Types<SimPrimarySelectionWorld, X11PrimarySelectionWorld>;
TYPED_TEST_SUITE(PrimarySelectionContract, PrimarySelectionImplementations, testsupport::ImplementationName);

TYPED_TEST(PrimarySelectionContract, NobodyHoldsItAtFirst) {
    EXPECT_EQ(this->selection().readHeldBy(this->world.bystander()), PrimarySelectionRead::notHeld());
}

TYPED_TEST(PrimarySelectionContract, TheHoldersSelectionReadsBackExactlyAndOnlyForIt) {
    const std::string text = "Выделенный текст — 🙂\nвторая строка";
    const auto holder = this->world.selects(text);
    EXPECT_EQ(this->selection().readHeldBy(holder), PrimarySelectionRead::selected(text));
    EXPECT_EQ(this->selection().readHeldBy(this->world.bystander()), PrimarySelectionRead::notHeld());
}

TYPED_TEST(PrimarySelectionContract, TheSelectionEndsWithItsHolder) {
    const auto holder = this->world.selects("short-lived");
    this->world.holderQuits();
    EXPECT_EQ(this->selection().readHeldBy(holder), PrimarySelectionRead::notHeld());
}

TYPED_TEST(PrimarySelectionContract, AHolderThatNeverGivesItsTextReadsAsUnreadable) {
    const auto holder = this->world.selectsAndHangs();
    EXPECT_EQ(this->selection().readHeldBy(holder), PrimarySelectionRead::unreadable());
}

} // namespace
} // namespace orvane::platform
