/*
 * Gives trace storage tests a fixture holding a real temporary private root with a Diagnostics
 * folder of mode 0700. The simulated file system, process and crypto ports are wired into a
 * private file boundary over that root, next to virtual time and a simulated log. Tests name the
 * active trace, its numbered backup, the archive folder and the summary through the path helpers.
 * The static helpers plant owner-only files, sparse files and folders before a test acts, and
 * afterwards read back what remains by name or as decoded events.
 */
#pragma once

#include "concurrency/VirtualTime.h"
#include "orvane/diagnostics/trace/DictationSessionTraceEvent.h"
#include "orvane/foundation/PrivateFileBoundary.h"
#include "platform/Log.h"
#include "platform/sim/SimCrypto.h"
#include "platform/sim/SimFileSystem.h"
#include "platform/sim/SimLog.h"
#include "platform/sim/SimProcess.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orvane::testsupport {

// A private root in a real temporary folder with its diagnostics folder, the ports of the private file boundary over
// it, and virtual time.
class TraceStorageFixture : public ::testing::Test {
public:
    // Members are built in declaration order, so temporary_ exists before fileSystem_ and
    // diagnostics_ use its path, and process_ and crypto_ exist before boundary_ takes them;
    // reordering the fields would hand these an unbuilt directory.
    TraceStorageFixture()
        : fileSystem_(temporary_.path()), boundary_(fileSystem_, process_, crypto_),
          diagnostics_(temporary_.path() / "Diagnostics") {
        // The mode is set after creation so the folder is owner-only whatever the umask left.
        std::filesystem::create_directories(diagnostics_);
        ::chmod(diagnostics_.c_str(), 0700);
    }

    std::filesystem::path active() const { return diagnostics_ / "phase4-structural-trace-v2.jsonl"; }
    std::filesystem::path archive() const { return diagnostics_ / "archive"; }
    // The backup is the active trace's name with ".1" appended.
    std::filesystem::path backup() const { return diagnostics_ / "phase4-structural-trace-v2.jsonl.1"; }
    std::filesystem::path summary() const { return diagnostics_ / "insertion-summary-v1.json"; }

protected:
    platform::Logger logger() { return platform::Logger(log_, "com.varnel.dictation", "state"); }

    // A private file of `size` bytes whose blocks are never written, so large fixtures cost no disk.
    static void sparseFile(const std::filesystem::path& path, std::uintmax_t size) {
        // The file is created empty first so chmod has a target; resize_file then extends it
        // without writing data, leaving a hole on file systems that support them.
        writeFile(path, std::string_view());
        ::chmod(path.c_str(), 0600);
        std::filesystem::resize_file(path, size);
    }
    static void privateFile(const std::filesystem::path& path, std::string_view contents) {
        writeFile(path, contents);
        ::chmod(path.c_str(), 0600);
    }
    static void privateDirectory(const std::filesystem::path& path) {
        std::filesystem::create_directories(path);
        ::chmod(path.c_str(), 0700);
    }
    // lstat does not follow links, so a dangling symbolic link still counts as present.
    static bool present(const std::filesystem::path& path) {
        struct ::stat status {};
        return ::lstat(path.c_str(), &status) == 0;
    }
    // A failure to open the folder lands in `error` instead of throwing, so a missing folder
    // yields an empty list; sorting makes comparisons independent of directory order.
    static std::vector<std::string> namesIn(const std::filesystem::path& directory) {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::vector<DictationSessionTraceEvent> eventsIn(const std::filesystem::path& file) {
        return decodeTraceLines(readFile(file));
    }
    // Every field but sequence, event and details is fixed, and uptime follows the sequence:
    // sequence 3 gives uptimeMillis 3000, and detailBytes 4 gives details "xxxx".
    static DictationSessionTraceEvent storageEvent(std::int64_t sequence, std::string event = "hotkey_pressed",
                                                   std::size_t detailBytes = 0) {
        DictationSessionTraceEvent e;
        e.id = *platform::Uuid::parse("6F9619FF-8B86-4011-B42D-00C04FC96400");
        e.sequence = sequence;
        e.wallClockDisplay = "10:00:00.000";
        e.uptimeMillis = 1000 * sequence;
        e.state = "idle";
        e.event = std::move(event);
        e.details = std::string(detailBytes, 'x');
        return e;
    }
    // The encoded size of an event with `detailBytes` of details, line feed not included.
    static std::size_t storageLineSize(std::size_t detailBytes) {
        // Measured on a sequence-1 event, so it matches storageEvent lines built with the same
        // sequence and event name.
        return encodeTraceLine(storageEvent(1, "hotkey_pressed", detailBytes))->size();
    }

    TemporaryDirectory temporary_;
    platform::sim::SimFileSystem fileSystem_;
    platform::sim::SimProcess process_;
    platform::sim::SimCrypto crypto_;
    PrivateFileBoundary boundary_;
    std::filesystem::path diagnostics_;
    concurrency::VirtualTime time_;
    platform::sim::SimLog log_;
};

} // namespace orvane::testsupport
