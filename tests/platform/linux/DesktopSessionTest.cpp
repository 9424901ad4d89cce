/*
 * Starts a DesktopSession with a display, window manager and sound server, and skips when that
 * cannot be done. The sound server's default source must be the speaker's monitor, so audio played
 * into the speaker reaches the application as microphone input. A Tk text entry is activated with
 * xdotool, and X11Desktop must then report it as the frontmost application by pid. Finally a
 * generated tone is played and the application environment is checked for the display and sound
 * server.
 */
#include "tests/support/DesktopSession.h"

#include "platform/linux/x11/X11Desktop.h"
#include "tests/platform/contract/ContractTesting.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/TestThreadExecutor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace orvane::testsupport {
namespace {

// A short mono tone as 16-bit PCM in a WAV file.
void writeSessionTestTone(const std::filesystem::path& file) {
    constexpr std::uint32_t kRate = 48000;
    // kRate / 5 gives 9600 samples, a fifth of a second.
    std::vector<std::int16_t> samples(kRate / 5);
    for (std::size_t index = 0; index < samples.size(); ++index)
        samples[index] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440 * double(index) / kRate));
    // Two bytes per mono 16-bit sample: 19200 bytes of data.
    const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::ofstream out(file, std::ios::binary);
    auto put = [&](auto value) { out.write(reinterpret_cast<const char*>(&value), sizeof value); };
    out.write("RIFF", 4);
    // The RIFF size counts everything after this field: "WAVE" (4), the fmt chunk header and body
    // (8 + 16) and the data header (8), which makes 36, plus the samples.
    put(std::uint32_t{36 + bytes});
    out.write("WAVEfmt ", 8);
    put(std::uint32_t{16});
    // Format 1 (PCM) and one channel, then the rate, a byte rate of rate times 2, a block size of
    // 2 and 16 bits per sample.
    put(std::uint16_t{1});
    put(std::uint16_t{1});
    put(kRate);
    put(std::uint32_t{kRate * 2});
    put(std::uint16_t{2});
    put(std::uint16_t{16});
    out.write("data", 4);
    put(bytes);
    out.write(reinterpret_cast<const char*>(samples.data()), bytes);
}

TEST(DesktopSession, ADisplayWithAWindowManagerAndASpeakerTheApplicationHearsAsItsMicrophone) {
    auto session = DesktopSession::start();
    if (!session)
        GTEST_SKIP() << session.error();
    TemporaryDirectory home;
    auto info = (*session)->sound().pactl({"info"});
    ASSERT_TRUE(info) << info.error();
    EXPECT_NE(info->find("Default Source: speaker.monitor"), std::string::npos) << *info;

    auto entry = TkTextEntry::start((*session)->display(), "session entry");
    ASSERT_TRUE(entry) << entry.error();
    // The entry is activated and synced before X11Desktop connects, and waitForActiveWindow then
    // confirms it is active before the frontmost check.
    ASSERT_TRUE(runX11Peer((*session)->display(), "xdotool", {"windowactivate", "--sync", (*entry)->window()}));
    TestThreadExecutor executor;
    auto desktop = platform::linux_host::X11Desktop::connect(executor, {.display = (*session)->display().name()});
    ASSERT_TRUE(desktop) << desktop.error();
    ASSERT_TRUE(waitForActiveWindow((*session)->display(), (*entry)->window(), kRealWaitLimit));
    EXPECT_EQ((*desktop)->workspace().frontmostApplication()->pid, (*entry)->pid());

    writeSessionTestTone(home.path() / "tone.wav");
    auto played = (*session)->playIntoMicrophone(home.path() / "tone.wav");
    EXPECT_TRUE(played) << played.error();
    const auto environment = (*session)->applicationEnvironment(home.path() / "app");
    EXPECT_NE(std::ranges::find(environment, "DISPLAY=" + (*session)->display().name()), environment.end());
    EXPECT_NE(std::ranges::find(environment, "PULSE_SERVER=" + (*session)->sound().server()), environment.end());
}

} // namespace
} // namespace orvane::testsupport
