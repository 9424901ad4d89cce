/*
 * Reads an HTTP body piece by piece into a string and refuses it once it would pass a byte limit.
 * Each operation comes in an expected-returning form and a throwing form. fetchWithBodyLimitResult
 * opens the stream, keeps the response head, reads the body under the limit, and cancels the
 * stream whether or not reading succeeded. The throwing forms unwrap the expected result and throw
 * the failure variant's held error as its own type.
 */
#include "orvane/transcription/BoundedBodyReader.h"

#include <algorithm>
#include <exception>

namespace orvane {

namespace {
// Caps the up-front reservation: a 10 MB limit reserves only 65,536 bytes, while a 1,000-byte
// limit reserves 1,000.
constexpr std::size_t kReservedBytes = 65'536;

// The failure thrown as the error it holds, so callers of the throwing faces catch what they always caught.
[[noreturn]] void throwBoundedBodyFailure(const BoundedBodyFailure& failure) {
    // throw error throws the alternative's concrete type, so catch clauses for that type still
    // match.
    std::visit([](const auto& error) { throw error; }, failure);
    std::terminate(); // the visit always throws
}

template <class T>
T valueOrThrow(std::expected<T, BoundedBodyFailure> result) {
    if (!result) {
        throwBoundedBodyFailure(result.error());
    }
    return std::move(*result);
}

concurrency::Task<std::expected<std::string, BoundedBodyFailure>>
readBoundedBodyResult(platform::HttpByteStream& stream, std::size_t limit) {
    std::string body;
    body.reserve(std::min(limit, kReservedBytes));
    for (;;) {
        // Each read has three outcomes: a stream error, an empty optional for the end, or a piece.
        auto piece = co_await stream.nextResult();
        if (!piece) {
            co_return std::unexpected(BoundedBodyFailure(std::move(piece.error())));
        }
        if (!*piece) {
            co_return body;
        }
        // Written as a subtraction so it cannot overflow. Every append was checked, so body.size()
        // never exceeds limit. Example: with limit 100 and a body of 90, a piece of 11 is refused
        // and a piece of 10 fills it exactly.
        if ((*piece)->size() > limit - body.size()) {
            // A body over the limit is reported as an invalid response, not as a stream error.
            co_return std::unexpected(BoundedBodyFailure(TranscriptionClientError::invalidResponse()));
        }
        body += **piece;
    }
}

} // namespace

std::string boundedBodyFailureText(const BoundedBodyFailure& failure) {
    // Uses what() of whichever error the variant holds.
    return std::visit([](const auto& error) { return std::string(error.what()); }, failure);
}

concurrency::Task<std::string> readBoundedBody(platform::HttpByteStream& stream, std::size_t limit) {
    co_return valueOrThrow(co_await readBoundedBodyResult(stream, limit));
}

concurrency::Task<std::expected<platform::HttpDataResponse, BoundedBodyFailure>>
fetchWithBodyLimitResult(platform::HttpSession& session, platform::HttpRequest request,
                         platform::HttpTaskDelegate delegate, std::size_t limit) {
    auto streaming = co_await platform::openStreamResult(session, std::move(request), std::move(delegate));
    if (!streaming) {
        co_return std::unexpected(BoundedBodyFailure(std::move(streaming.error())));
    }
    platform::HttpDataResponse answer;
    answer.response = std::move(streaming->response);
    // The response head is already moved into answer, but on failure answer is discarded.
    auto body = co_await readBoundedBodyResult(streaming->body, limit);
    // Complete or failed, the transfer is released.
    streaming->body.cancel();
    if (!body) {
        // Returned only after the cancel above, so a failed read still releases the transfer.
        co_return std::unexpected(std::move(body.error()));
    }
    answer.body = std::move(*body);
    co_return answer;
}

concurrency::Task<platform::HttpDataResponse> fetchWithBodyLimit(platform::HttpSession& session,
                                                                 platform::HttpRequest request,
                                                                 platform::HttpTaskDelegate delegate,
                                                                 std::size_t limit) {
    co_return valueOrThrow(co_await fetchWithBodyLimitResult(session, std::move(request), std::move(delegate), limit));
}

} // namespace orvane
