/*
 * Tests LinuxDistributedNotifications, which posts a name to other instances sharing a socket
 * directory and runs the matching observers on the given main executor. Two instances opened on
 * the same directory act as two copies of the program. The listener answers on a real thread, so
 * each test pumps real time and the virtual executor together until its condition holds. Cases
 * cover delivery, refusal of a sender whose uid is not accepted, removed observers, sweeping of
 * stale sockets, refusal of a directory open to others, and names that cannot be sent.
 */
#include "platform/linux/LinuxDistributedNotifications.h"

#include "concurrency/VirtualTime.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace orvane::platform::linux_host {
namespace {

using orvane::testsupport::TemporaryDirectory;
using namespace std::chrono_literals;

// The listener runs on a real thread; delivery lands on the virtual main executor.
template <class Predicate>
void pumpUntil(concurrency::VirtualTime& time, Predicate done) {
    // Gives up after 250 rounds of 2 ms, about half a second, without failing itself; the caller's
    // expectations then report the miss. Each round sleeps so the listener thread can receive,
    // then drains whatever it queued on the main executor.
    for (int i = 0; i < 250 && !done(); ++i) {
        std::this_thread::sleep_for(2ms);
        time.runUntilIdle();
    }
}

TEST(LinuxDistributedNotifications, PostReachesAnotherCopysObserverOnItsMainExecutor) {
    TemporaryDirectory dir;
    concurrency::VirtualTime time;
    LinuxDistributedNotifications first(time.main(), {.directory = dir.path() / "n"});
    LinuxDistributedNotifications second(time.main(), {.directory = dir.path() / "n"});
    std::vector<std::string> heard;
    auto token = first.addObserver("com.varnel.dictation.request-main-window",
                                   [&](const std::string& name) { heard.push_back(name); });
    ASSERT_TRUE(token);
    // An observer of another name whose callback records a "wrong " entry. The exact vector
    // comparison below fails if it ever fires.
    auto other = first.addObserver("other", [&](const std::string& name) { heard.push_back("wrong " + name); });
    ASSERT_TRUE(second.post("com.varnel.dictation.request-main-window"));
    pumpUntil(time, [&] { return !heard.empty(); });
    EXPECT_EQ(heard, std::vector<std::string>{"com.varnel.dictation.request-main-window"});
    struct stat status {};
    ASSERT_EQ(::stat((dir.path() / "n").c_str(), &status), 0);
    // The instances create the shared directory with owner-only permissions, 0700.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}

TEST(LinuxDistributedNotifications, PostsFromAnotherUserAreRefused) {
    TemporaryDirectory dir;
    concurrency::VirtualTime time;
    // An accepted uid one above the real one makes the receiver refuse every post from this
    // process. The refused-message count, not silence, is what ends the wait.
    LinuxDistributedNotifications receiver(time.main(), {.directory = dir.path() / "n", .acceptedUid = ::getuid() + 1});
    LinuxDistributedNotifications sender(time.main(), {.directory = dir.path() / "n"});
    int heard = 0;
    auto token = receiver.addObserver("x", [&](const std::string&) { ++heard; });
    ASSERT_TRUE(token);
    ASSERT_TRUE(sender.post("x"));
    pumpUntil(time, [&] { return receiver.refusedMessages() > 0; });
    EXPECT_EQ(receiver.refusedMessages(), 1u);
    EXPECT_EQ(heard, 0);
}

TEST(LinuxDistributedNotifications, RemovedObserverHearsNothingAndStaleSocketsAreSweptAway) {
    TemporaryDirectory dir;
    concurrency::VirtualTime time;
    std::filesystem::create_directories(dir.path() / "n");
    std::filesystem::permissions(dir.path() / "n", std::filesystem::perms::owner_all);
    // A socket left behind by a copy that crashed: bound, never listening.
    int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Nothing listens on this file, so the center is expected to remove it when it sets up.
    auto stalePath = (dir.path() / "n" / "999-0.sock").string();
    std::strcpy(address.sun_path, stalePath.c_str());
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(stale);

    LinuxDistributedNotifications center(time.main(), {.directory = dir.path() / "n"});
    int heard = 0;
    bool sentinel = false;
    auto token = center.addObserver("x", [&](const std::string&) { ++heard; });
    auto later = center.addObserver("y", [&](const std::string&) { sentinel = true; });
    ASSERT_TRUE(token);
    ASSERT_TRUE(later);
    // Resetting the first token removes the "x" observer. "y" is posted after "x" and its observer
    // ends the wait, so the "x" post has had its chance to arrive before heard is checked.
    token->reset();
    ASSERT_TRUE(center.post("x"));
    ASSERT_TRUE(center.post("y"));
    pumpUntil(time, [&] { return sentinel; });
    EXPECT_TRUE(sentinel);
    EXPECT_EQ(heard, 0);
    EXPECT_FALSE(std::filesystem::exists(stalePath));
}

TEST(LinuxDistributedNotifications, FolderOpenToOthersIsNotUsed) {
    TemporaryDirectory dir;
    concurrency::VirtualTime time;
    std::filesystem::create_directories(dir.path() / "n");
    // perms::all is 0777. A directory others can write is not used, so observing fails with
    // unavailable and posting fails too.
    std::filesystem::permissions(dir.path() / "n", std::filesystem::perms::all);
    LinuxDistributedNotifications center(time.main(), {.directory = dir.path() / "n"});
    auto token = center.addObserver("x", [](const std::string&) {});
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error(), DistributedNotificationError::unavailable);
    EXPECT_FALSE(center.post("x"));
}

TEST(LinuxDistributedNotifications, UnsendableNamesAreRejected) {
    TemporaryDirectory dir;
    concurrency::VirtualTime time;
    LinuxDistributedNotifications center(time.main(), {.directory = dir.path() / "n"});
    // Three rejected names: an empty one, one 2000 characters long, and one with an embedded NUL
    // built with an explicit length of 3.
    EXPECT_FALSE(center.post(""));
    EXPECT_FALSE(center.post(std::string(2000, 'x')));
    EXPECT_FALSE(center.post(std::string("a\0b", 3)));
}

} // namespace
} // namespace orvane::platform::linux_host
