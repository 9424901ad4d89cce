// The AAC writer opens libav with its first file: a process that never encodes never maps the codec libraries.
#include "platform/linux/media/LibavAacFileWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Reads this process's memory map line by line and reports whether any mapping's path contains the
// libavcodec shared object. If the map cannot be opened, the loop never runs and the result is
// false.
bool libavWriterTestMapsLibavcodec() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("/libavcodec.so") != std::string::npos)
            return true;
    }
    return false;
}

// Runs in a fresh copy of the test program, so no earlier test in this process has loaded libav yet.
[[noreturn]] void libavWriterTestEncodeOnceAndReport() {
    const bool mappedBefore = libavWriterTestMapsLibavcodec();
    std::FILE* file = std::tmpfile();
    if (file == nullptr)
        std::_Exit(2);
    std::vector<float> samples(16'000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.25f * static_cast<float>(std::sin(static_cast<double>(i) * 0.1));
    orvane::platform::linux_host::LibavAacFileWriter writer;
    const bool mappedAfterConstruction = libavWriterTestMapsLibavcodec();
    // fstat on the same descriptor reports the temporary file's size, which shows whether the
    // write produced any bytes.
    writer.writeFile(::fileno(file), samples, {});
    struct ::stat status {};
    const bool wrote = ::fstat(::fileno(file), &status) == 0 && status.st_size > 0;
    const bool mappedAfterWrite = libavWriterTestMapsLibavcodec();
    // Exits 0 only when libavcodec was unmapped both before and after construction, the file is
    // non-empty, and the library is mapped after the write. Any other outcome exits 1, and a
    // failed tmpfile exits 2 before any check.
    std::_Exit(!mappedBefore && !mappedAfterConstruction && wrote && mappedAfterWrite ? 0 : 1);
}

TEST(LibavAacFileWriterDeathTest, LoadsLibavWithTheFirstFileNotBefore) {
    // The "threadsafe" style re-runs the test binary for the death test, which gives the child the
    // fresh process it relies on.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(libavWriterTestEncodeOnceAndReport(), ::testing::ExitedWithCode(0), "");
}

// Two writers each write two files. This shows that a writer made after the codec libraries are
// already mapped still encodes, and that one writer can write repeatedly.
TEST(LibavAacFileWriter, EveryWriterOfTheProcessEncodesAfterTheFirstLoad) {
    const std::vector<float> samples(4'096, 0.1f);
    for (int round = 0; round < 2; ++round) {
        orvane::platform::linux_host::LibavAacFileWriter writer;
        for (int fileIndex = 0; fileIndex < 2; ++fileIndex) {
            SCOPED_TRACE("writer " + std::to_string(round) + ", file " + std::to_string(fileIndex));
            std::FILE* file = std::tmpfile();
            ASSERT_NE(file, nullptr);
            writer.writeFile(::fileno(file), samples, {});
            struct ::stat status {};
            EXPECT_EQ(::fstat(::fileno(file), &status), 0);
            EXPECT_GT(status.st_size, 0);
            std::fclose(file);
        }
    }
}

} // namespace
