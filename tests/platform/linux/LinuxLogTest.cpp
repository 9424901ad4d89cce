/*
 * Checks LinuxLog's line format through a Logger whose sink appends each finished line to a
 * vector. Values not marked public are masked, control characters are escaped, records below the
 * minimum level are dropped, and a line begins with a UTC timestamp with millisecond precision.
 */
#include "platform/linux/LinuxLog.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvane::platform::linux_host {
namespace {

struct Captured {
    std::vector<std::string> lines;
    // The lambda captures this, so the Captured object must outlive any log holding the sink.
    LinuxLog::Sink sink() {
        return [this](std::string_view line) { lines.emplace_back(line); };
    }
};

TEST(LinuxLog, PrivateValuesNeverReachTheLine) {
    Captured captured;
    LinuxLog log(LogLevel::info, captured.sink());
    Logger logger(log, "com.varnel.dictation", "cloud");
    // The value given no privacy argument is printed as <private>. Only the one marked publicValue
    // appears.
    logger.error("endpoint_swap", {{"from", "https://secret.example/token=abc"}, {"attempt", 2, Privacy::publicValue}});
    ASSERT_EQ(captured.lines.size(), 1u);
    const auto& line = captured.lines[0];
    EXPECT_NE(line.find(" error [com.varnel.dictation:cloud] endpoint_swap from=<private> attempt=2\n"),
              std::string::npos)
        << line;
    EXPECT_EQ(line.find("secret"), std::string::npos);
}

TEST(LinuxLog, ControlCharactersCannotForgeLines) {
    Captured captured;
    LinuxLog log(LogLevel::info, captured.sink());
    // The newline and 0x01 come out as the escapes \n and \x01, so the only real newline is the
    // one that ends the line.
    Logger(log, "s", "c").info("event", {{"name", "a\nb\x01", Privacy::publicValue}});
    ASSERT_EQ(captured.lines.size(), 1u);
    EXPECT_NE(captured.lines[0].find("name=a\\nb\\x01\n"), std::string::npos) << captured.lines[0];
}

TEST(LinuxLog, RecordsBelowTheMinimumLevelAreDropped) {
    Captured captured;
    LinuxLog log(LogLevel::notice, captured.sink());
    Logger logger(log, "s", "c");
    logger.debug("a");
    logger.info("b");
    logger.notice("c");
    logger.fault("d");
    // With notice as the minimum, debug and info are dropped; notice and fault remain, in order.
    ASSERT_EQ(captured.lines.size(), 2u);
    EXPECT_NE(captured.lines[0].find(" notice [s:c] c"), std::string::npos);
    EXPECT_NE(captured.lines[1].find(" fault [s:c] d"), std::string::npos);
}

TEST(LinuxLog, LineStartsWithAnUtcTimestamp) {
    LogRecord record{"s", "c", LogLevel::info, "e", {}};
    // 1500 ms after the epoch formats as second 01 with .500 milliseconds and a Z suffix.
    auto line = LinuxLog::formatLine(record, std::chrono::system_clock::time_point(std::chrono::milliseconds(1500)));
    EXPECT_EQ(line, "1970-01-01T00:00:01.500Z info [s:c] e\n");
}

} // namespace
} // namespace orvane::platform::linux_host
