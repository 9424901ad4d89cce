/*
 * Checks that Loggers::make gives each category a logger whose subsystem is the process's bundle
 * identifier, falling back to the product identifier when there is none. makeLogger builds a
 * single logger for a named category in the same way. A simulated log records every entry so the
 * tests can read its subsystem, category and text.
 */
#include "orvane/foundation/Loggers.h"

#include "platform/sim/SimLog.h"
#include "platform/sim/SimProcess.h"

#include <gtest/gtest.h>

namespace {

using orvane::platform::Privacy;
using orvane::platform::sim::SimLog;
using orvane::platform::sim::SimProcess;

TEST(Loggers, EveryCategoryLogsUnderTheBundleIdentifier) {
    SimLog log;
    SimProcess process;
    process.setBundleIdentifier("com.varnel.dictation.dev");
    const orvane::Loggers loggers = orvane::Loggers::make(log, process);
    // The table order must match the order of the calls below, because records are compared by
    // index.
    const std::pair<const orvane::platform::Logger*, const char*> categories[] = {
        {&loggers.app, "app"},       {&loggers.asr, "asr"},     {&loggers.auth, "auth"},
        {&loggers.audio, "audio"},   {&loggers.cloud, "cloud"}, {&loggers.injection, "injection"},
        {&loggers.hotkey, "hotkey"}, {&loggers.state, "state"},
    };
    for (const auto& [logger, category] : categories) {
        // Only the field marked public shows its value. request_id has no privacy given and prints
        // as <private>, so values are hidden unless marked.
        logger->info("endpoint_swap", {{"reason", "probe", Privacy::publicValue}, {"request_id", "abc"}});
    }
    const auto records = log.records();
    ASSERT_EQ(records.size(), std::size(categories));
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].subsystem, "com.varnel.dictation.dev");
        EXPECT_EQ(records[i].category, categories[i].second);
        EXPECT_EQ(records[i].text(true), "endpoint_swap reason=probe request_id=<private>");
    }
}

TEST(Loggers, WithoutABundleIdentifierTheProductNameIsTheSubsystem) {
    SimLog log;
    SimProcess process;
    process.setBundleIdentifier(std::nullopt);
    // Both the whole set of loggers and a single logger from makeLogger fall back to
    // com.varnel.dictation.
    orvane::Loggers::make(log, process).cloud.error("client_crash_diagnostic");
    orvane::Loggers::makeLogger(log, process, "ManualPasteToast").info("toast_shown");
    ASSERT_EQ(log.records().size(), 2u);
    EXPECT_EQ(log.records()[0].subsystem, "com.varnel.dictation");
    EXPECT_EQ(log.records()[1].subsystem, "com.varnel.dictation");
    EXPECT_EQ(log.records()[1].category, "ManualPasteToast");
}

TEST(Loggers, AnIdentifierOutsideTheChannelTableStillLogsUnderItsOwnName) {
    SimLog log;
    SimProcess process;
    // Unlike the channel defaults, an identifier with no channel does not stop logging. It becomes
    // the subsystem as given.
    process.setBundleIdentifier("com.example.unknown");
    orvane::Loggers::make(log, process).state.notice("state_changed");
    ASSERT_EQ(log.records().size(), 1u);
    EXPECT_EQ(log.records()[0].subsystem, "com.example.unknown");
}

} // namespace
