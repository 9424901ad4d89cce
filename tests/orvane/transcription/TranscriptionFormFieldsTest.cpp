/*
 * Checks how transcriptionFormFields turns a TranscriptionRequest and a backend flag into the
 * optional multipart fields of an upload. The helpers build a request with every field set and
 * reduce the result to the names that would actually be sent, so each test can assert both which
 * fields survive and what text they carry. The cases cover the wire words for processing modes and
 * models, an insertion snapshot limited to the tavrin model and dropped when oversized, and custom
 * fields that appear with the custom model when the backend flag is false.
 */
#include "orvane/transcription/TranscriptionFormFields.h"

#include "orvane/capture/SpeechEvidenceV1.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// The names of the fields the body writer would send, in its order.
std::vector<std::string> sentNames(const OptionalMultipartFields& fields) {
    // A field counts as sent only when it holds a value that is not empty, so entries held as
    // nullopt or as an empty string, like the custom "blank" field, are skipped; names are
    // collected in the container's own iteration order, which the first test compares against.
    std::vector<std::string> names;
    for (const auto& [name, value] : fields) {
        if (value && !value->empty()) {
            names.push_back(name);
        }
    }
    return names;
}

// Every optional field is filled, including a prompt that the custom fields also name and an empty
// custom value, so tests can see which source wins and which empty values are dropped.
TranscriptionRequest fullRequest(TranscriptionModel model) {
    TranscriptionRequest request;
    request.prompt = "термины";
    request.clientAppBundleID = "com.example.editor";
    request.speechEvidence = std::make_shared<SpeechEvidenceV1>();
    request.textProcessingMode = TextProcessingMode::recognitionOnly;
    request.textStyle = DictationTextStyleWire{};
    request.transcriptionModel = model;
    request.insertionSnapshot = InsertionFormattingSnapshot{};
    // The custom "prompt" collides with request.prompt: with the custom model and no backend, the
    // custom value is the one sent, as the last test checks.
    request.customMultipartFields = {{"prompt", "custom prompt"}, {"temperature", "0"}, {"blank", ""}};
    return request;
}

TEST(TranscriptionFormFields, ABackendRequestCarriesEveryFieldInTheSentOrder) {
    // With the backend flag on and the tavrin model, eight backend fields are expected, and
    // neither "temperature" nor "blank" from the custom fields is among them.
    const auto fields = transcriptionFormFields(fullRequest(TranscriptionModel::tavrin), true);
    EXPECT_EQ(sentNames(fields),
              (std::vector<std::string>{"client_app_bundle_id", "insertion_formatting_capability", "insertion_snapshot",
                                        "prompt", "speech_evidence", "text_processing_mode", "text_style",
                                        "transcription_model"}));
    EXPECT_EQ(fields.at("prompt"), "термины");
    EXPECT_EQ(fields.at("text_processing_mode"), "no_llm");
    EXPECT_EQ(fields.at("transcription_model"), "tavrin");
    // The capability goes out as the literal "1", and the snapshot and text style are compared
    // against the JSON their own types produce for default values.
    EXPECT_EQ(fields.at("insertion_formatting_capability"), "1");
    EXPECT_EQ(fields.at("insertion_snapshot"), InsertionFormattingSnapshot{}.jsonString());
    EXPECT_EQ(fields.at("text_style"), DictationTextStyleWire{}.jsonText().value());
    // Speech evidence is only checked to start with '{', so its serialized content is not pinned
    // here.
    EXPECT_EQ(fields.at("speech_evidence")->front(), '{');
}

TEST(TranscriptionFormFields, ProcessingModesAndModelsUseTheBackendsWords) {
    const std::vector<std::pair<TextProcessingMode, std::string>> modes = {
        {TextProcessingMode::recognitionOnly, "no_llm"},
        {TextProcessingMode::repairOnly, "repair_only"},
        {TextProcessingMode::minimal, "minimal"},
        {TextProcessingMode::light, "light"}};
    // Each mode and model is tried on an otherwise empty request, so these two fields are expected
    // even when nothing else is set.
    for (const auto& [mode, word] : modes) {
        TranscriptionRequest request;
        request.textProcessingMode = mode;
        EXPECT_EQ(transcriptionFormFields(request, true).at("text_processing_mode"), word);
    }
    const std::vector<std::pair<TranscriptionModel, std::string>> models = {
        {TranscriptionModel::tavrin, "tavrin"},
        {TranscriptionModel::ultra, "ultra"},
        {TranscriptionModel::vivoraV2, "vivora_v2"},
        {TranscriptionModel::vivoraV2Realtime, "vivora_v2_realtime"},
        {TranscriptionModel::custom, "custom"}};
    for (const auto& [model, word] : models) {
        TranscriptionRequest request;
        request.transcriptionModel = model;
        EXPECT_EQ(transcriptionFormFields(request, true).at("transcription_model"), word);
    }
}

TEST(TranscriptionFormFields, OnlyTheProductsModelSendsTheInsertionSnapshot) {
    // ultra is still a backend request, yet both snapshot entries are keys holding no value; at()
    // would throw for a missing key, so the test also fixes that the keys exist.
    const auto fields = transcriptionFormFields(fullRequest(TranscriptionModel::ultra), true);
    EXPECT_FALSE(fields.at("insertion_snapshot"));
    EXPECT_FALSE(fields.at("insertion_formatting_capability"));
}

TEST(TranscriptionFormFields, AnOversizedSnapshotStillAnnouncesTheCapability) {
    auto request = fullRequest(TranscriptionModel::tavrin);
    // A 5000-character host makes the snapshot too large to send, but the capability flag does not
    // depend on it and stays "1".
    request.insertionSnapshot->host = std::string(5000, 'h');
    const auto fields = transcriptionFormFields(request, true);
    EXPECT_EQ(fields.at("insertion_formatting_capability"), "1");
    EXPECT_FALSE(fields.at("insertion_snapshot"));
}

TEST(TranscriptionFormFields, WithoutTheBackendOnlyThePromptAndCustomFieldsRemain) {
    // Without the backend, an ultra request keeps only its prompt; a custom request also keeps its
    // custom fields, whose "prompt" replaces the request's own and whose empty "blank" is dropped.
    EXPECT_EQ(sentNames(transcriptionFormFields(fullRequest(TranscriptionModel::ultra), false)),
              std::vector<std::string>{"prompt"});
    const auto custom = transcriptionFormFields(fullRequest(TranscriptionModel::custom), false);
    EXPECT_EQ(sentNames(custom), (std::vector<std::string>{"prompt", "temperature"}));
    EXPECT_EQ(custom.at("prompt"), "custom prompt");
    // Custom fields belong to custom endpoints only, never to the backend.
    EXPECT_FALSE(transcriptionFormFields(fullRequest(TranscriptionModel::custom), true).contains("temperature"));
}

} // namespace
