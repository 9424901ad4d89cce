/*
 * Checks the rules a feedback record keeps before it is sent: stage texts survive construction
 * only with a transcript snapshot, UUID request text, matching stage request and valid stage
 * texts. It also checks that encoding leaves out absent fields and reads back equal, that reading
 * tolerates nulls and unknown keys but not missing or mistyped strings, and that the size rule
 * sheds the three stage texts. The principal JSON, subject trimming and credential fingerprint are
 * checked at the end. The helpers build one valid baseline that each case copies and changes.
 */
#include "orvane/records/FeedbackSubmission.h"

#include "orvane/account/AccessTokenIdentity.h"
#include "orvane/feedback/FeedbackPrincipalJson.h"
#include "platform/sim/SimCrypto.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// The same UUID text feeds the record's request and the stages' request, so the baseline keeps its
// stages; giving the stages another UUID is enough to drop them.
constexpr const char* kSubmissionRequest = "99999999-8888-4777-8666-555544443333";

// The request is dereferenced after parsing, so any argument must be UUID text.
DictationStageTexts submissionStages(const char* request = kSubmissionRequest) {
    DictationStageTexts stages;
    stages.requestID = *platform::Uuid::parse(request);
    stages.attemptID = platform::Uuid::parse("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");
    stages.original = DictationStageText::withText("привет мир");
    stages.proposal = DictationStageText::withText("Привет, мир!");
    stages.final = DictationStageText::withText("Привет, мир!");
    stages.editorOutcome = "accepted";
    stages.lastAttemptOutcome = "ok";
    stages.proposalOutcome = "accepted";
    stages.editorModel = "editor-1";
    stages.deliveryStatus = "injected";
    return stages;
}

// Every field is filled and valid, so a record built from this as it stands keeps its stages; each
// case breaks exactly one rule.
FeedbackSubmission::Fields submissionFields() {
    return {.feedbackID = "f5e0c9a4-1111-4222-8333-444455556666",
            .requestID = kSubmissionRequest,
            .friendCode = "ABC-234",
            .text = "Слово/другое",
            .transcriptSnapshot = "Привет, мир!",
            .dictationStages = submissionStages(),
            .clientBuild = "412",
            .clientAppBundleID = "com.varnel.dictation"};
}

// A submission whose encoding is exactly `bytes` long, grown through its comment.
FeedbackSubmission submissionOfEncodedSize(std::size_t bytes, FeedbackSubmission::Fields fields = submissionFields()) {
    // Precondition: `bytes` must be at least the base size, or the unsigned subtraction wraps and
    // the string cannot be built. For example, a base of 900 and `bytes` of 1000 appends 100 'x'
    // characters. The check below holds only because each ASCII 'x' adds exactly one encoded byte.
    const std::size_t base = FeedbackSubmission(fields).encoded().value().size();
    fields.text += std::string(bytes - base, 'x');
    FeedbackSubmission submission(std::move(fields));
    EXPECT_EQ(submission.encoded().value().size(), bytes);
    return submission;
}

TEST(FeedbackSubmission, StageTextsStayOnlyWithASnapshotAUuidRequestAndValidTexts) {
    struct Case {
        const char* name;
        void (*change)(FeedbackSubmission::Fields&);
        bool keeps;
    };
    const Case cases[] = {
        {"all present", [](FeedbackSubmission::Fields&) {}, true},
        {"no snapshot", [](FeedbackSubmission::Fields& f) { f.transcriptSnapshot.reset(); }, false},
        {"request not UUID text", [](FeedbackSubmission::Fields& f) { f.requestID = "request-1"; }, false},
        {"texts of another request",
         [](FeedbackSubmission::Fields& f) {
             f.dictationStages = submissionStages("11111111-2222-4333-8444-555555555555");
         },
         false},
        {"a stage with text and reason",
         [](FeedbackSubmission::Fields& f) { f.dictationStages->original.unavailableReason = "not_called"; }, false},
    };
    // Each case starts from fresh baseline fields, so one case's change never leaks into the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto fields = submissionFields();
        c.change(fields);
        const FeedbackSubmission submission(fields);
        EXPECT_EQ(submission.dictationStages().has_value(), c.keeps);
        // Dropping the stages must leave the comment and the snapshot exactly as given.
        EXPECT_EQ(submission.fields().text, fields.text) << "nothing else is touched";
        EXPECT_EQ(submission.fields().transcriptSnapshot, fields.transcriptSnapshot);
    }
}

