#pragma once

#include "platform/network/HttpError.h"

#include <curl/curl.h>

#include <string>

namespace orvane::platform::linux_host {

// What libcurl knew about a failed transfer.
struct CurlFailure {
    CURLcode code = CURLE_OK;
    long osErrno = 0;         // CURLINFO_OS_ERRNO
    long sslVerifyResult = 0; // CURLINFO_SSL_VERIFYRESULT (an X509_V_ERR_* value)
    std::string detail;       // libcurl's error buffer
};

// Maps a libcurl failure to the URL-loading code the callers branch on (timed out, cannot connect, connection lost,
// not connected, DNS, TLS...). Anything without a counterpart becomes `unknown` with libcurl's own words.
HttpError mapCurlFailure(const CurlFailure& failure);

} // namespace orvane::platform::linux_host
