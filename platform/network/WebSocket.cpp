/*
 * Builds WebSocket errors and checks a request before any connection: the URL must parse, use ws
 * or wss and carry no user info, and each header name and value must be valid.
 */
#include "platform/network/WebSocket.h"

#include "platform/network/HttpUrl.h"

namespace orvane::platform {

// The error's message gets a "websocket: " prefix, while `description()` keeps the text as given.
WebSocketError::WebSocketError(WebSocketErrorCode code, std::string description, std::optional<int> httpStatus,
                               std::optional<std::uint16_t> closeCode)
    : CodedError(code, "websocket: " + description), description_(std::move(description)), httpStatus_(httpStatus),
      closeCode_(closeCode) {}

std::optional<WebSocketError> validateWebSocketRequest(const WebSocketRequest& request) {
    auto url = HttpUrl::parse(request.url);
    if (!url || (url->scheme != "ws" && url->scheme != "wss") || url->userInfo)
        return WebSocketError(WebSocketErrorCode::invalidUrl, "not a ws:// or wss:// URL");
    // The first bad field gives the result, and a name is checked before its value.
    for (const auto& [name, value] : request.headers.fields()) {
        if (!isValidHttpToken(name))
            return WebSocketError(WebSocketErrorCode::invalidHeader, "invalid header name");
        if (!isValidHttpHeaderValue(value))
            return WebSocketError(WebSocketErrorCode::invalidHeader,
                                  "header \"" + name + "\" has a line break or control character in its value");
    }
    return std::nullopt;
}

} // namespace orvane::platform
