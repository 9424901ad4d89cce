/*
 * Checks CaptureEncodingLimits::refusal, which returns reason text when a sample buffer cannot be
 * encoded and nothing when it can. The table covers an empty buffer, the longest allowed recording
 * of 660 seconds, one sample more, and rates that are zero, negative, not finite or so tiny that
 * ten samples last far beyond the limit. The other tests cover non-finite samples and a count too
 * large to read.
 */
#include "orvane/capture/CaptureEncodingLimits.h"

#include <gtest/gtest.h>

#include <limits>
#include <sys/mman.h>
#include <vector>

namespace orvane {
namespace {

struct LimitCase {
    const char* name;
    std::size_t count;
    double rate;
    bool refused;
};

class CaptureEncodingLimitCases : public ::testing::TestWithParam<LimitCase> {};

TEST_P(CaptureEncodingLimitCases, AcceptsRecordingsAndRefusesTheRest) {
    const auto& c = GetParam();
    const std::vector<float> samples(c.count, 0.25f);
    // Every sample is 0.25, so only the count and the rate decide whether a reason comes back.
    EXPECT_EQ(CaptureEncodingLimits::refusal(samples, c.rate).has_value(), c.refused);
}

// The lambda names each instantiation after its case, so a failure reports a name such as
// zero_rate.
INSTANTIATE_TEST_SUITE_P(
    Table, CaptureEncodingLimitCases,
    ::testing::Values(LimitCase{"empty", 0, 48000, false}, LimitCase{"a_second", 48000, 48000, false},
                      LimitCase{"exactly_the_longest_recording", 660 * 100, 100, false},
                      LimitCase{"a_sample_longer", 660 * 100 + 1, 100, true}, LimitCase{"zero_rate", 10, 0, true},
                      LimitCase{"negative_rate", 10, -48000, true},
                      LimitCase{"nan_rate", 0, std::numeric_limits<double>::quiet_NaN(), true},
                      LimitCase{"infinite_rate", 10, std::numeric_limits<double>::infinity(), true},
                      LimitCase{"tiny_rate", 10, 1e-300, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CaptureEncodingLimits, NamesTheFirstSampleThatIsNotAFiniteNumber) {
    std::vector<float> samples(100, 0.0f);
    samples[63] = std::numeric_limits<float>::quiet_NaN();
    samples[80] = std::numeric_limits<float>::infinity();
    // Only the first offending index, 63, is named; the infinity at 80 goes unreported.
    EXPECT_EQ(CaptureEncodingLimits::refusal(samples, 16000), "sample 63 is not a finite number");
}

TEST(CaptureEncodingLimits, RefusesMoreSamplesThanTheRingHoldsWithoutReadingThem) {
    // An inaccessible mapping: reading a single sample would crash, so only the count can have been looked at.
    const std::size_t count = CaptureEncodingLimits::kMaximumSamples + 1;
    // PROT_NONE with MAP_NORESERVE reserves address space for kMaximumSamples + 1 floats without
    // committing memory.
    void* memory =
        ::mmap(nullptr, count * sizeof(float), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    const auto reason = CaptureEncodingLimits::refusal(std::span(static_cast<const float*>(memory), count), 192000);
    ::munmap(memory, count * sizeof(float));
    ASSERT_TRUE(reason.has_value());
    // The message carries the full count, kMaximumSamples + 1 = 33,554,433.
    EXPECT_NE(reason->find("33554433 samples"), std::string::npos) << *reason;
}

} // namespace
} // namespace orvane
