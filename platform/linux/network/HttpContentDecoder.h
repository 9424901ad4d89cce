#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::platform::linux_host {

// Undoes a response's Content-Encoding piece by piece, as the body arrives. Only the codings named in
// `kAcceptedHttpContentCodings` are decoded, and only those are advertised; a body in any other coding (one the caller
// asked for with its own Accept-Encoding) is passed on as it came.
inline constexpr std::string_view kAcceptedHttpContentCodings = "gzip, deflate";

class HttpContentDecoder {
public:
    // A decoder for the response's Content-Encoding value; none when the body passes through unchanged.
    static std::optional<HttpContentDecoder> forEncoding(std::string_view contentEncoding);

    HttpContentDecoder(HttpContentDecoder&&) noexcept;
    HttpContentDecoder& operator=(HttpContentDecoder&&) noexcept;
    ~HttpContentDecoder();

    // Appends what `encoded` decodes to to `decoded`; false when the data is not valid in the coding.
    [[nodiscard]] bool decode(std::string_view encoded, std::string& decoded);
    // Whether the encoded stream ended where it should (a truncated body does not).
    [[nodiscard]] bool isComplete() const;

private:
    struct Stream;
    explicit HttpContentDecoder(std::unique_ptr<Stream> stream);
    std::unique_ptr<Stream> stream_;
};

} // namespace orvane::platform::linux_host
