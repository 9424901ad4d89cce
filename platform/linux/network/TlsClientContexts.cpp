#include "platform/linux/network/TlsClientContexts.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/ssl/context.hpp>

#include <openssl/ssl.h>

#include <map>
#include <mutex>

namespace orvane::platform::linux_host {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
using error_code = boost::system::error_code;

namespace {

constexpr unsigned char kHttp11Alpn[] = "\x08http/1.1";

} // namespace

std::shared_ptr<ssl::context> sharedTlsClientContext(const std::optional<std::string>& trustedCertificatesPem) {
    static std::mutex mutex;
    static std::map<std::optional<std::string>, std::weak_ptr<ssl::context>> contexts;
    std::lock_guard lock(mutex);
    std::erase_if(contexts, [](const auto& entry) { return entry.second.expired(); });
    if (auto found = contexts.find(trustedCertificatesPem); found != contexts.end())
        return found->second.lock();
    std::shared_ptr<ssl::context> context;
    try {
        context = std::make_shared<ssl::context>(ssl::context::tls_client);
    } catch (const boost::system::system_error&) {
        return nullptr;
    }
    // Every exchange is HTTP/1.1 (a WebSocket's upgrade included): say so, so that a server that also speaks HTTP/2
    // does not pick it, and one that speaks only HTTP/2 says so in the handshake.
    if (SSL_CTX_set_alpn_protos(context->native_handle(), kHttp11Alpn, sizeof(kHttp11Alpn) - 1) != 0)
        return nullptr;
    error_code error;
    context->set_verify_mode(ssl::verify_peer, error);
    if (!error) {
        if (trustedCertificatesPem)
            context->add_certificate_authority(asio::buffer(*trustedCertificatesPem), error);
        else
            context->set_default_verify_paths(error);
    }
    if (error)
        return nullptr;
    contexts[trustedCertificatesPem] = context;
    return context;
}

} // namespace orvane::platform::linux_host
