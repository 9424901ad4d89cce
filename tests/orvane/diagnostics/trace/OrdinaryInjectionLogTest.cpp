/*
 * Checks that logOrdinaryInjection writes exactly one info-level record in the logger's category,
 * rendered as an "ordinary_injection" prefix followed by key=value pairs. It also checks that a
 * bundle identifier the writer does not accept is printed as "redacted_unknown".
 */
#include "orvane/diagnostics/trace/OrdinaryInjectionLog.h"

#include "platform/sim/SimLog.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

constexpr const char* kOrdinaryRequest = "6f9619ff-8b86-4011-b42d-00c04fc964ff";

// The other fields are fixed so that each test varies only the bundle identifier.
OrdinaryInjectionLogLine ordinaryLine(std::optional<std::string_view> bundle) {
    return {.requestID = *platform::Uuid::parse(kOrdinaryRequest),
            .targetBundleIdentifier = bundle,
            .injectionMethod = "clipboardPaste",
            .injectionOutcome = "dispatchedUnverified",
            .resolutionStage = TextInjectionResolutionStage::browserWebAreaRescue,
            .textLength = 42,
            .injectDispatchedMs = 118,
            .injectTotalMs = 407,
            .releaseToPasteMs = 1'250};
}

TEST(OrdinaryInjectionLog, WritesOneInformationalLineWithEveryValuePublic) {
    platform::sim::SimLog log;
    logOrdinaryInjection(platform::Logger(log, "com.varnel.dictation", "injection"), ordinaryLine("com.apple.Safari"));

    const auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].category, "injection");
    EXPECT_EQ(records[0].level, platform::LogLevel::info);
    // The request ID is printed upper-case though parsed from lower-case text. The stage enum
    // appears as browser_webarea_rescue, and 1'250 is printed as 1250.
    EXPECT_EQ(
        records[0].text(true),
        "ordinary_injection request_id=6F9619FF-8B86-4011-B42D-00C04FC964FF target_app_bundle_id=com.apple.Safari "
        "injection_method=clipboardPaste injection_outcome=dispatchedUnverified "
        "injection_resolution_stage=browser_webarea_rescue text_length=42 inject_dispatched_ms=118 "
        "inject_total_ms=407 release_to_paste_ms=1250");
}

TEST(OrdinaryInjectionLog, RedactsAForeignOrMissingBundleIdentifier) {
    // An underscore, a missing dot, an empty string and an absent value are all redacted.
    const std::optional<std::string_view> bundles[] = {"com.example.app_with_underscore", "no-dot", "", std::nullopt};
    for (const auto& bundle : bundles) {
        platform::sim::SimLog log;
        logOrdinaryInjection(platform::Logger(log, "com.varnel.dictation", "injection"), ordinaryLine(bundle));
        const auto line = log.last("ordinary_injection");
        // The assertion stops the loop before a missing line is dereferenced.
        ASSERT_TRUE(line);
        EXPECT_EQ(line->field("target_app_bundle_id"), "redacted_unknown") << bundle.value_or("(none)");
    }
}

} // namespace
} // namespace orvane
