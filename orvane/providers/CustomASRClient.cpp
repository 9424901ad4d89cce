/*
 * Builds one multipart request from the profile, fills its templates with the request's values,
 * sends it and turns the answer into a TranscriptionResponse. transcribe runs on the client's
 * serial queue, substitutes the {{...}} placeholders into headers and form fields, and hands the
 * request to send. send opens the stream and either reads a bounded error body for a non-success
 * status or reads the transcript through readResponse. Every failure then passes through one
 * translation step. readResponse picks the reading style from the response format.
 */
#include "orvane/providers/CustomASRClient.h"

#include "concurrency/Cancellation.h"
#include "orvane/foundation/TextChecks.h"
#include "orvane/providers/CustomASRAnswerReader.h"
#include "orvane/providers/CustomASRProviderError.h"
#include "orvane/providers/CustomASRRedirectDelegate.h"
#include "orvane/records/UnicodeText.h"
#include "orvane/transcription/BoundedBodyReader.h"
#include "orvane/transcription/HTTPStatusText.h"
#include "orvane/transcription/MultipartBody.h"
#include "platform/Crypto.h"
#include "platform/network/HttpAsync.h"
#include "platform/network/HttpUrl.h"

#include <chrono>

namespace orvane {
namespace {

constexpr std::string_view kApiKeyTemplate = "{{api_key}}";

void replaceTemplate(std::string& text, std::string_view placeholder, std::string_view replacement) {
    // The next search starts after the inserted text, so a replacement that itself holds the
    // placeholder is not replaced again and the loop ends; e.g. "{{x}}" replaced with "[{{x}}]"
    // gives "[{{x}}]" once.
    for (auto at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + replacement.size()))
        text.replace(at, placeholder.size(), replacement);
}

// Each step works on the output of the one before, so a replacement holding a later placeholder is replaced too.
struct TemplateValues {
    std::string apiKey;
    std::string language;
    std::string prompt;
    std::string requestID;

