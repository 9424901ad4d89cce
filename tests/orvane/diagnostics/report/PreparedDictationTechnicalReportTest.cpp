/*
 * Checks reportData on a prepared report. Given the user's consent choice, it returns the stored
 * data unchanged unless an injection_timing event carries insertion metadata, and then it adds or
 * removes the insertionContentConsent member. preparedWith builds real encoded data so bytes can
 * be compared exactly, and consentEvent supplies events whose metadata decides whether a summary
 * is present.
 */
#include "orvane/diagnostics/report/PreparedDictationTechnicalReport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace orvane {
namespace {

// A minimal report whose data is its own encoding, so an unchanged reportData result matches byte
// for byte.
PreparedDictationTechnicalReport preparedWith(std::vector<DictationTechnicalReportEvent> events) {
    PreparedDictationTechnicalReport prepared;
    prepared.report.generatedAt = "2026-03-05T11:00:00Z";
    prepared.report.client = {.bundleIdentifier = "com.varnel.dictation", .appVersion = "0.1.0", .appBuild = "1"};
    prepared.report.events = std::move(events);
    prepared.report.retainedEventCount = static_cast<std::int64_t>(prepared.report.events.size());
    prepared.data = *encodeTechnicalReport(prepared.report);
    return prepared;
}

// The trailing slash in the bundle checks that re-serialization does not escape slashes.
DictationTechnicalReportEvent consentEvent(const char* name, std::map<std::string, std::string> metadata) {
    return {.occurredAt = "2026-03-05T10:59:00Z",
            .launchID = std::nullopt,
            .sessionID = "0b2a0c6e-3b1f-4d5e-9a7c-111111111111",
            .state = "finishing",
            .event = name,
            .details = "",
            .metadata = std::move(metadata),
            .bundle = "com.apple.Safari/"};
}

TEST(PreparedDictationTechnicalReport, ConsentIsAddedOnlyWhenAnInsertionSummaryIsThere) {
    const auto withSummary =
        preparedWith({consentEvent("hotkey_pressed", {}),
                      consentEvent("injection_timing", {{"support_insertion_route", "paste"}, {"a", "b"}})});
    // A timing event whose metadata has no support_insertion key, so it does not count as a
    // summary.
    const auto withoutSummary = preparedWith({consentEvent("injection_timing", {{"support_paste_verdict", "ok"}})});

    // Nothing to change: the bytes come back exactly.
    EXPECT_EQ(withSummary.reportData(false), withSummary.data);
    // Without a summary, the consent choice changes nothing either way.
    EXPECT_EQ(withoutSummary.reportData(true), withoutSummary.data);
    EXPECT_EQ(withoutSummary.reportData(false), withoutSummary.data);

    const auto consented = withSummary.reportData(true);
    ASSERT_TRUE(consented);
    // The expected document is the stored one plus the member; comparing parsed JSON ignores key
    // order.
    auto expected = nlohmann::ordered_json::parse(withSummary.data);
    expected["insertionContentConsent"] = true;
    EXPECT_EQ(nlohmann::json::parse(*consented), nlohmann::json::parse(expected.dump()));
    // Re-serialized with sorted keys and unescaped slashes: the member lands between "hotkeyCoverage" and
    // "omittedEventCount", and the bundle's slash stays as it is.
    EXPECT_NE(
        consented->find(
            R"("hotkeyCoverage":"no_hotkey_event_in_retained_window","insertionContentConsent":true,"omittedEventCount")"),
        std::string::npos)
        << *consented;
    EXPECT_NE(consented->find(R"("bundle":"com.apple.Safari/")"), std::string::npos);
    // The length grows by exactly the added member and its comma, so nothing else was escaped or
    // reformatted.
    EXPECT_EQ(consented->size(), withSummary.data.size() + std::string(R"("insertionContentConsent":true,)").size());
}

TEST(PreparedDictationTechnicalReport, AnEarlierConsentIsRemovedWithoutConsent) {
    auto prepared = preparedWith({consentEvent("injection_timing", {{"support_insertion_route", "paste"}})});
    // Plants the consent member in the stored data to check that false removes it and true keeps
    // it.
    auto document = nlohmann::ordered_json::parse(prepared.data);
    document["insertionContentConsent"] = true;
    const std::string withConsent = document.dump();
    prepared.data = withConsent;

    const auto withdrawn = prepared.reportData(false);
    ASSERT_TRUE(withdrawn);
    EXPECT_EQ(withdrawn->find("insertionContentConsent"), std::string::npos);
    // Removal leaves every other member as it was.
    EXPECT_EQ(nlohmann::json::parse(*withdrawn), [&] {
        auto expected = nlohmann::json::parse(withConsent);
        expected.erase("insertionContentConsent");
        return expected;
    }());
    const auto kept = prepared.reportData(true);
    ASSERT_TRUE(kept);
    EXPECT_EQ(nlohmann::json::parse(*kept)["insertionContentConsent"], true);
}

TEST(PreparedDictationTechnicalReport, ADocumentThatCannotBeReadGivesNothing) {
    PreparedDictationTechnicalReport prepared;
    // Empty and non-JSON text, a non-object, objects without an events array and an events array
    // holding a non-object all give nothing, whichever choice is passed.
    for (const char* data :
         {"", "not json", "[]", "{}", R"({"events":{}})", R"({"events":[1]})", R"({"schemaVersion":3})"}) {
        prepared.data = data;
        EXPECT_FALSE(prepared.reportData(true)) << data;
        EXPECT_FALSE(prepared.reportData(false)) << data;
    }
    // An object with an empty events array is enough, and with no summary it comes back unchanged.
    prepared.data = R"({"events":[]})";
    EXPECT_EQ(prepared.reportData(true), prepared.data);
}

} // namespace
} // namespace orvane
