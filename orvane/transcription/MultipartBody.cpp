/*
 * Builds a multipart/form-data body by appending every part to one string. Plain fields come
 * first, then the file part, then the closing delimiter. The boundary helpers make a per-attempt
 * boundary and the matching Content-Type header.
 */
#include "orvane/transcription/MultipartBody.h"

namespace orvane {

namespace {

constexpr std::string_view kCrlf = "\r\n";

// Every part opens with "--", the boundary and CRLF.
void appendDelimiter(std::string& body, std::string_view boundary) {
    body += "--";
    body += boundary;
    body += kCrlf;
}

// The part's header is followed by an empty line, then the value. The trailing CRLF ends the value
// before the next delimiter.
void appendField(std::string& body, std::string_view boundary, std::string_view name, std::string_view value) {
    appendDelimiter(body, boundary);
    body += "Content-Disposition: form-data; name=\"";
    body += name;
    body += '"';
    body += kCrlf;
    body += kCrlf;
    body += value;
    body += kCrlf;
}

} // namespace

std::string writeMultipartBody(std::string_view boundary, const MultipartFields& fixedFields,
                               const OptionalMultipartFields& optionalFields, std::string_view fileFieldName,
                               std::string_view fileName, std::string_view contentType, std::string_view fileBytes) {
    std::string body;
    // The reserve is only a capacity guess of 256 bytes per part, plus two for the file part and
    // the closing; a longer body simply grows the string.
    body.reserve(fileBytes.size() + 256 * (fixedFields.size() + optionalFields.size() + 2));
    for (const auto& [name, value] : fixedFields) {
        appendField(body, boundary, name, value);
    }
    for (const auto& [name, value] : optionalFields) {
        // Both none and an empty string are skipped, so such a field never appears in the body.
        if (value && !value->empty()) {
            appendField(body, boundary, name, *value);
        }
    }
    appendDelimiter(body, boundary);
    body += "Content-Disposition: form-data; name=\"";
    body += fileFieldName;
    body += "\"; filename=\"";
    body += fileName;
    body += '"';
    body += kCrlf;
    body += "Content-Type: ";
    body += contentType;
    body += kCrlf;
    body += kCrlf;
    body += fileBytes;
    body += kCrlf;
    // The closing delimiter "--boundary--" ends the body; no part may follow it.
    body += "--";
    body += boundary;
    body += "--";
    body += kCrlf;
    return body;
}

// The boundary must not occur inside the file bytes, and a random UUID makes such a clash
// unlikely.
std::string makeMultipartBoundary(platform::Crypto& crypto) {
    return "Boundary-" + crypto.randomUuid().upperString();
}

std::string multipartContentType(std::string_view boundary) {
    return "multipart/form-data; boundary=" + std::string(boundary);
}

} // namespace orvane
