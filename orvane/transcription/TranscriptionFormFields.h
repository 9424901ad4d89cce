#pragma once

#include "orvane/records/TranscriptionRecords.h"
#include "orvane/transcription/MultipartBody.h"

namespace orvane {

// The optional form fields that describe a dictation to the backend, for the body writer (which sorts them and skips
// the empty ones). Without `backendRelayFields` only "prompt" is filled, plus, for the custom model, the request's
// custom fields (which replace equal names). With it: "client_app_bundle_id", "speech_evidence",
// "text_processing_mode", "text_style", "transcription_model" and, for the product's own model with an insertion
// snapshot, "insertion_formatting_capability" = "1" and "insertion_snapshot" (none when the snapshot's JSON exceeds
// 4096 bytes). A value whose JSON cannot be encoded is none. Cannot fail.
OptionalMultipartFields transcriptionFormFields(const TranscriptionRequest& request, bool backendRelayFields);

// The backend's word for each processing mode: "no_llm", "repair_only", "minimal", "light".
std::string_view formFieldValue(TextProcessingMode mode);

} // namespace orvane
