#pragma once

#include "platform/network/HttpError.h"

#include <string>

namespace orvane::platform::linux_host {

// Where an exchange broke, and what the system or TLS library said about it; the transport fills it in, the mapping
// turns it into the port's error codes.
struct HttpTransportFailure {
    enum class Phase {
        lookup,       // the host name did not resolve
        connect,      // no TCP connection to any of its addresses
        proxyRefusal, // the proxy answered its CONNECT with anything but 2xx
        tlsHandshake, // the handshake failed or the server's certificate was refused
        send,         // the connection broke while the request went out
        receive,      // the connection broke, or ended, before the whole response arrived
        malformed,    // the server's answer is not HTTP
        protocol,     // the server takes no protocol we speak (an HTTP/2-only server)
        decoding,     // the body's content coding did not decode
    };

    Phase phase = Phase::receive;
    // errno of the failed system call; 0 when there is none.
    int systemErrno = 0;
    // OpenSSL's verification result (X509_V_OK when the certificate was not the problem).
    long certificateVerifyResult = 0;
    std::string detail;
};

HttpError mapTransportFailure(const HttpTransportFailure& failure);

} // namespace orvane::platform::linux_host
