/*
 * Turns an error reported by the endpoint into a provider transcription issue that carries the
 * endpoint's own message.
 */
#include "orvane/providers/CustomASRProviderError.h"

namespace orvane {

TranscriptionIssue CustomASRProviderError::transcriptionIssue() const {
    return {TranscriptionIssueKind::provider, "Custom ASR returned an error", message_,
            "Check the Custom JSON profile and the provider, then try again."};
}

} // namespace orvane
