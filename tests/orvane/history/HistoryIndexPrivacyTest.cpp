// The history index keeps every entry's searchable texts; none of them may land outside the application's private
// folder. A real store mounts thousands of real entry files into the real SQLite index; then every file the process
// holds open (deleted ones included) and every file the temporary folders gained is read for the entries' texts.
#include "HistoryStoreTestSupport.h"

#include "orvane/foundation/JsonWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {
namespace {

namespace fs = std::filesystem;

constexpr int kPrivacyEntryCount = 3000;

// A word no other process writes: the test's own random marker.
std::string privacyMarker(platform::Crypto& crypto) {
    std::array<std::uint8_t, 12> random{};
    EXPECT_TRUE(crypto.randomBytes(random));
    std::string marker = "qzxv";
    for (const std::uint8_t byte : random) {
        marker += "abcdefghijklmnop"[byte >> 4];
        marker += "abcdefghijklmnop"[byte & 0xF];
    }
    return marker;
}

platform::Uuid privacyEntryID(int n) {
    platform::Uuid id = *platform::Uuid::parse("7C9E6679-7425-40DE-944B-E07FC1F90000");
    id.bytes[14] = static_cast<std::uint8_t>(n >> 8);
    id.bytes[15] = static_cast<std::uint8_t>(n & 0xFF);
    return id;
}

// Whether the open file holds `needle`; read in pieces that overlap by the needle's length.
bool privacyFileHolds(int descriptor, const std::string& needle) {
    std::string window;
    std::array<char, 1 << 16> buffer{};
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer.data(), buffer.size());
        if (count <= 0) {
            return false;
        }
        window.append(buffer.data(), static_cast<std::size_t>(count));
        if (window.find(needle) != std::string::npos) {
            return true;
        }
        window.erase(0, window.size() > needle.size() ? window.size() - needle.size() : 0);
    }
}

// `followLink`: the path is a descriptor's link under /proc, to be opened through.
bool privacyPathHolds(const fs::path& path, const std::string& needle, bool followLink = false) {
    const int descriptor = followLink ? ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)
                                      : ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0) {
        return false;
    }
    const bool holds = privacyFileHolds(descriptor, needle);
    ::close(descriptor);
    return holds;
}

// The regular files this process holds open outside `privateRoot` (deleted ones included) that hold `needle`.
std::vector<std::string> openFilesHolding(const std::string& needle, const fs::path& privateRoot) {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
        std::string target = fs::read_symlink(entry.path(), error).string();
        if (error || target.empty() || target.front() != '/') {
            continue; // sockets, pipes, anonymous inodes
        }
        constexpr std::string_view kDeleted = " (deleted)";
        if (target.ends_with(kDeleted)) {
            target.resize(target.size() - kDeleted.size());
        }
        if (PrivateFileBoundary::isWithinRoot(fs::path(target), privateRoot)) {
            continue;
        }
        struct ::stat status {};
        if (::stat(entry.path().c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
            continue;
        }
        // Opened anew through the descriptor's link: reading it moves no offset of the descriptor itself.
        if (privacyPathHolds(entry.path(), needle, true)) {
            found.push_back(target);
        }
    }
    return found;
}

// The regular files under the temporary folders, changed since `since` and outside `privateRoot`, that hold
// `needle`.
std::vector<std::string> temporaryFilesHolding(const std::string& needle, const fs::path& privateRoot,
                                               fs::file_time_type since) {
    std::vector<fs::path> roots{"/tmp", "/var/tmp"};
    for (const char* name : {"TMPDIR", "SQLITE_TMPDIR"}) {
        if (const char* value = std::getenv(name); value != nullptr && value[0] != '\0') {
            roots.emplace_back(value);
        }
    }
    std::vector<std::string> found;
    for (const auto& root : roots) {
        std::error_code error;
        fs::recursive_directory_iterator walk(root, fs::directory_options::skip_permission_denied, error);
        for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
            const auto& entry = *walk;
            std::error_code statError;
            if (PrivateFileBoundary::isWithinRoot(entry.path(), privateRoot)) {
                walk.disable_recursion_pending();
                continue;
            }
            if (!entry.is_regular_file(statError) || entry.last_write_time(statError) < since || statError) {
                continue;
            }
            if (privacyPathHolds(entry.path(), needle)) {
                found.push_back(entry.path().string());
            }
        }
    }
    return found;
}

class HistoryIndexPrivacyTest : public testsupport::HistoryStoreFixture {
protected:
    // An entry file of the mounted account whose final and original texts both carry the marker, long enough that
    // the index outgrows its page cache.
    void putPrivacyEntry(int n, const std::string& marker) {
        DictationHistoryEntry entry;
        entry.id = privacyEntryID(n);
        entry.createdAt = ReferenceDate{757'382'400.0 + n};
        entry.transcript = marker + " final " + std::to_string(n) + " " + std::string(600, 'w');
        entry.rawTranscript = marker + " original " + std::to_string(n) + " " + std::string(300, 'r');
        entry.durationSeconds = 2.0;
        entry.audioRetained = false;
        testsupport::outboxWriteRaw(historyDirectory() / (entry.id.upperString() + ".json"),
                                    JsonWriter().write(entry.toJson().value()).value());
    }
};

TEST_F(HistoryIndexPrivacyTest, NoTranscriptByteLiesOutsideThePrivateRootAfterAMountOfThreeThousandEntries) {
    const auto started = fs::file_time_type::clock::now() - std::chrono::seconds(2);
    const std::string marker = privacyMarker(crypto_);
    testsupport::outboxMakeDirectory(historyDirectory());
    for (int n = 0; n < kPrivacyEntryCount; ++n) {
        putPrivacyEntry(n, marker);
    }
    mountAndLoad();
    ASSERT_EQ(store_.archiveIndex()->summary().entryCount, kPrivacyEntryCount);
    // A search walks the index's texts: it has them, and finds them.
    auto page = finish(store_.loadPage(marker + " final 2999", 0, lease()));
    ASSERT_EQ(page.rows.size(), 1u);

    EXPECT_EQ(openFilesHolding(marker, temporary_.path()), std::vector<std::string>{});
    EXPECT_EQ(temporaryFilesHolding(marker, temporary_.path(), started), std::vector<std::string>{});

    // Nor after the index is gone.
    store_.unmount();
    time_.runUntilIdle();
    EXPECT_EQ(openFilesHolding(marker, temporary_.path()), std::vector<std::string>{});
}

} // namespace
} // namespace orvane
