// Loopback HTTPS figures of the Beast HTTP client: many small requests over one kept-alive connection, a 1 MiB
// multipart upload, and how soon a cancelled request reaches its caller. The server is the test suite's loopback server
// with a certificate from a test authority.

#include "concurrency/RealTimeRuntime.h"
#include "platform/linux/network/BeastHttpSession.h"
#include "platform/network/HttpFetch.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestCertificateAuthority.h"

#include <benchmark/benchmark.h>

#include <future>

using namespace orvane;
using namespace orvane::platform;
using namespace orvane::testsupport;

namespace {

// Member order matters: authority is initialised before server, whose options lambda issues a
// certificate from it, and factory takes the runtime's clocks; destruction runs in reverse, so
// factory and server go before the runtime.
struct Fixture {
    concurrency::RealTimeRuntime runtime;
    std::shared_ptr<concurrency::SerialQueue> queue = runtime.makeSerialQueue("bench");
    TestCertificateAuthority authority;
    LoopbackHttpServer server{[this] {
        LoopbackHttpServerOptions options;
        options.tls = authority.issueServerCertificate();
        options.recordRequests = false;
        return options;
    }()};
    linux_host::BeastHttpSessionFactory factory{runtime.clocks()};

    std::shared_ptr<HttpSession> session() {
        HttpSessionConfiguration configuration;
        // The session is handed the test authority's certificate so that it can verify the server
        // certificate issued at 692.
        configuration.trustedCertificatesPem = authority.certificatePem();
        return factory.makeSession(configuration);
    }

    // Turns the callback-based fetchHttp into a blocking call: the completion fulfils a promise
    // that this thread waits on, while `task` is kept alive until the result has arrived.
    [[nodiscard]] std::expected<HttpDataResponse, HttpError> fetch(HttpSession& session, HttpRequest request) {
        std::promise<std::expected<HttpDataResponse, HttpError>> done;
        auto result = done.get_future();
        auto task = fetchHttp(session, std::move(request), *queue, {},
                              [&done](std::expected<HttpDataResponse, HttpError> r) { done.set_value(std::move(r)); });
        return result.get();
    }
};

// Each part starts with "--" plus the boundary, and the body ends with the boundary followed by
// "--"; with audioBytes = 1 << 20 the body is 1 MiB plus the three text fields and the part
// headers.
std::string multipartBody(const std::string& boundary, std::size_t audioBytes) {
    std::string body;
    auto field = [&](const std::string& name, const std::string& value) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    };
    field("model", "tavrin");
    field("language", "ru");
    field("response_format", "json");
    body +=
        "--" + boundary +
        "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"audio.ogg\"\r\nContent-Type: audio/ogg\r\n\r\n";
    // The audio bytes are filler; the server's handler only reports how many body bytes it
    // received.
    body += std::string(audioBytes, 'a');
    body += "\r\n--" + boundary + "--\r\n";
    return body;
}

void BM_ThousandSmallRequestsOverOneConnection(benchmark::State& state) {
    Fixture fixture;
    TestResponse pong;
    pong.body = "{\"ok\":true}";
    fixture.server.route("GET", "/health", pong);
    auto session = fixture.session();
    HttpRequest request;
    request.url = fixture.server.url("/health");
    for (auto _ : state) {
        // 1000 sequential requests per iteration share one session; the connections counter is the
        // server's connection count over all iterations.
        for (int i = 0; i < 1000; ++i) {
            auto result = fixture.fetch(*session, request);
            if (!result) {
                state.SkipWithError(result.error().what());
                return;
            }
            benchmark::DoNotOptimize(result->body.data());
        }
    }
    // Each iteration is counted as 1000 items, matching the inner loop.
    state.SetItemsProcessed(state.iterations() * 1000);
    state.counters["connections"] = static_cast<double>(fixture.server.connectionCount());
}
BENCHMARK(BM_ThousandSmallRequestsOverOneConnection)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OneMebibyteMultipartUpload(benchmark::State& state) {
    Fixture fixture;
    fixture.server.route("POST", "/v1/transcriptions", TestRouteHandler([](const RecordedRequest& r) {
                             TestResponse reply;
                             // The reply carries only the received body size, so response handling
                             // stays small next to the 1 MiB upload.
                             reply.body = "{\"text\":\"" + std::to_string(r.body.size()) + "\"}";
                             return reply;
                         }));
    auto session = fixture.session();
    const std::string boundary = "Boundary-6A0F3C8E-1D2B-4C5A-9E7F-0123456789AB";
    HttpRequest request;
    request.method = "POST";
    request.url = fixture.server.url("/v1/transcriptions");
    request.headers.set("Content-Type", "multipart/form-data; boundary=" + boundary);
    request.body = multipartBody(boundary, 1 << 20);
    // The byte count is the full multipart body, headers and boundaries included.
    std::int64_t bytes = static_cast<std::int64_t>(std::get<std::string>(request.body).size());
    for (auto _ : state) {
        auto result = fixture.fetch(*session, request);
        if (!result) {
            state.SkipWithError(result.error().what());
            return;
        }
        benchmark::DoNotOptimize(result->body.data());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_OneMebibyteMultipartUpload)->Unit(benchmark::kMillisecond)->UseRealTime();

// From cancelling a request the server sits on to its `cancelled` end reaching the caller (the network thread's
// wake-up and the hop back to the caller's queue).
void BM_CancelMidRequestReachesTheCaller(benchmark::State& state) {
    Fixture fixture;
    TestResponse silent;
    silent.fault = TestResponse::Fault::neverAnswer;
    fixture.server.route("GET", "/silent", silent);
    auto session = fixture.session();
    HttpRequest request;
    request.url = fixture.server.url("/silent");
    std::size_t sent = 0;
    for (auto _ : state) {
        // Sending the request and waiting for it to reach the server are left out of the timing;
        // only the cancel and the wait for its result are timed.
        state.PauseTiming();
        std::promise<std::expected<HttpDataResponse, HttpError>> done;
        auto result = done.get_future();
        auto task = fetchHttp(*session, request, *fixture.queue, {},
                              [&done](std::expected<HttpDataResponse, HttpError> r) { done.set_value(std::move(r)); });
        // The server never answers, so received requests accumulate across iterations; each
        // iteration waits for the running total to reach its own new count.
        if (!fixture.server.waitForRequests(++sent, std::chrono::seconds(30))) {
            state.SkipWithError("the request never reached the server");
            return;
        }
        state.ResumeTiming();
        task->cancel();
        auto ended = result.get();
        // A success, or any error other than cancellation, means no cancellation was measured, so
        // the benchmark stops.
        if (ended || !ended.error().isCancelled()) {
            state.SkipWithError("the cancelled request did not end as cancelled");
            return;
        }
    }
}
BENCHMARK(BM_CancelMidRequestReachesTheCaller)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
