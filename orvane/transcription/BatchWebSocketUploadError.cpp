/*
 * Builds the message of a batch WebSocket upload error from its case. The case and text are stored
 * alongside it, and equality uses those two, not the message.
 */
#include "orvane/transcription/BatchWebSocketUploadError.h"

namespace orvane {

BatchWebSocketUploadError::BatchWebSocketUploadError(Case c, std::string text)
    : Error(describe(c, text)), case_(c), text_(std::move(text)) {}

std::string BatchWebSocketUploadError::describe(Case c, const std::string& text) {
    switch (c) {
    case Case::protocolFailure:
        // The server's reason is inserted verbatim between the parentheses.
        return "The WebSocket upload was rejected (" + text + ").";
    case Case::invalidRequest:
        return "The WebSocket upload request is invalid.";
    case Case::bodyTooLarge:
        return "The recording is too large for WebSocket upload.";
    case Case::deliveryUncertain:
        return "The WebSocket upload ended before the server response arrived.";
    }
    // Reached only for a Case value that none of the labels above names.
    return "The WebSocket upload failed.";
}

} // namespace orvane
