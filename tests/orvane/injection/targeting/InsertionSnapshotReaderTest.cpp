#include "orvane/injection/targeting/InsertionSnapshotReader.h"
#include "orvane/injection/pipeline/TextInjectionService.h"
#include "orvane/injection/targeting/InjectionFlags.h"
#include "orvane/injection/targeting/InjectionShadow.h"
#include "orvane/records/TextOptions.h"
#include "tests/orvane/injection/routes/DeliveryTestSupport.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
namespace fixtures = platform::sim::fixtures;
using platform::AXTextRange;
using Reason = InsertionSnapshotCaptureReason;

class InsertionSnapshotReaderTest : public testsupport::DeliveryTestBase {
protected:
    InsertionSnapshotRead read(bool alwaysLowercase = false, std::optional<std::string> webHost = std::nullopt) {
        return readInsertionSnapshot(context, *service, alwaysLowercase, time.uptime(), webHost);
    }
    // Every element the read lowered to 10 ms is back at 1 s.
    void expectTimeoutsRestored() {
        auto& log = desktop.callLog();
        EXPECT_GT(log.count("ax.setTimeout", "0.01"), 0u);
        EXPECT_EQ(log.count("ax.setTimeout", "0.01"), log.count("ax.setTimeout", "1"));
    }
};

TEST_F(InsertionSnapshotReaderTest, DescribesANativeFieldFromItsValue) {
    auto editor = fixtures::nativeTextEditor(desktop, "Hello there.");
    editor.field.setSelection({12, 0});
    desktop.callLog().clear();
    const auto result = read(true);
    EXPECT_EQ(result.reason, Reason::fullValue);
    ASSERT_TRUE(result.snapshot);
    EXPECT_EQ(result.snapshot->host, "nativeText");
    EXPECT_EQ(result.snapshot->app, "other");
    EXPECT_EQ(result.snapshot->field, "nonEmpty");
    EXPECT_EQ(result.snapshot->cursor, "nonZero");
    EXPECT_EQ(result.snapshot->left, "sentenceTerminator");
    EXPECT_EQ(result.snapshot->source, "currentValue");
    EXPECT_TRUE(result.snapshot->always_lowercase);
    expectTimeoutsRestored();
}

