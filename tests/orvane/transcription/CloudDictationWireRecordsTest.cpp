#include "orvane/foundation/Base64.h"
#include "orvane/transcription/CloudDictationWire.h"
#include "tests/orvane/transcription/WireTestSupport.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::wiretest;
using Failure = CloudDictationWire::Failure;

namespace {

constexpr std::string_view kEpoch = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f";
constexpr std::string_view kOperation = "0b8f7e3a-1c2d-4e5f-8a9b-0c1d2e3f4a5b";
constexpr std::string_view kVersion = "9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d";
constexpr std::string_view kEndpoint = "https://relay.example/v1/dictation/status";

platform::Uuid uuid(std::string_view text) {
    return *platform::Uuid::parse(text);
}

CloudDictationReference reference() {
    return {uuid(kEpoch), uuid(kOperation)};
}

std::string snapshotJson(std::string extra, std::string state = "processing") {
    return R"({"schema":1,"epoch":")" + std::string(kEpoch) + R"(","operation_id":")" + std::string(kOperation) +
           R"(","state":")" + state + "\"" + extra + "}";
}

CloudDictationWire::Snapshot readySnapshot(std::string body) {
    CloudDictationWire::Snapshot snapshot;
    snapshot.epoch = uuid(kEpoch);
    snapshot.operationID = uuid(kOperation);
    snapshot.state = "ready";
    snapshot.version = uuid(kVersion);
    snapshot.result = CloudDictationWire::Snapshot::Result{
        base64Encode(body), "application/json", {{"X-Transcription-Model", "tavrin"}}};
    return snapshot;
}

std::optional<Failure::Case> failureOf(const std::exception_ptr& error) {
    auto failure = errorAs<Failure>(error);
    return failure ? std::optional(failure->errorCase()) : std::nullopt;
}

TEST(CloudDictationWire, SnapshotDecodesEveryFieldAndIgnoresUnknownKeys) {
    const auto decoded = CloudDictationWire::Snapshot::decode(
        snapshotJson(R"(,"version":")" + std::string(kVersion) +
                     R"(","result":{"body_base64":"e30=","content_type":"application/json","headers":{"A":"b"}},)"
                     R"("error":"quota","error_status":429,"error_headers":{"Retry-After":"3"},"error_revision":4,)"
                     R"("prepare_mode":"staged","allocation_remaining_ms":900,"wait_applied":true,"future_key":[1])"));
    ASSERT_TRUE(decoded) << decoded.error().what();
    EXPECT_EQ(decoded->reference(), reference());
    EXPECT_EQ(decoded->version, uuid(kVersion));
    ASSERT_TRUE(decoded->result);
    EXPECT_EQ(decoded->result->headers.at("A"), "b");
    EXPECT_EQ(decoded->errorStatus, 429);
    EXPECT_EQ(decoded->errorHeaders->at("Retry-After"), "3");
    EXPECT_EQ(decoded->errorRevision, 4);
    EXPECT_EQ(decoded->allocationRemainingMs, 900);
    EXPECT_TRUE(decoded->wasWaitApplied());
}

TEST(CloudDictationWire, WaitAppliedNullOrMissingCountsAsNotApplied) {
    for (const std::string& extra : {std::string(), std::string(R"(,"wait_applied":null)")}) {
        const auto decoded = CloudDictationWire::Snapshot::decode(snapshotJson(extra));
        ASSERT_TRUE(decoded) << extra;
        EXPECT_FALSE(decoded->wasWaitApplied()) << extra;
    }
}