    std::string substitute(std::string text) const {
        replaceTemplate(text, kApiKeyTemplate, apiKey);
        replaceTemplate(text, "{{language}}", language);
        replaceTemplate(text, "{{prompt}}", prompt);
        replaceTemplate(text, "{{request_id}}", requestID);
        return text;
    }
};

void appendRepairedScalar(std::string& out, char32_t scalar) {
    // UTF-8 encoding by scalar range; e.g. U+00E9 becomes 0xC3 0xA9.
    if (scalar < 0x80) {
        out += static_cast<char>(scalar);
    } else if (scalar < 0x800) {
        out += static_cast<char>(0xC0 | (scalar >> 6));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    } else if (scalar < 0x10000) {
        out += static_cast<char>(0xE0 | (scalar >> 12));
        out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (scalar >> 18));
        out += static_cast<char>(0x80 | ((scalar >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    }
}

// Ill-formed sequences (an error body cut in the middle of a character, say) become U+FFFD.
std::string repairedUtf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    // The callback returns true so that every scalar is visited.
    unicode::everyScalar(bytes, [&](char32_t scalar) {
        appendRepairedScalar(text, scalar);
        return true;
    });
    return text;
}

bool breaksHeaderLine(std::string_view value) {
    // The explicit length 3 keeps the NUL in the set; a plain literal would end at it.
    return value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

concurrency::Task<std::string> errorBodyPrefix(platform::HttpByteStream& body) {
    std::string collected;
    // Whole pieces are added until at least kErrorBodyBytes are held or the stream ends, then the
    // text is cut to that size, possibly inside a character.
    while (collected.size() < CustomASRClient::kErrorBodyBytes) {
        auto piece = co_await body.next();
        if (!piece)
            break;
        collected += *piece;
    }
    collected.resize(std::min(collected.size(), CustomASRClient::kErrorBodyBytes));
    co_return collected;
}

// What a failure while sending or reading becomes for the caller.
[[noreturn]] void rethrowAsClientFailure(std::exception_ptr failure) {
    // Known failure types pass through unchanged, a cancelled HTTP error becomes
    // CancellationError, and any other HTTP error or std::exception becomes a transport error
    // carrying its text. Anything not derived from std::exception leaves as it was thrown.
    try {
        std::rethrow_exception(failure);
    } catch (const concurrency::CancellationError&) {
        throw;
    } catch (const TranscriptionClientError&) {
        throw;
    } catch (const CustomASRProviderError&) {
        throw;
    } catch (const platform::HttpError& error) {
        if (error.isCancelled())
            throw concurrency::CancellationError();
        throw TranscriptionClientError::transportError(error.description());
    } catch (const std::exception& error) {
        throw TranscriptionClientError::transportError(error.what());
    }
}

std::string_view audioBytesView(const AudioBytes& audio) {
    // A view over the audio with no copy, valid only while the request's audio is alive.
    return {reinterpret_cast<const char*>(audio.data()), audio.size()};
}

} // namespace

CustomASRClient::CustomASRClient(CustomASRConfiguration configuration, std::shared_ptr<platform::HttpSession> session,
                                 std::shared_ptr<concurrency::SerialQueue> queue, platform::Crypto& crypto)
    : configuration_(std::move(configuration)), session_(std::move(session)), queue_(std::move(queue)),
      crypto_(crypto) {}

concurrency::Task<TranscriptionResponse> CustomASRClient::transcribe(TranscriptionRequest request) {
    // Everything after this point runs on the client's queue, so requests are handled one at a
    // time.
    co_await concurrency::hopTo(*queue_);
    if (request.audioData.empty())
        throw TranscriptionClientError::emptyAudio();

    const std::string boundary = makeMultipartBoundary(crypto_);
    platform::HttpRequest http;
    auto endpoint = platform::HttpUrl::parse(configuration_.endpoint);
    // A parsable endpoint is sent in the parser's form; otherwise the configured text is used as
    // it is.
    http.url = endpoint ? endpoint->toString() : configuration_.endpoint;
    http.method = configuration_.method;
    http.timeout =
        std::chrono::duration_cast<concurrency::Duration>(std::chrono::duration<double>(configuration_.timeoutSeconds));
    // Redirects are put to the delegate set in send, which decides from the configured endpoint.
    http.redirectPolicy = platform::HttpRedirectPolicy::ask;
    http.headers.set("Content-Type", multipartContentType(boundary));

    const TemplateValues values{configuration_.apiKey, request.language, request.prompt.value_or(""),
                                request.requestID.upperString()};
    for (const auto& [name, value] : configuration_.headers) {
        auto substituted = values.substitute(value);
        // A prompt or key with a line break would otherwise end the header and start another of its choosing.
        if (breaksHeaderLine(substituted))
            throw TranscriptionClientError::transportError(std::string(kHeaderLineBreakMessage));
        // A header whose value ends up empty is not sent; the credential check below still runs on
        // its name and template.
        if (!substituted.empty())
            http.headers.set(name, std::move(substituted));
        // A header that carries the key, or is named like a credential, stays with the endpoint's origin.
        if (CustomASRConfiguration::isSecretName(name) || value.find(kApiKeyTemplate) != std::string::npos)
            http.credentialHeaders.push_back(name);
    }
    MultipartFields fields;
    for (const auto& [name, value] : configuration_.multipart.fields)
        fields.emplace(name, values.substitute(value));
    // The profile's file name, when set, takes the place of the request's.
    http.body = writeMultipartBody(boundary, fields, {}, configuration_.multipart.fileField,
                                   configuration_.multipart.fileName.value_or(request.fileName),
                                   configuration_.multipart.contentType, audioBytesView(request.audioData));

    auto text = co_await send(std::move(http));
    TranscriptionResponse response;
    response.provider = std::string(kProvider);
    response.requestID = request.requestID;
    // A blank transcript still succeeds; it keeps its text as it is and only gains a warning.
    if (trimmedWhitespaceAndNewlines(text).empty())
        response.warning = std::string(kEmptyTranscriptWarning);
    response.text = std::move(text);
    response.audioM4A = std::move(request.localAudioM4A);
    co_return response;
}

concurrency::Task<std::string> CustomASRClient::send(platform::HttpRequest request) {
    std::exception_ptr failure;
    // Every failure inside, including the HTTP error thrown below, is caught, kept and rethrown
    // through rethrowAsClientFailure after the block.
    try {
        platform::HttpTaskDelegate delegate;
        delegate.willPerformRedirection = CustomASRRedirectDelegate(configuration_.endpoint).handler();
        auto answer = co_await platform::openStream(*session_, std::move(request), std::move(delegate));
        if (!answer.response.isSuccess()) {
            // Only the first kErrorBodyBytes are read and repaired; the rest of the body is
            // cancelled.
            auto errorBody = repairedUtf8(co_await errorBodyPrefix(answer.body));
            answer.body.cancel();
            auto message = trimmedWhitespaceAndNewlines(errorBody);
            // An error body that is blank after trimming gives way to the status code's localized
            // text.
            throw TranscriptionClientError::httpError(
                answer.response.statusCode,
                message.empty() ? localizedTextForStatusCode(answer.response.statusCode) : std::string(message));
        }
        auto transcript = co_await readResponse(answer.body, configuration_.response);
        // Cancelling here drops any body left after a done event ended a JSON lines answer.
        answer.body.cancel();
        co_return transcript;
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowAsClientFailure(failure);
}

concurrency::Task<std::string> CustomASRClient::readResponse(platform::HttpByteStream& body,
                                                             CustomASRResponseConfiguration settings) {
    CustomASRAnswerReader reader(std::move(settings));
    switch (reader.format()) {
    case CustomASRResponseFormat::json:
        // json and text read the whole body, up to kMaximumBodyBytes, before interpreting it.
        co_return reader.transcriptOfDocument(co_await readBoundedBody(body, CustomASRAnswerReader::kMaximumBodyBytes));
    case CustomASRResponseFormat::text:
        co_return CustomASRAnswerReader::transcriptOfText(
            co_await readBoundedBody(body, CustomASRAnswerReader::kMaximumBodyBytes));
    case CustomASRResponseFormat::ndjson:
        break;
    }
    // JSON lines are handled as pieces arrive; finish runs as soon as a done event stops reading,
    // or when the stream ends.
    while (auto piece = co_await body.next()) {
        if (reader.feed(*piece))
            co_return reader.finish();
    }
    co_return reader.finish();
}

} // namespace orvane