TEST(FeedbackSubmission, WritesAbsentFieldsAsMissingAndReadsBackEqual) {
    const FeedbackSubmission full(submissionFields());
    const std::string text = full.encoded().value();
    // The expected text escapes "/" as "\/" and leaves the Cyrillic unescaped.
    EXPECT_NE(text.find(R"("text":"Слово\/другое")"), std::string::npos) << "the platform's default encoder";
    EXPECT_EQ(FeedbackSubmission::fromJson(Json::parse(text)).value(), full);

    FeedbackSubmission::Fields bare{.feedbackID = "f", .requestID = "r", .friendCode = "c", .text = ""};
    const std::string bareText = FeedbackSubmission(bare).encoded().value();
    // With no optional fields the output has exactly the four keys in this order, and no null
    // entries.
    EXPECT_EQ(bareText, R"({"feedback_id":"f","request_id":"r","friend_code":"c","text":""})");
    EXPECT_EQ(FeedbackSubmission::fromJson(Json::parse(bareText)).value(), FeedbackSubmission(bare));
}

TEST(FeedbackSubmission, ReadingFailsOnlyOnMissingOrMistypedStrings) {
    const auto read = [](const std::string& text) { return FeedbackSubmission::fromJson(Json::parse(text)); };
    const std::string head =
        R"({"feedback_id":"f","request_id":")" + std::string(kSubmissionRequest) + R"(","friend_code":"c","text":"t")";
    EXPECT_TRUE(read(head + "}"));
    // Null optional strings and unknown keys are accepted.
    EXPECT_TRUE(read(head + R"(,"transcript_snapshot":null,"client_build":null,"extra":[1]})"));
    // An optional field present with the wrong type fails the whole read.
    EXPECT_FALSE(read(head + R"(,"transcript_snapshot":5})"));
    EXPECT_FALSE(read(head + R"(,"client_app_bundle_id":true})"));
    EXPECT_FALSE(read(R"({"feedback_id":"f","request_id":"r","friend_code":"c"})")) << "no text";
    EXPECT_FALSE(read(R"({"feedback_id":1,"request_id":"r","friend_code":"c","text":"t"})"));
    EXPECT_FALSE(read("[]"));

    // Null stages read as absent; stages that do not parse are dropped while the rest of the
    // record still reads.
    const auto nullStages = read(head + R"(,"transcript_snapshot":"s","dictation_stages":null})");
    ASSERT_TRUE(nullStages);
    EXPECT_FALSE(nullStages->dictationStages());
    const auto brokenStages = read(head + R"(,"transcript_snapshot":"s","dictation_stages":{"version":"x"}})");
    ASSERT_TRUE(brokenStages) << "damaged stage texts are dropped, the record still reads";
    EXPECT_FALSE(brokenStages->dictationStages());
    EXPECT_EQ(brokenStages->fields().transcriptSnapshot, "s");
}

