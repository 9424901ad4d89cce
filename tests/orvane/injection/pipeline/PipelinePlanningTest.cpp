// Planning inside the pipeline, as the planner metadata shows it: the field's shadow across dictations into one field,
// the transport safety gate off, observing and enforced, and the transcript and selection facts the planner gets.

#include "PipelineTestSupport.h"

namespace orvane {
namespace {

using namespace testsupport;
using namespace platform::sim::fixtures;
using namespace std::chrono_literals;

// deliver installs sinks for the rendered text and the planner metadata before injecting. Each
// metadata callback replaces the whole map. The map is cleared first, so keys from an earlier
// delivery cannot satisfy the next test's reads.
class PipelinePlanningTest : public PipelineTestBase {
protected:
    TextInjectionResult deliver(InjectionRequest request) {
        request.onRenderedText = [this](const std::string& text) { rendered = text; };
        request.onPlannerMetadata = [this](const DiagnosticFields& fields) { metadata = fields; };
        metadata.clear();
        return inject(std::move(request));
    }
    TextInjectionResult deliver(std::string text, FocusedElementCapture target) {
        return deliver(requestFor(std::move(text), std::move(target)));
    }

    std::string rendered;
    DiagnosticFields metadata;
};

// Each delivery records a shadow of the field for the next one. The first delivery finds none. The
// second finds it with a length equal to the field's UTF-16 length after the first delivery. After
// expiry or a user edit, the next delivery reports why the shadow was dropped, and then records
// afresh, so the fifth finds it present again.
TEST_F(PipelinePlanningTest, ShadowOfTheLastDictationIsUsedUntilItExpiresOrTheUserEdits) {
    auto editor = unregisteredEditor(desktop, true);
    const auto target = targetOf(editor.app, editor.field);

    deliver("Первая фраза.", target);
    EXPECT_EQ(metadata.at("shadow_resolver_reason"), "no_entry_unrecorded");
    const auto afterFirst = editor.field.value();

    deliver("вторая фраза.", target);
    EXPECT_EQ(metadata.at("shadow_resolver_reason"), "present");
    EXPECT_EQ(metadata.at("shadow_utf16_len"), std::to_string(utf16Length(afterFirst)));
    EXPECT_EQ(metadata.at("shadow_resolver_confidence"), "observedAX");

    // 300 seconds on the virtual clock is past the shadow's lifetime, so the third delivery sees
    // it expired.
    time.advance(300s);
    deliver("третья фраза.", target);
    EXPECT_EQ(metadata.at("shadow_resolver_reason"), "ttl_expired");

    // The user types behind the system's back: the shadow no longer describes the field.
    editor.field.setValue(editor.field.value() + " и от руки");
    // The caret is placed at the new end, counted in UTF-16 units with an empty selection. The
    // value is now longer than the shadow by a suffix, which the invalidation delta reports as
    // plus_suffix.
    editor.field.setSelection({static_cast<std::int64_t>(utf16Length(editor.field.value())), 0});
    deliver("четвёртая.", target);
    EXPECT_EQ(metadata.at("shadow_resolver_reason"), "invalidated_ax_value_length_mismatch");
    EXPECT_TRUE(metadata.at("shadow_invalidation_delta").ends_with("class=plus_suffix"))
        << metadata.at("shadow_invalidation_delta");

    deliver("пятая.", target);
    EXPECT_EQ(metadata.at("shadow_resolver_reason"), "present");
}

TEST_F(PipelinePlanningTest, WebRuntimeChatShadowSurvivesTheLineBreakTheUserJustTyped) {
    auto chat = webRuntimeChat(desktop);
    // The composer is made readable, so the first delivery can land and its rendered text can be
    // checked in the field.
    chat.ax.setDark(false);
    const auto target = targetOf(chat.app, chat.composer);

    const auto first = deliver("Готово.", target);
    ASSERT_EQ(first.outcome, TextInjectionOutcome::injected) << first.debugDescription;
    ASSERT_EQ(chat.composer.value(), rendered);
    // A line break after the sentence, with the caret reported before it, as the composer does.
    const auto length = static_cast<std::int64_t>(utf16Length(rendered));
    chat.composer.setValue(rendered + "\n");
    chat.composer.text()->reportedSelection = platform::AXTextRange{length, 0};

    deliver("Дальше.", target);

    // The trailing newline and the caret left before it do not invalidate the shadow. The tiebreak
    // keeps it, and the confidence comes from the shadow rather than from an accessibility read.
    EXPECT_EQ(metadata.at("shadow_resolver_reason"), "present_post_enter_preserved");
    EXPECT_EQ(metadata.at("electron_post_enter_tiebreak"), "applied");
    EXPECT_EQ(metadata.at("shadow_resolver_confidence"), "shadow");
    EXPECT_TRUE(desktop.log().contains("Injection shadow preserved reason=electron_post_enter_tiebreak"));
}

TEST_F(PipelinePlanningTest, SafetyGateOffObservingAndEnforcedOnBrowserFields) {
    struct Row {
        const char* name;
        bool addressBar;
        std::optional<std::string> flag;
        std::string mode;
        std::string verdict;
        std::string transport;
    };
    const std::vector<Row> rows = {
        {"page field, gate off", false, std::nullopt, "off", "off", "clipboardOnly"},
        {"page field, gate observing", false, "transportSafetyGateShadowEnabled", "shadow", "allow", "clipboardOnly"},
        {"page field, gate enforced", false, "transportSafetyGateEnforceEnabled", "enforce", "allow", "clipboardOnly"},
        {"address bar, gate observing", true, "transportSafetyGateShadowEnabled", "shadow", "deny_not_under_webarea",
         "clipboardOnly"},
        {"address bar, gate enforced", true, "transportSafetyGateEnforceEnabled", "enforce", "deny_not_under_webarea",
         "manualPasteOnly"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Both gate flags are reset on every row, so a flag set by an earlier row cannot carry
        // into the next one.
        setFlag("transportSafetyGateShadowEnabled", false);
        setFlag("transportSafetyGateEnforceEnabled", false);
        if (row.flag) {
            setFlag(*row.flag, true);
        }
        auto page = row.addressBar ? browserAddressBar(desktop) : browserPageField(desktop);

        deliver("привет", targetOf(page.app, page.field));

        // Observing mode computes a verdict but leaves the transport as it is. Only the enforced
        // deny for the address bar changes the transport to manualPasteOnly.
        EXPECT_EQ(metadata.at("transport_gate_mode"), row.mode);
        EXPECT_EQ(metadata.at("transport_gate_verdict"), row.verdict);
        EXPECT_EQ(metadata.at("transport"), row.transport);
        // The hop count reads -1 exactly when the gate is off, and the gate reports hops in every
        // other mode.
        EXPECT_EQ(metadata.at("transport_gate_hops") == "-1", row.mode == "off");
    }
}

TEST_F(PipelinePlanningTest, PlannerSeesTheTranscriptEndingAndTheSelectionOfTheAnchor) {
    auto editor = unregisteredEditor(desktop, true);
    editor.field.setValue("один два три");
    // The selection starts at UTF-16 offset 4 with length 3, which covers the middle word that the
    // probe reports.
    editor.field.setSelection({4, 3});
    struct Row {
        const char* name;
        std::string transcript;
        InjectionAnchor anchor;
        std::string trailingSeparator;
    };
    const std::vector<Row> rows = {
        {"press anchor, trailing space", "слово ", InjectionAnchor::press(), "true"},
        {"fresh anchor, trailing newline", "слово\n", InjectionAnchor::fresh(0), "false"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto request = requestFor(row.transcript, targetOf(editor.app, editor.field));
        request.anchor = row.anchor;
        request.selectionProbe = SelectionProbeResult::selected("два");

        deliver(std::move(request));

        // A trailing space counts as a trailing separator and a trailing newline does not,
        // whichever anchor is used. The word count is 1 in both rows.
        EXPECT_EQ(metadata.at("transcript_trailing_separator"), row.trailingSeparator);
        EXPECT_EQ(metadata.at("transcript_words"), "1");
    }
}

TEST_F(PipelinePlanningTest, VerbatimTextIsDeliveredAsReceived) {
    auto editor = unregisteredEditor(desktop, true);
    std::vector<std::string> sunk;
    auto request = requestFor("  как есть ", targetOf(editor.app, editor.field));
    request.serverFormattingAvailable = true;
    request.onRenderedText = [&sunk](const std::string& text) { sunk.push_back(text); };

    const auto result = inject(std::move(request));

    EXPECT_EQ(result.method, TextInjectionMethod::accessibilityValue);
    // With server formatting, the rendered text keeps its surrounding spaces. The sink receives
    // the same text twice, and the field holds it unchanged.
    EXPECT_EQ(sunk, (std::vector<std::string>{"  как есть ", "  как есть "}));
    EXPECT_EQ(editor.field.value(), "  как есть ");
}

TEST_F(PipelinePlanningTest, TheBackendsTextIsJoinedToTheFieldOnlyOnASideItsSnapshotDidNotDescribe) {
    struct Row {
        const char* name;
        std::int64_t caret;
        std::string transcript;
        bool sawLeft;
        bool sawRight;
        std::string landed;
    };
    // Caret 6 sits right after "Начало" and caret 7 right before "конец". A space is added only on
    // a side that the backend did not see and that has no space there. When the backend saw a
    // side, its text is joined as given, for example "Началовставка". A leading space from the
    // backend is kept and not doubled.
    const std::vector<Row> rows = {
        {"after a word, both sides described: as the backend fitted it", 6, "вставка", true, true,
         "Началовставка конец"},
        {"after a word, the left side untold", 6, "вставка", false, false, "Начало вставка конец"},
        {"after a word, the backend's own space kept", 6, " вставка", false, false, "Начало вставка конец"},
        {"before a word, the right side untold", 7, "вставка", false, false, "Начало вставка конец"},
        {"before a word, the right side described", 7, "вставка", false, true, "Начало вставкаконец"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto editor = unregisteredEditor(desktop, true);
        // A fresh editor is made for each row, so the field starts from the same text and caret
        // whatever earlier rows inserted.
        editor.field.setValue("Начало конец").setSelection({row.caret, 0});
        auto request = requestFor(row.transcript, targetOf(editor.app, editor.field));
        request.serverFormattingAvailable = true;
        request.serverSawLeftOfCaret = row.sawLeft;
        request.serverSawRightOfCaret = row.sawRight;

        deliver(std::move(request));

        EXPECT_EQ(editor.field.value(), row.landed);
    }
}

} // namespace
} // namespace orvane