TEST(CloudDictationWire, MalformedSnapshotsAreDecodingErrors) {
    const std::string epoch(kEpoch);
    const std::string operation(kOperation);
    const std::vector<std::string> bodies = {
        "not json",
        "[]",
        R"({"schema":1,"epoch":")" + epoch + R"(","state":"ready"})", // no operation_id
        R"({"schema":1,"epoch":")" + epoch + R"(","operation_id":null,"state":"ready"})",
        R"({"schema":"1","epoch":")" + epoch + R"(","operation_id":")" + operation + R"(","state":"ready"})",
        R"({"schema":1,"epoch":"not-a-uuid","operation_id":")" + operation + R"(","state":"ready"})",
        R"({"schema":1,"epoch":"{)" + epoch + R"(}","operation_id":")" + operation + R"(","state":"ready"})",
        snapshotJson(R"(,"wait_applied":"yes")"),
        snapshotJson(R"(,"error_headers":{"A":1})"),
        snapshotJson(R"(,"result":{"body_base64":"e30=","content_type":"text/plain"})"),
        snapshotJson(R"(,"error_status":1.5)"),
        snapshotJson(R"(,"error_revision":18446744073709551615)"),
    };
    for (const auto& body : bodies) {
        const auto error = thrownBy([&] { CloudDictationWire::decodeSnapshot(body, std::nullopt); });
        EXPECT_TRUE(errorAs<RecordDecodeError>(error)) << body;
    }
}

TEST(CloudDictationWire, DecodeSnapshotRefusesAnotherSchemaOrOperation) {
    const CloudDictationReference other{uuid(kEpoch), uuid(kVersion)};
    EXPECT_EQ(failureOf(thrownBy([] {
                  auto body = snapshotJson("");
                  body.replace(body.find("\"schema\":1"), 10, "\"schema\":2");
                  CloudDictationWire::decodeSnapshot(body, std::nullopt);
              })),
              Failure::Case::invalidEnvelope);
    EXPECT_EQ(failureOf(thrownBy([&] { CloudDictationWire::decodeSnapshot(snapshotJson(""), other); })),
              Failure::Case::invalidEnvelope);
}

TEST(CloudDictationWire, DecodeSnapshotComparesTheExpectedReferenceByValue) {
    auto body = snapshotJson("");
    const std::string upper = uuid(kEpoch).upperString();
    body.replace(body.find(kEpoch), kEpoch.size(), upper);
    const auto snapshot = CloudDictationWire::decodeSnapshot(body, reference());
    EXPECT_EQ(snapshot.reference(), reference());
}