TEST_F(InsertionSnapshotReaderTest, EachEarlyEndHasItsReason) {
    struct Case {
        std::string name;
        std::function<void()> arrange;
        Reason reason;
        bool snapshot;
        std::string host;
    };
    const std::vector<Case> cases = {
        {"untrusted", [&] { desktop.permissions().setAccessibilityTrusted(false); }, Reason::axDenied, true, "unknown"},
        {"a password field", [&] { fixtures::passwordManager(desktop); }, Reason::secureField, false, ""},
        {"the messenger without its re-probe",
         [&] {
             fixtures::messengerComposer(desktop);
             setFlag(injection_flag_key::electronPostFinalizationReprobe, false);
         },
         Reason::telegramFocusUnavailable, true, "unknown"},
        {"a file list", [&] { fixtures::fileManager(desktop); }, Reason::nonTextTarget, true, "unknown"},
        {"no focused element",
         [&] {
             auto editor = fixtures::nativeTextEditor(desktop);
             editor.ax.clearFocus();
         },
         Reason::nonTextTarget, true, "unknown"},
        {"a field that refuses a time-out",
         [&] { fixtures::nativeTextEditor(desktop).field.setRefusesMessagingTimeout(true); }, Reason::nonTextTarget,
         true, "unknown"},
        {"a focused element of another process",
         [&] {
             auto other = fixtures::nativeTextEditor(desktop);
             auto front = fixtures::nativeTextEditor(desktop);
             front.ax.root().overrideAttribute("AXFocusedUIElement", desktop.accessibility().element(other.field));
         },
         Reason::targetMismatch, true, "unknown"},
        {"32769 units", [&] { fixtures::nativeTextEditor(desktop, std::string(32769, 'a')); },
         Reason::oversizedEvidence, true, "unknown"},
        {"a selection past the value",
         [&] {
             fixtures::nativeTextEditor(desktop, "abc")
                 .field.overrideAttribute("AXSelectedTextRange", AXTextRange{2, 5});
         },
         Reason::invalidRange, true, "unknown"},
        {"a slow application", [&] { fixtures::nativeTextEditor(desktop, "abc").field.setCallCost(60ms); },
         Reason::budgetExceeded, true, "unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desktop.permissions().setAccessibilityTrusted(true);
        ASSERT_TRUE(defaults.remove(injection_flag_key::electronPostFinalizationReprobe));
        c.arrange();
        const auto result = read(true);
        EXPECT_EQ(result.reason, c.reason);
        ASSERT_EQ(result.snapshot.has_value(), c.snapshot);
        if (c.snapshot) {
            EXPECT_EQ(result.snapshot->host, c.host);
            EXPECT_EQ(result.snapshot->field, "unknown");
            EXPECT_TRUE(result.snapshot->always_lowercase);
        }
    }
    // The limit itself is read.
    fixtures::nativeTextEditor(desktop, std::string(32768, 'a'));
    EXPECT_EQ(read().reason, Reason::fullValue);
}

TEST_F(InsertionSnapshotReaderTest, AReadThatRunsOutOfTimeRestoresEveryTimeout) {
    fixtures::nativeTextEditor(desktop, "abc").field.setCallCost(60ms);
    desktop.callLog().clear();
    const auto start = time.uptime();
    EXPECT_EQ(read().reason, Reason::budgetExceeded);
    expectTimeoutsRestored();
    // Reads after the budget are not made at all.
    EXPECT_LT(time.uptime() - start, 500ms);
}

TEST_F(InsertionSnapshotReaderTest, TheMessengerComposerIsDescribedAsTheMessenger) {
    fixtures::messengerComposer(desktop);
    const auto result = read();
    ASSERT_TRUE(result.snapshot);
    EXPECT_EQ(result.snapshot->host, "nativeChatComposer");
    EXPECT_EQ(result.snapshot->app, "telegram");
    // Its value is empty; the placeholder is its own attribute.
    EXPECT_EQ(result.snapshot->field, "empty");
}

TEST_F(InsertionSnapshotReaderTest, ThePostEnterTailMovesTheBoundaryToTheEnd) {
    auto chat = fixtures::webRuntimeChat(desktop, 120ms, "com.anthropic.claudefordesktop");
    chat.ax.setDark(false);
    chat.composer.setValue("Hello.\n").setSelection({5, 0});
    auto result = read();
    ASSERT_TRUE(result.snapshot);
    EXPECT_EQ(result.snapshot->host, "electronChatComposer");
    EXPECT_EQ(result.snapshot->left, "newline");
    EXPECT_EQ(result.snapshot->right, "eof");
    // A one-letter tail is left alone.
    chat.composer.setValue("Hello x").setSelection({6, 0});
    result = read();
    EXPECT_EQ(result.snapshot->left, "whitespace");
    EXPECT_EQ(result.snapshot->right, "continuationChar");
}

TEST_F(InsertionSnapshotReaderTest, AShadowRebuildsTheBoundaryTheFieldDoesNotShow) {
    auto editor = fixtures::nativeTextEditor(desktop, "Hello there");
    editor.field.failAttribute("AXSelectedTextRange", platform::AXError::attributeUnsupported);
    ASSERT_TRUE(service->shadow().store().store(
        {{"com.apple.TextEdit", editor.app.pid, "node-" + std::to_string(editor.field.id())},
         time.wallNow(),
         "Hello there",
         11}));
    auto result = read();
    EXPECT_EQ(result.reason, Reason::shadowReconstructed);
    EXPECT_EQ(result.snapshot->source, "shadowReconstructed");
    // A shadow the field no longer matches is not used.
    editor.field.setValue("Hello there, friend");
    result = read();
    EXPECT_EQ(result.reason, Reason::unknownBoundary);
}

TEST_F(InsertionSnapshotReaderTest, TheMessengersWebClientCountsOnlyOverHttps) {
    struct Case {
        std::string address;
        bool recognised;
    };
    const std::vector<Case> cases = {
        {"https://messenger-web.example/k/#@chat", true},
        {"HTTPS://Messenger-Web.example:443/a", true},
        {"http://messenger-web.example/k/", false},
        {"https://user@messenger-web.example/k/", false},
        {"https://user:secret@messenger-web.example/", false},
        {"https://messenger-web.example.evil.test/", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        auto page = fixtures::browserPageField(desktop);
        page.field.set("AXDOMIdentifier", "editable-message-text");
        page.webArea.set("AXURL", platform::AXURL{c.address});
        const auto result = read(false, "messenger-web.example");
        ASSERT_TRUE(result.snapshot);
        EXPECT_EQ(result.snapshot->app, c.recognised ? "telegram" : "other");
        EXPECT_EQ(result.snapshot->host, c.recognised ? "nativeChatComposer" : "unknown");
    }
}

TEST_F(InsertionSnapshotReaderTest, TheBakedValuesComeFromTheInfoValues) {
    auto configuration = TextDeliveryConfiguration::fromInfo(desktop.process());
    EXPECT_FALSE(configuration.telegramWebHost);
    EXPECT_FALSE(configuration.clipboardSkipRestoreDefault);
    desktop.process().setInfoValue("OVTelegramWebHost", platform::PropertyValue("messenger-web.example"));
    desktop.process().setInfoValue("OVClipboardSkipRestoreDefaultEnabled", platform::PropertyValue(true));
    configuration = TextDeliveryConfiguration::fromInfo(desktop.process());
    EXPECT_EQ(configuration.telegramWebHost, "messenger-web.example");
    EXPECT_EQ(configuration.clipboardSkipRestoreDefault, true);
    desktop.process().setInfoValue("OVClipboardSkipRestoreDefaultEnabled", platform::PropertyValue("yes"));
    EXPECT_FALSE(TextDeliveryConfiguration::fromInfo(desktop.process()).clipboardSkipRestoreDefault);
}

TEST_F(InsertionSnapshotReaderTest, TheServiceLogsEveryCaptureWithItsReason) {
    TextDeliveryServices configured(ports, defaults, rescues, {.telegramWebHost = "messenger-web.example"});
    auto captured = std::make_shared<TextInjectionService>(
        ports, TextInjectionService::Collaborators{defaults, rescues, pipeline, configured, {}, {}},
        [](const platform::AXElement& element) -> std::optional<std::string> {
            return "node-" + std::to_string(element.node());
        },
        [](const BrowserMenuOwnerProof&, const FocusedElementCapture&) { return true; });
    fixtures::nativeTextEditor(desktop, "abc").field.setCallCost(10ms);
    const auto snapshot = captured->captureInsertionSnapshot(DictationTextStylePreferences{.alwaysLowercase = true});
    ASSERT_TRUE(snapshot);
    EXPECT_TRUE(snapshot->always_lowercase);
    const auto line = desktop.log().last("Insertion snapshot capture");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->field("reason"), "fullValue");
    EXPECT_GT(std::stoi(*line->field("elapsed_ms")), 0);

    EXPECT_TRUE(isSecureAddressOfHost("https://a.example", "A.example"));
    EXPECT_FALSE(isSecureAddressOfHost("https://", "a.example"));
    EXPECT_FALSE(isSecureAddressOfHost("ftp://a.example", "a.example"));
}

} // namespace
} // namespace orvane
