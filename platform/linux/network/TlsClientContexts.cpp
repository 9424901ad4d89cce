#include "platform/linux/network/TlsClientContexts.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/ssl/context.hpp>

#include <map>
#include <mutex>

namespace orvane::platform::linux_host {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
using error_code = boost::system::error_code;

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