TEST(CloudDictationWire, HealthCapabilityIsOptionalButMustBeWholeWhenPresent) {
    const std::string epoch(kEpoch);
    struct Case {
        std::string body;
        bool decodes;
        std::optional<std::int64_t> schema;
    };
    const std::vector<Case> cases = {
        {R"({"status":"ok"})", true, std::nullopt},
        {R"({"status":"ok","dictation_delivery":null})", true, std::nullopt},
        {R"({"dictation_delivery":{"schema":2,"epoch":")" + epoch + R"("}})", true, 2},
        {R"({"dictation_delivery":{"schema":1}})", false, std::nullopt},
        {R"({"dictation_delivery":"yes"})", false, std::nullopt},
        {R"("ok")", false, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto health = CloudDictationWire::Health::decode(c.body);
        ASSERT_EQ(health.has_value(), c.decodes) << c.body;
        if (health) {
            EXPECT_EQ(health->dictationDelivery ? std::optional(health->dictationDelivery->schema) : std::nullopt,
                      c.schema)
                << c.body;
        }
    }
}

TEST(CloudDictationWire, ReadySnapshotBecomesTheResultWithItsReceipt) {
    auto snapshot = readySnapshot(R"({"text":"привет"})");
    snapshot.result->headers["Content-Type"] = "text/plain";
    const auto completed = CloudDictationWire::completedResponse(snapshot, kEndpoint);
    ASSERT_TRUE(completed);
    EXPECT_EQ(completed->data, R"({"text":"привет"})");
    EXPECT_EQ(completed->response.statusCode, 200);
    EXPECT_EQ(completed->response.url, kEndpoint);
    EXPECT_EQ(completed->response.headers.get("Content-Type"), "application/json");
    EXPECT_EQ(completed->response.headers.all("Content-Type").size(), 1u);
    EXPECT_EQ(completed->response.headers.get("X-Transcription-Model"), "tavrin");
    EXPECT_EQ(completed->receipt, (CloudDictationReceipt{reference(), uuid(kVersion)}));
    EXPECT_FALSE(completed->relayUsed);
}

TEST(CloudDictationWire, UnusableReadySnapshotsAreInvalidEnvelopes) {
    const std::string limit(CloudDictationWire::kMaximumResultBodyBytes, 'a');
    EXPECT_EQ(CloudDictationWire::completedResponse(readySnapshot(limit), kEndpoint)->data.size(), limit.size());

    std::vector<std::pair<std::string, CloudDictationWire::Snapshot>> cases;
    auto noVersion = readySnapshot("{}");
    noVersion.version.reset();
    cases.emplace_back("no version", noVersion);
    auto noResult = readySnapshot("{}");
    noResult.result.reset();
    cases.emplace_back("no result", noResult);
    cases.emplace_back("one byte too large", readySnapshot(limit + "a"));
    auto tooLongText = readySnapshot("{}");
    tooLongText.result->bodyBase64 = std::string(CloudDictationWire::kMaximumResultBase64Bytes + 1, 'A');
    cases.emplace_back("text too long", tooLongText);
    for (const std::string bad : {"e30", "e3 0=", "e30=\n", "e3-_", "=e30"}) {
        auto invalid = readySnapshot("{}");
        invalid.result->bodyBase64 = bad;
        cases.emplace_back("invalid Base64 " + bad, invalid);
    }
    auto injected = readySnapshot("{}");
    injected.result->headers["X-Evil"] = "a\r\nSet-Cookie: b";
    cases.emplace_back("header with a line break", injected);
    for (const auto& [name, snapshot] : cases) {
        EXPECT_EQ(failureOf(thrownBy([&] { CloudDictationWire::completedResponse(snapshot, kEndpoint); })),
                  Failure::Case::invalidEnvelope)
            << name;
    }
}

TEST(CloudDictationWire, FailedSnapshotBecomesASynthesisedErrorAnswer) {
    CloudDictationWire::Snapshot bare;
    bare.state = "failed";
    auto completed = CloudDictationWire::completedResponse(bare, kEndpoint);
    ASSERT_TRUE(completed);
    EXPECT_EQ(completed->data, R"({"detail":{"code":"delivery_failed"}})");
    EXPECT_EQ(completed->response.statusCode, 503);
    EXPECT_TRUE(completed->response.headers.empty());
    EXPECT_FALSE(completed->receipt);

    CloudDictationWire::Snapshot full = bare;
    full.error = "quota/exceeded";
    full.errorStatus = 429;
    full.errorRevision = 12;
    full.errorHeaders = std::map<std::string, std::string>{{"Retry-After", "5"}};
    completed = CloudDictationWire::completedResponse(full, kEndpoint);
    EXPECT_EQ(completed->data, R"({"detail":{"code":"quota\/exceeded","revision":12}})");
    EXPECT_EQ(completed->response.statusCode, 429);
    EXPECT_EQ(completed->response.headers.get("Retry-After"), "5");
}

TEST(CloudDictationWire, PendingStatesGiveNoAnswerAndOtherStatesAreFinished) {
    CloudDictationWire::Snapshot snapshot;
    for (const std::string state : {"prepared", "processing"}) {
        snapshot.state = state;
        EXPECT_FALSE(CloudDictationWire::completedResponse(snapshot, kEndpoint)) << state;
    }
    for (const std::string state : {"discarded", "acked", "expired", "READY", ""}) {
        snapshot.state = state;
        EXPECT_EQ(failureOf(thrownBy([&] { CloudDictationWire::completedResponse(snapshot, kEndpoint); })),
                  Failure::Case::finished)
            << state;
    }
}

TEST(CloudDictationWire, EveryFailureShowsTheSameText) {
    for (const auto& failure : {Failure::unavailable(), Failure::invalidEnvelope(), Failure::finished()}) {
        EXPECT_STREQ(failure.what(), "Не удалось получить текст диктовки.");
    }
    EXPECT_NE(Failure::unavailable(), Failure::finished());
    EXPECT_EQ(std::hash<Failure>()(Failure::finished()), std::hash<Failure>()(Failure::finished()));
}

} // namespace
