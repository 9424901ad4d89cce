// The PRIMARY selection's reads against xclip's: what bounds them and which forms of text they take.
#include "platform/linux/x11/X11PrimarySelection.h"

#include "platform/linux/x11/X11Connection.h"
#include "tests/platform/contract/ContractTesting.h"
#include "tests/support/X11DesktopPeers.h"
#include "tests/support/XvfbDisplay.h"

#include <gtest/gtest.h>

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
        holder.reset();
        selection.reset();
        connection.reset();
        std::error_code ignored;
        std::filesystem::remove_all(scratch, ignored);
    }

    X11PrimarySelection& open(X11PrimarySelection::Options options = {}) {
        auto opened = X11Connection::open(display->name());
        EXPECT_TRUE(opened) << opened.error();
        connection = *opened;
        auto created = X11PrimarySelection::create(connection, options);
        EXPECT_TRUE(created) << created.error();
        selection = std::move(*created);
        return *selection;
    }
    // xclip holds PRIMARY with these bytes, offered as `target` (its UTF-8 forms by default); its pid once another
    // client sees it hold the selection.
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
        while (testsupport::runX11Peer(*display, "xclip", read).value_or("") != bytes &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        return holder->pid();
    }

    std::unique_ptr<testsupport::XvfbDisplay> display;
    std::shared_ptr<X11Connection> connection;
    std::unique_ptr<X11PrimarySelection> selection;
    std::unique_ptr<testsupport::X11PeerProcess> holder;
    std::filesystem::path scratch;
};

TEST_F(X11PrimarySelectionTest, ASelectionPastTheSizeCapIsUnreadableAndOneWithinItIsWhole) {
    auto& primary = open({.maximumBytes = 4096});
    const auto within = primarySelectionTestText(4096);
    EXPECT_EQ(primary.readHeldBy(xclipSelects(within)), PrimarySelectionRead::selected(within));
    holder.reset();
    EXPECT_EQ(primary.readHeldBy(xclipSelects(primarySelectionTestText(4097))), PrimarySelectionRead::unreadable());
}

// More than one reply of the reader's holds, whether xclip hands it over at once or in chunks.
TEST_F(X11PrimarySelectionTest, ASelectionOfMegabytesReadsBackWhole) {
    auto& primary = open();
    const auto text = primarySelectionTestText(6u << 20);
    EXPECT_EQ(primary.readHeldBy(xclipSelects(text)), PrimarySelectionRead::selected(text));
}

TEST_F(X11PrimarySelectionTest, AnOwnerOfLatin1TextOnlyIsReadAsUtf8) {
    auto& primary = open();
    const auto holderPid = xclipSelects("caf\xe9 cr\xe8me", {"-t", "STRING"});
    EXPECT_EQ(primary.readHeldBy(holderPid), PrimarySelectionRead::selected("café crème"));
}

TEST_F(X11PrimarySelectionTest, BytesThatAreNoUtf8TextAreUnreadable) {
    auto& primary = open();
    EXPECT_EQ(primary.readHeldBy(xclipSelects("\xff\xfe broken", {"-t", "UTF8_STRING"})),
              PrimarySelectionRead::unreadable());
}

} // namespace
} // namespace orvane::platform::linux_host
