/*
 * Tests the crash reporter's bundle values and its subscription to crash payloads on a simulated
 * desktop. `makeReporter` builds a reporter from the desktop's process, passes a null pointer and
 * an empty value as its second and third arguments, and logs through the desktop's log.
 * `subscribe` takes the payload source, the crypto service and a callback that receives each
 * accepted envelope. It returns false when the payload service is unavailable.
 */
#include "orvane/shell/runtime/ClientCrashDiagnosticReporter.h"

#include "concurrency/VirtualTime.h"
#include "platform/sim/SimDesktop.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace orvane {
namespace {

class ClientCrashDiagnosticReporterTest : public ::testing::Test {
protected:
    // Returned by value so that each test gets a reporter reading the process's values as they
    // stand at that moment.
    ClientCrashDiagnosticReporter makeReporter() {
        return ClientCrashDiagnosticReporter(desktop_.process(), nullptr, {},
                                             platform::Logger(desktop_.log(), "com.varnel.dictation", "app"));
    }

    concurrency::VirtualTime time_;
    platform::sim::SimDesktop desktop_{time_};
};

TEST_F(ClientCrashDiagnosticReporterTest, ReadsTheBundleValuesAndCallsMissingOnesUnknown) {
    desktop_.process().setInfoValue("CFBundleShortVersionString", "2.1");
    // A number rather than text, so clientBuild falls back to "unknown".
    desktop_.process().setInfoValue("CFBundleVersion", 77); // not text
    const auto reporter = makeReporter();
    EXPECT_EQ(reporter.bundleID(), "com.varnel.dictation");
    EXPECT_EQ(reporter.appVersion(), "2.1");
    EXPECT_EQ(reporter.clientBuild(), "unknown");
    EXPECT_FALSE(reporter.subscribed());

    desktop_.process().setBundleIdentifier(std::nullopt);
    // A reporter built after the bundle identifier is removed reports "unknown".
    EXPECT_EQ(makeReporter().bundleID(), "unknown");
}

TEST_F(ClientCrashDiagnosticReporterTest, EachPayloadBecomesAnEnvelopeWithItsOwnIdentifierAndBadOnesAreDropped) {
    auto reporter = makeReporter();
    std::vector<std::string> envelopes;
    ASSERT_TRUE(reporter.subscribe(desktop_.crashPayloads(), desktop_.crypto(), [&](std::string envelope, std::string) {
        envelopes.push_back(std::move(envelope));
    }));
    EXPECT_TRUE(reporter.subscribed());
    EXPECT_TRUE(desktop_.log().contains("client_crash_reporting subscribed"));

    desktop_.crashPayloads().deliver(R"({"hangDiagnostics":[]})");
    // The array is no JSON object, so it is dropped and logged with its size, 2 bytes for "[]";
    // the two objects become envelopes.
    desktop_.crashPayloads().deliver("[]");
    desktop_.crashPayloads().deliver(R"({"crashDiagnostics":[]})");
    // Payloads are handled on the queue, so nothing reaches the callback until it is drained.
    time_.runUntilIdle();

    ASSERT_EQ(envelopes.size(), 2u);
    const auto first = nlohmann::json::parse(envelopes[0]);
    const auto second = nlohmann::json::parse(envelopes[1]);
    EXPECT_TRUE(first["metric_kit_payload"].contains("hangDiagnostics"));
    // Each envelope carries its own diagnostic_id, even for payloads delivered back to back.
    EXPECT_NE(first["diagnostic_id"], second["diagnostic_id"]);
    const auto dropped = desktop_.log().last("client_crash_diagnostic dropped");
    ASSERT_TRUE(dropped);
    EXPECT_EQ(dropped->field("reason"), "invalid_or_oversize");
    EXPECT_EQ(dropped->field("bytes"), "2");
}

TEST_F(ClientCrashDiagnosticReporterTest, WithoutACrashServiceNothingIsSubscribed) {
    // With the payload service unavailable, subscribe returns false and the reporter stays
    // unsubscribed.
    desktop_.crashPayloads().setAvailable(false);
    auto reporter = makeReporter();
    EXPECT_FALSE(reporter.subscribe(desktop_.crashPayloads(), desktop_.crypto(), [](std::string, std::string) {}));
    EXPECT_FALSE(reporter.subscribed());
}

} // namespace
} // namespace orvane
