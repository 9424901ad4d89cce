#include "platform/linux/network/HttpContentDecoder.h"

#include "platform/network/HttpHeaders.h"

#include <zlib.h>

namespace orvane::platform::linux_host {

namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

} // namespace

struct HttpContentDecoder::Stream {
    enum class Coding { gzip, deflate };

    explicit Stream(Coding coding) : coding(coding) {}
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    ~Stream() {
        if (initialised)
            inflateEnd(&z);
    }

    // gzip: the gzip wrapper. deflate: the zlib wrapper as the standard says, or a raw deflate stream as some servers
    // send; which one is told by the first bytes.
    bool begin(std::string_view firstBytes) {
        int windowBits = 15 + 16;
        if (coding == Coding::deflate) {
            const bool zlibHeader =
                firstBytes.size() >= 2 && (static_cast<unsigned char>(firstBytes[0]) & 0x0f) == 8 &&
                ((static_cast<unsigned char>(firstBytes[0]) << 8) | static_cast<unsigned char>(firstBytes[1])) % 31 ==
                    0;
            windowBits = zlibHeader ? 15 : -15;
        }
        initialised = inflateInit2(&z, windowBits) == Z_OK;
        return initialised;
    }

    Coding coding;
    z_stream z{};
    bool initialised = false;
    bool ended = false;
    // The last inflate filled all the room it had: it may hold more output back.
    bool outputHeldBack = false;
};

std::optional<HttpContentDecoder> HttpContentDecoder::forEncoding(std::string_view contentEncoding) {
    auto coding = trimmed(contentEncoding);
    if (equalsIgnoringAsciiCase(coding, "gzip") || equalsIgnoringAsciiCase(coding, "x-gzip"))
        return HttpContentDecoder(std::make_unique<Stream>(Stream::Coding::gzip));
    if (equalsIgnoringAsciiCase(coding, "deflate"))
        return HttpContentDecoder(std::make_unique<Stream>(Stream::Coding::deflate));
    return std::nullopt;
}

HttpContentDecoder::HttpContentDecoder(std::unique_ptr<Stream> stream) : stream_(std::move(stream)) {}
HttpContentDecoder::HttpContentDecoder(HttpContentDecoder&&) noexcept = default;
HttpContentDecoder& HttpContentDecoder::operator=(HttpContentDecoder&&) noexcept = default;
HttpContentDecoder::~HttpContentDecoder() = default;

bool HttpContentDecoder::feed(std::string_view encoded) {
    Stream& s = *stream_;
    if (encoded.empty())
        return true;
    if (!s.initialised && !s.begin(encoded))
        return false;
    s.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(encoded.data()));
    s.z.avail_in = static_cast<uInt>(encoded.size());
    return true;
}

bool HttpContentDecoder::next(std::string& decoded, std::size_t limit) {
    Stream& s = *stream_;
    decoded.clear();
    if (!s.initialised)
        return true;
    while (decoded.size() < limit) {
        if (s.ended) {
            if (s.z.avail_in == 0)
                return true;
            // A gzip body may hold several members one after the other; anything else after the end is garbage.
            if (s.coding != Stream::Coding::gzip || inflateReset(&s.z) != Z_OK)
                return false;
            s.ended = false;
        }
        // Output that did not fit is kept by inflate until there is room; without input there is more only then.
        if (s.z.avail_in == 0 && !s.outputHeldBack)
            return true;
        const std::size_t before = decoded.size();
        const std::size_t room = limit - before;
        decoded.resize(limit);
        s.z.next_out = reinterpret_cast<Bytef*>(decoded.data() + before);
        s.z.avail_out = static_cast<uInt>(room);
        const int result = inflate(&s.z, Z_NO_FLUSH);
        s.outputHeldBack = s.z.avail_out == 0;
        decoded.resize(limit - s.z.avail_out);
        if (result == Z_STREAM_END)
            s.ended = true;
        else if (result == Z_BUF_ERROR)
            return true; // nothing more to do until more input comes
        else if (result != Z_OK)
            return false;
    }
    return true;
}

bool HttpContentDecoder::isComplete() const {
    return !stream_->initialised || stream_->ended;
}

} // namespace orvane::platform::linux_host