TEST(FeedbackSubmission, TheSizeRuleShedsAllThreeStageTextsOnlyAboveTheLimit) {
    const auto atLimit = submissionOfEncodedSize(FeedbackSubmission::kSizeLimitBytes);
    // At exactly the limit nothing is shed and the record comes back equal.
    EXPECT_EQ(atLimit.fittingSizeLimit(), atLimit);

    auto fields = submissionFields();
    // The proposal is given a reason first, to show that a stage already marked unavailable is
    // overwritten with the size reason as well.
    fields.dictationStages->proposal = DictationStageText::unavailable("not_called");
    ASSERT_TRUE(FeedbackSubmission(fields).dictationStages()) << "the fixture's stages must be valid";
    const auto over = submissionOfEncodedSize(FeedbackSubmission::kSizeLimitBytes + 1, fields);
    const auto shed = over.fittingSizeLimit();
    ASSERT_TRUE(shed.dictationStages());
    const auto marker = DictationStageText::unavailable("size_limit");
    EXPECT_EQ(shed.dictationStages()->original, marker);
    EXPECT_EQ(shed.dictationStages()->proposal, marker) << "a stage with a reason gets the size reason too";
    EXPECT_EQ(shed.dictationStages()->final, marker);
    // Only the three texts are replaced; outcomes and delivery status carry over unchanged.
    EXPECT_EQ(shed.dictationStages()->editorOutcome, over.dictationStages()->editorOutcome);
    EXPECT_EQ(shed.dictationStages()->deliveryStatus, over.dictationStages()->deliveryStatus);
    EXPECT_EQ(shed.fields().text, over.fields().text) << "the comment is never shortened";

    auto withoutStages = submissionFields();
    withoutStages.transcriptSnapshot.reset(); // the stages go at construction: nothing to shed
    const FeedbackSubmission large = submissionOfEncodedSize(FeedbackSubmission::kSizeLimitBytes + 1000, withoutStages);
    // With no stages to shed, even 1000 bytes over the limit the record is returned equal, so the
    // rule never cuts the comment.
    EXPECT_EQ(large.fittingSizeLimit(), large);
}

TEST(FeedbackPrincipalJson, RoundTripsBothKindsAndRefusesOthers) {
    // Each kind goes through dump and parse and must come back equal.
    for (const FeedbackPrincipal& principal :
         {FeedbackPrincipal{FeedbackPrincipal::Kind::authenticatedSubject, "0b2a0c6e-3b1f-4d5e-9a7c-111111111111"},
          FeedbackPrincipal{FeedbackPrincipal::Kind::legacyStatic, "legacy-static"}}) {
        const Json json = Json::parse(feedbackPrincipalJson(principal).dump());
        EXPECT_EQ(feedbackPrincipalFromJson(json).value(), principal);
    }
    // The kind is written as its enumerator name, with "identifier" alongside it.
    EXPECT_EQ(feedbackPrincipalJson({FeedbackPrincipal::Kind::legacyStatic, "x"}).dump(),
              R"({"kind":"legacyStatic","identifier":"x"})");
    // An unknown kind or a missing identifier makes the read fail.
    EXPECT_FALSE(feedbackPrincipalFromJson(Json::parse(R"({"kind":"admin","identifier":"x"})")));
    EXPECT_FALSE(feedbackPrincipalFromJson(Json::parse(R"({"kind":"legacyStatic"})")));
}

TEST(FeedbackPrincipalJson, SubjectsAreTrimmedAndLimitedTo512Characters) {
    // Spaces, tabs and newlines are trimmed from both ends; 512 characters pass, 513 fail, and a
    // subject that is only white space fails.
    EXPECT_EQ(FeedbackPrincipal::authenticatedSubject(" \tabc\n")->identifier, "abc");
    EXPECT_TRUE(FeedbackPrincipal::authenticatedSubject(std::string(512, 'a')));
    EXPECT_FALSE(FeedbackPrincipal::authenticatedSubject(std::string(513, 'a')));
    EXPECT_FALSE(FeedbackPrincipal::authenticatedSubject(" \n "));
}

TEST(FeedbackPrincipalJson, TheCredentialFingerprintIsTheFirstEightBytesOfSha256) {
    platform::sim::SimCrypto crypto;
    // The expected value is 16 hex digits, which is eight bytes; the empty input is hashed like
    // any other.
    EXPECT_EQ(credentialFingerprint("abc", crypto), "baf8c0fe30fb3ea1");
    EXPECT_EQ(credentialFingerprint("", crypto), "e3087984750d5427");
}

} // namespace
} // namespace orvane
