/*
 * Turns one ScriptedReply into each far side's own reply type and reads back, as SeenRequest, what
 * that side received. The simulated side is given a SimHttpReply on the simulated network, and the
 * loopback side is given a TestResponse on its server.
 */
#include "tests/platform/contract/HttpRouteSeam.h"

#include "platform/network/HttpUrl.h"

#include <variant>

namespace orvane::testsupport {

void SimHttpSeam::route(std::string method, std::string path, const ScriptedReply& reply) {
    platform::sim::SimHttpReply simulated;
    simulated.status = reply.status;
    for (const auto& [name, value] : reply.headers)
        simulated.headers.add(name, value);
    simulated.body = reply.body;
    simulated.pieceSize = reply.pieceSize;
    simulated.neverAnswer = reply.neverAnswer;
    // The reply's dropAfterBodyBytes becomes the simulated failAfterBodyBytes.
    simulated.failAfterBodyBytes = reply.dropAfterBodyBytes;
    network_.route(std::move(method), std::move(path), std::move(simulated));
}

std::vector<SeenRequest> SimHttpSeam::requests() const {
    std::vector<SeenRequest> seen;
    for (const auto& recorded : network_.requests()) {
        const auto& request = recorded.request;
        // The simulated network records the full URL, so it is parsed down to its path. If parsing
        // fails, the raw URL is kept, and a body that is not a string becomes empty.
        auto url = platform::HttpUrl::parse(request.url);
        const auto* body = std::get_if<std::string>(&request.body);
        seen.push_back({request.method, url ? url->path : request.url, request.headers, body ? *body : ""});
    }
    return seen;
}

void LoopbackHttpSeam::route(std::string method, std::string path, const ScriptedReply& reply) {
    TestResponse response;
    response.status = reply.status;
    response.headers = reply.headers;
    response.body = reply.body;
    response.pieceSize = reply.pieceSize;
    // neverAnswer takes precedence; dropAfterBodyBytes applies only when neverAnswer is not set.
    if (reply.neverAnswer) {
        response.fault = TestResponse::Fault::neverAnswer;
    } else if (reply.dropAfterBodyBytes) {
        response.fault = TestResponse::Fault::closeMidBody;
        response.closeAfterBodyBytes = *reply.dropAfterBodyBytes;
    }
    server_.route(std::move(method), std::move(path), std::move(response));
}

std::vector<SeenRequest> LoopbackHttpSeam::requests() const {
    std::vector<SeenRequest> seen;
    for (const auto& recorded : server_.requests())
        seen.push_back({recorded.method, recorded.path, recorded.headers, recorded.body});
    return seen;
}

} // namespace orvane::testsupport
