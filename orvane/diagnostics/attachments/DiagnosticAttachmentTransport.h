#pragma once

#include "concurrency/Task.h"
#include "orvane/diagnostics/report/DiagnosticsEndpoint.h"
#include "orvane/records/FeedbackSubmission.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace orvane {
namespace platform {
class HttpSession;
}

// How one attachment of a technical report reaches the backend: as a feedback submission, delivered strictly (only
// an acknowledged delivery counts). The feedback client plays this role; the attachments see nothing else of it.
class DiagnosticAttachmentTransport {
public:
    virtual ~DiagnosticAttachmentTransport() = default;

    // JSON to the endpoint without audio; multipart to the endpoint's with-audio address with it, where audio that is
    // empty or above 24 MiB is refused with server 413 before any request. Returns when the backend confirmed the
    // item, throws otherwise. Runs on the caller's session.
    virtual concurrency::Task<void> deliverAttachment(FeedbackSubmission submission,
                                                      std::optional<std::vector<std::uint8_t>> audio,
                                                      DiagnosticsEndpoint endpoint,
                                                      std::shared_ptr<platform::HttpSession> session) const = 0;
};

} // namespace orvane
