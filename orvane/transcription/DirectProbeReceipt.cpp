/*
 * Checks a direct server's reply to a probe upload: the HTTP status, MIME type and size are
 * screened first, then the body is decoded as a receipt.
 */
#include "orvane/transcription/DirectProbeReceipt.h"

#include "orvane/records/RecordJson.h"
#include "platform/network/HttpResponse.h"

namespace orvane {
namespace {

constexpr std::string_view kReceiptRecord = "DirectProbeReceipt";

} // namespace

bool DirectProbeReceipt::verify(std::string_view body, const platform::HttpResponse& response, std::int64_t expected) {
    // These checks run before any JSON is parsed, so an oversized or non-JSON reply is never
    // decoded.
    if (response.statusCode != 200 || response.mimeType() != "application/json" || body.size() > kReplyLimit) {
        return false;
    }
    const auto receipt = recordjson::decodeBytes<DirectProbeReceipt>(body, kReceiptRecord, [](const Json& document) {
        return recordjson::guarded<DirectProbeReceipt>([&] {
            const JsonObjectReader reader(document, std::string(kReceiptRecord));
            return DirectProbeReceipt{reader.boolean("ok"), reader.integer("bytes_received")};
        });
    });
    // A body that fails to decode, says "ok" false, or reports any other byte count gives false.
    return receipt && receipt->ok && receipt->bytesReceived == expected;
}

} // namespace orvane
