#pragma once

#include "concurrency/Error.h"

#include <string>

namespace orvane {

// The failure of a batch upload over WebSocket. Nothing raises it yet; the upload attempt recognises it among the
// failures it classifies and passes it on unchanged.
class BatchWebSocketUploadError : public Error {
public:
    enum class Case { protocolFailure, invalidRequest, bodyTooLarge, deliveryUncertain };

    static BatchWebSocketUploadError protocolFailure(std::string text) {
        return BatchWebSocketUploadError(Case::protocolFailure, std::move(text));
    }
    static BatchWebSocketUploadError invalidRequest() { return BatchWebSocketUploadError(Case::invalidRequest, {}); }
    static BatchWebSocketUploadError bodyTooLarge() { return BatchWebSocketUploadError(Case::bodyTooLarge, {}); }
    static BatchWebSocketUploadError deliveryUncertain() {
        return BatchWebSocketUploadError(Case::deliveryUncertain, {});
    }

    Case errorCase() const noexcept { return case_; }
    // The server's reason of `protocolFailure`; empty for the other cases.
    const std::string& text() const noexcept { return text_; }

    friend bool operator==(const BatchWebSocketUploadError& a, const BatchWebSocketUploadError& b) {
        return a.case_ == b.case_ && a.text_ == b.text_;
    }

private:
    BatchWebSocketUploadError(Case c, std::string text);
    static std::string describe(Case c, const std::string& text);

    Case case_;
    std::string text_;
};

} // namespace orvane
