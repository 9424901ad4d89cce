#pragma once

#include <cstddef>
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

    // Takes the next piece of the encoded body, which must stay alive until `next` has drawn all it decodes to; false
    // when the data is not valid in the coding.
    [[nodiscard]] bool feed(std::string_view encoded);
    // Up to `limit` bytes of what the fed piece decodes to, in place of `decoded`'s content; empty once the piece is
    // used up. False when the data is not valid in the coding. Drawn piece by piece, a small body that inflates to
    // gigabytes (a "zip bomb") never sits in memory: the consumer takes each piece, or pauses the transfer, before
    // more is inflated.
    [[nodiscard]] bool next(std::string& decoded, std::size_t limit);
    // Whether the encoded stream ended where it should (a truncated body does not).
    [[nodiscard]] bool isComplete() const;

private:
    struct Stream;
    explicit HttpContentDecoder(std::unique_ptr<Stream> stream);
    std::unique_ptr<Stream> stream_;
};

} // namespace orvane::platform::linux_host
