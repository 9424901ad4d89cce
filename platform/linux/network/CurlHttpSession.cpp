/*
 * Runs HTTP tasks on libcurl's multi interface, all on one network thread that every session of a
 * factory shares. A CurlHttpSession checks each request and posts it as a Transfer to its
 * SessionCore. The core owns the session's multi handle and a table of transfers keyed by task
 * identifier. Each hop gets a fresh easy handle, whose callbacks fill the Transfer and feed the
 * task's HttpTaskChannel, the hand-over to the consumer's executor. libcurl never follows
 * redirects itself: the core holds a redirect's head, asks a handler when the policy says so, and
 * starts the next hop. Cancels, resumes and redirect answers come back to the network thread by
 * post.
 */
#include "platform/linux/network/CurlHttpSession.h"

#include "platform/linux/network/CurlErrorMapping.h"
#include "platform/linux/network/CurlNetworkThread.h"
#include "platform/linux/network/HostLookupFailures.h"
#include "platform/network/HttpRedirectRules.h"
#include "platform/network/HttpTaskChannel.h"
#include "platform/network/HttpUrl.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unordered_map>

namespace orvane::platform::linux_host {

namespace {

using concurrency::ContinuousInstant;
using concurrency::Duration;

// A redirect's own body is kept only for the case that the redirect is refused after all; redirect bodies are tiny.
constexpr std::size_t kHeldRedirectBodyLimit = 64 * 1024;

// How long a name's lookup is kept, the answer in each session's libcurl cache and a failure in the factory's memory.
// Longer than the relay keep-alive's longest interval, so a ping to a name that does not resolve starts no resolver
// of its own; a network-path change or a transport failure rebuilds the session, and a fresh session looks every name
// up again.
constexpr auto kKeptLookup = std::chrono::seconds(60);

// The name libcurl resolves for a URL; none for an address literal, which never goes through a lookup.
std::optional<std::string> resolvedName(const std::string& url) {
    // A URL that does not parse yields no name, so it neither consults nor feeds the remembered
    // lookup failures.
    auto parsed = HttpUrl::parse(url);
    if (!parsed || parsed->isIpLiteral())
        return std::nullopt;
    return parsed->host;
}

// Maps the status line's version token to the protocol names used elsewhere; for example "HTTP/2"
// gives "h2". An unknown token gives an empty string.
std::string httpVersionName(std::string_view statusVersion) {
    if (statusVersion == "HTTP/1.0")
        return "http/1.0";
    if (statusVersion == "HTTP/1.1")
        return "http/1.1";
    if (statusVersion == "HTTP/2" || statusVersion == "HTTP/2.0")
        return "h2";
    if (statusVersion == "HTTP/3" || statusVersion == "HTTP/3.0")
        return "h3";
    return {};
}

// libcurl hands each header line over with its CRLF; this strips it along with spaces and tabs at
// both ends, so "  X-A: 1\r\n" becomes "X-A: 1".
std::string trimmed(std::string_view text) {
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

// Loopback never goes through a proxy, whatever the environment says about the rest.
std::string composeNoProxy() {
    std::string list = "127.0.0.1,localhost,::1";
    for (const char* name : {"no_proxy", "NO_PROXY"}) {
        if (const char* value = std::getenv(name); value != nullptr && *value != '\0')
            return std::string(value) + "," + list;
    }
    return list;
}

// Declared ahead so that Transfer can point back at the core its static callbacks call into.
class SessionCore;

// One task: the request as asked, the hop in flight, and what has been measured so far. Network thread only, apart
// from the channel, which is the hand-over to the consumer.
struct Transfer {
    // The key in the core's table and in every message posted back to the network thread.
    std::uint64_t identifier = 0;
    // Kept for the redirect question; current is the request of the hop in flight and is replaced
    // on each followed redirect.
    HttpRequest original;
    HttpRequest current;
    std::shared_ptr<HttpTaskChannel> channel;
    HttpTaskMetrics metrics;
    // Covers the whole task across all its hops; each hop is given only what is left of it.
    ContinuousInstant deadline;
    // Set in addTransfer; the static libcurl callbacks reach the core through it.
    SessionCore* core = nullptr;
    // Incremented before being compared with kMaximumHttpRedirects.
    int redirects = 0;
    // True from posting a redirect question until its answer arrives; applyRedirectDecision
    // ignores answers at any other time.
    bool awaitingDecision = false;

    // The hop in flight.
    CURL* easy = nullptr;
    // libcurl does not copy the CURLOPT_HTTPHEADER list, so it must live as long as the easy
    // handle; endHop frees both.
    curl_slist* headerList = nullptr;
    // Opened for each hop by openBody and closed by endHop.
    std::FILE* file = nullptr;
    std::int64_t bodyLength = -1; // -1: no body
    // The next body byte the read callback sends; seekCallback moves it when libcurl rewinds.
    std::int64_t bodyOffset = 0;
    // Starts at -1, so the first progress report of 0 bytes is passed on.
    std::int64_t uploadReported = -1;
    ContinuousInstant hopStart;
    // Set by progressCallback when the uploaded count reaches bodyLength.
    std::optional<ContinuousInstant> requestEnd;
    // The first status line's arrival, interim 1xx lines included.
    std::optional<ContinuousInstant> responseStart;
    bool paused = false;
    // Set by a callback that made libcurl abort; in transferDone it takes precedence over
    // libcurl's result code.
    std::optional<HttpError> abortReason;
    int statusCode = 0;
    std::string statusVersion;
    HttpHeaders headers;
    // Open between a status line and the blank line that ends its block; field lines outside a
    // block are ignored.
    bool headerBlockOpen = false;
    // Body bytes that arrive before the consumer has the head are dropped.
    bool headPublished = false;
    // The head is a redirect to follow; its body goes to heldBody instead of the channel.
    bool holdForRedirect = false;
    HttpResponse heldResponse;
    std::string heldBody;
    // libcurl writes its message here; it is cleared for each hop so that no earlier hop's text is
    // reported.
    char errorBuffer[CURL_ERROR_SIZE] = {};

    // Leaves easy, headerList and file to endHop. Redirect count, deadline, metrics and the
    // original request are task-wide and survive.
    void resetHop() {
        requestEnd.reset();
        responseStart.reset();
        paused = false;
        abortReason.reset();
        statusCode = 0;
        statusVersion.clear();
        headers = HttpHeaders();
        headerBlockOpen = false;
        holdForRedirect = false;
        heldBody.clear();
        bodyOffset = 0;
        uploadReported = -1;
        errorBuffer[0] = '\0';
    }
};

// The network thread calls in through the two MultiOwner overrides; the other calls arrive as
// tasks posted to that thread.
class SessionCore final : public CurlNetworkThread::MultiOwner, public std::enable_shared_from_this<SessionCore> {
public:
    // The no_proxy list is composed once here, so later changes to the environment do not reach
    // this session.
    SessionCore(CurlNetworkThread& thread, HttpSessionConfiguration configuration,
                std::shared_ptr<HostLookupFailures> lookupFailures)
        : thread_(thread), configuration_(std::move(configuration)), noProxy_(composeNoProxy()),
          lookupFailures_(std::move(lookupFailures)), madeAt_(lookupFailures_->generation()) {}

    const HttpSessionConfiguration& configuration() const { return configuration_; }
    concurrency::Clocks& clocks() const { return thread_.clocks(); }

    // Network thread from here on.
    void open() {
        // Without a multi, the core never takes its self-reference, and addTransfer refuses every
        // transfer as invalidated.
        multi_ = thread_.attach(*this);
        if (multi_ == nullptr)
            return;
        keepAlive_ = shared_from_this();
        // At least one connection per host even if the configuration gives 0 or less. The pool is
        // four times that, at least 8: 6 per host gives 24, 1 gives 8.
        curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS,
                          static_cast<long>(std::max(1, configuration_.maximumConnectionsPerHost)));
        curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS,
                          static_cast<long>(std::max(8, configuration_.maximumConnectionsPerHost * 4)));
    }

    void addTransfer(std::shared_ptr<Transfer> transfer) {
        // A transfer posted after invalidation fails at once and never enters the table.
        if (multi_ == nullptr || invalidated_) {
            transfer->channel->fail(
                HttpError::refused(HttpRequestErrorCode::sessionInvalidated, "the session was invalidated"));
            return;
        }
        transfer->core = this;
        // The reference is taken before the shared_ptr moves into the table; the table entry keeps
        // the Transfer alive for startHop.
        Transfer& ref = *transfer;
        transfers_.emplace(transfer->identifier, std::move(transfer));
        startHop(ref);
    }

    // Identifiers already completed or never added are ignored, so a cancel that arrives late does
    // nothing.
    void cancelTransfer(std::uint64_t identifier) {
        auto found = transfers_.find(identifier);
        if (found == transfers_.end())
            return;
        // A copy of the shared_ptr, so the Transfer outlives its erasure in forget below.
        auto transfer = found->second;
        // The partial hop still lands in the task's transactions. The result is CURLE_OK only for
        // a hop that ended normally, so a cancelled hop gets no responseEnd.
        endHop(*transfer, CURLE_ABORTED_BY_CALLBACK, /*collect=*/true);
        if (!transfer->channel->hasEnded()) {
            transfer->channel->reportMetrics(finalMetrics(*transfer));
            transfer->channel->cancel();
        }
        forget(*transfer);
    }

    // Acts only on a transfer that writeCallback paused and whose easy handle still exists.
    void resumeReading(std::uint64_t identifier) {
        auto found = transfers_.find(identifier);
        if (found == transfers_.end() || !found->second->paused || found->second->easy == nullptr)
            return;
        found->second->paused = false;
        curl_easy_pause(found->second->easy, CURLPAUSE_CONT);
    }

    void applyRedirectDecision(std::uint64_t identifier, std::optional<HttpRequest> decision) {
        auto found = transfers_.find(identifier);
        // Answers for transfers that were cancelled, completed or already answered are dropped.
        if (found == transfers_.end() || !found->second->awaitingDecision)
            return;
        auto transfer = found->second;
        transfer->awaitingDecision = false;
        // No request means the redirect is refused, and the redirect response itself becomes the
        // final one.
        if (!decision) {
            deliverHeldRedirect(*transfer);
            return;
        }
        // The handler's request is checked like a new one; a failed check fails the task with that
        // error.
        if (auto refused = validateHttpRequest(*decision)) {
            complete(*transfer, std::move(refused));
            return;
        }
        transfer->current = std::move(*decision);
        startHop(*transfer);
    }

    // New transfers are refused from here on. Without cancelRunning, running transfers finish and
    // the multi is released when the last one is forgotten.
    void invalidate(bool cancelRunning) {
        invalidated_ = true;
        if (cancelRunning) {
            // The identifiers are copied first because cancelTransfer erases entries from
            // transfers_.
            std::vector<std::uint64_t> running;
            for (auto& [identifier, transfer] : transfers_)
                running.push_back(identifier);
            for (auto identifier : running)
                cancelTransfer(identifier);
        }
        closeIfIdle();
    }

    void transferDone(CURL* easy, CURLcode result) override {
        // complete may reach closeIfIdle, which drops keepAlive_, possibly the last reference;
        // self keeps the core alive to the end of this call.
        auto self = shared_from_this();
        Transfer* raw = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, &raw);
        // An easy handle whose Transfer is gone is only taken out and freed.
        if (raw == nullptr || !transfers_.contains(raw->identifier)) {
            curl_multi_remove_handle(multi_, easy);
            curl_easy_cleanup(easy);
            return;
        }
        auto transfer = transfers_.at(raw->identifier);
        // A callback's reason wins over libcurl's code. For example, a read abort surfaces from
        // libcurl as CURLE_ABORTED_BY_CALLBACK, but the task reports requestBodyStreamExhausted.
        std::optional<HttpError> failure = transfer->abortReason;
        if (!failure && result != CURLE_OK)
            failure = mapCurlFailure(describeFailure(*transfer, result));
        // Must run before endHop, since it reads CURLINFO_PRIMARY_IP from the easy handle that
        // endHop frees.
        noteLookupOutcome(*transfer, result, failure);
        endHop(*transfer, result, /*collect=*/true);
        if (failure) {
            complete(*transfer, std::move(failure));
            return;
        }
        if (transfer->holdForRedirect) {
            redirect(*transfer);
            return;
        }
        // The transfer succeeded, yet no final head arrived, as when only interim blocks came.
        if (!transfer->headPublished) {
            complete(*transfer, HttpError::urlLoading(HttpErrorCode::badServerResponse, "no response head"));
            return;
        }
        complete(*transfer, std::nullopt);
    }

    void threadStopping() override {
        // invalidate may already have released the multi through closeIfIdle; the null check keeps
        // it from being detached twice.
        invalidate(/*cancelRunning=*/true);
        if (multi_ != nullptr) {
            thread_.detach(multi_);
            multi_ = nullptr;
        }
        keepAlive_.reset();
    }

private:
    // A name that did not resolve is remembered for every session of the factory; one that led to an address (a new
    // or a reused connection) is cleared, so that a failure seen before no longer stands in the way.
    void noteLookupOutcome(Transfer& transfer, CURLcode result, const std::optional<HttpError>& failure) {
        // An abort by a callback says nothing about whether the name resolves.
        if (transfer.abortReason)
            return;
        auto name = resolvedName(transfer.current.url);
        if (!name)
            return;
        // failure is always set here: the result is not CURLE_OK and there is no abortReason, so
        // transferDone mapped one.
        if (result == CURLE_COULDNT_RESOLVE_HOST) {
            lookupFailures_->remember(*name, *failure, clocks().continuousNow());
            return;
        }
        const char* address = nullptr;
        if (curl_easy_getinfo(transfer.easy, CURLINFO_PRIMARY_IP, &address) == CURLE_OK && address != nullptr &&
            *address != '\0')
            lookupFailures_->forget(*name);
    }

    // Reads errno and the verify result from the easy handle, which must still exist.
    CurlFailure describeFailure(Transfer& transfer, CURLcode result) {
        CurlFailure failure;
        failure.code = result;
        curl_easy_getinfo(transfer.easy, CURLINFO_OS_ERRNO, &failure.osErrno);
        curl_easy_getinfo(transfer.easy, CURLINFO_SSL_VERIFYRESULT, &failure.sslVerifyResult);
        failure.detail = transfer.errorBuffer;
        return failure;
    }

    // Sets up and starts one hop of the transfer on a fresh easy handle (connections stay in the multi's pool).
    void startHop(Transfer& transfer) {
        // Reset first, so even a hop refused below starts with clean per-hop state.
        transfer.resetHop();
        auto now = clocks().continuousNow();
        // The deadline is task-wide, so a redirect hop past it fails as timed out without touching
        // the network.
        if (now >= transfer.deadline) {
            complete(transfer, HttpError::urlLoading(HttpErrorCode::timedOut, "the request timed out"));
            return;
        }
        // A name remembered as unresolvable fails with the remembered error, and libcurl is never
        // started.
        if (auto name = resolvedName(transfer.current.url)) {
            if (auto remembered = lookupFailures_->recall(*name, now, madeAt_)) {
                complete(transfer, std::move(remembered));
                return;
            }
        }
        // On failure, endHop releases whatever configureHop opened (file, handle, list) and
        // records no transaction.
        if (auto problem = configureHop(transfer, transfer.deadline - now)) {
            endHop(transfer, CURLE_OK, /*collect=*/false);
            complete(transfer, std::move(problem));
            return;
        }
        // The base that all of libcurl's phase times are added to in collectTransaction.
        transfer.hopStart = clocks().continuousNow();
        if (curl_multi_add_handle(multi_, transfer.easy) != CURLM_OK) {
            endHop(transfer, CURLE_OK, /*collect=*/false);
            complete(transfer, HttpError::urlLoading(HttpErrorCode::unknown, "cannot start the transfer"));
        }
    }

    // A string body is a body even when empty, giving length 0. A file body must be a regular
    // file, and its size when opened is the announced length. Any other kind means no body.
    std::optional<HttpError> openBody(Transfer& transfer) {
        const auto& body = transfer.current.body;
        if (const auto* bytes = std::get_if<std::string>(&body)) {
            transfer.bodyLength = static_cast<std::int64_t>(bytes->size());
        } else if (const auto* fileBody = std::get_if<HttpFileBody>(&body)) {
            // If fstat fails or the file is not regular, the file stays open here and endHop
            // closes it.
            transfer.file = std::fopen(fileBody->path.c_str(), "rb");
            struct stat info {};
            if (transfer.file == nullptr || ::fstat(::fileno(transfer.file), &info) != 0 || !S_ISREG(info.st_mode))
                return HttpError::urlLoading(HttpErrorCode::cannotOpenFile, "cannot open the upload file");
            transfer.bodyLength = static_cast<std::int64_t>(info.st_size);
            auto declared = transfer.current.headers.get("Content-Length");
            // The comparison is textual, so "0100" declared for a 100-byte file is refused as
            // well.
            if (declared && *declared != std::to_string(transfer.bodyLength))
                return HttpError::refused(HttpRequestErrorCode::invalidHeaderValue,
                                          "Content-Length does not match the upload file");
        } else {
            transfer.bodyLength = -1;
        }
        return std::nullopt;
    }

    std::optional<HttpError> configureHop(Transfer& transfer, Duration remaining) {
        if (auto problem = openBody(transfer))
            return problem;
        // If this fails after openBody opened a file, the caller's endHop closes it.
        CURL* easy = curl_easy_init();
        if (easy == nullptr)
            return HttpError::urlLoading(HttpErrorCode::unknown, "cannot create a transfer");
        transfer.easy = easy;
        const HttpRequest& request = transfer.current;
        // Rounded up and kept at least 1 ms, because 0 means no timeout to libcurl. For example,
        // 2.3 ms left gives 3 ms.
        auto timeoutMs =
            std::max<long>(1, static_cast<long>(std::chrono::ceil<std::chrono::milliseconds>(remaining).count()));

        // Lets transferDone find the Transfer from the easy handle. The address stays put because
        // the table holds the Transfer by shared_ptr.
        curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.errorBuffer);
        curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        // The core follows redirects itself so that it can count them, hold their bodies and ask a
        // handler.
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        // Keeps libcurl from using signals for timeouts, which a process with a shared worker
        // thread cannot allow.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeoutMs);
        // Both limits use what is left of the task deadline.
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
        curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
        curl_easy_setopt(easy, CURLOPT_DNS_CACHE_TIMEOUT, static_cast<long>(kKeptLookup.count()));
        // Prefers waiting for a connection that can multiplex over opening a new one.
        curl_easy_setopt(easy, CURLOPT_PIPEWAIT, 1L);
        // An empty string offers every encoding libcurl supports and has it decode the body.
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(easy, CURLOPT_NOPROXY, noProxy_.c_str());
        // Without this, a proxy's CONNECT reply would reach headerCallback as a non-1xx status
        // line and be published as the server's response.
        curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        // The configured PEM replaces the system store; CAPATH is cleared so only the blob is
        // trusted, and CURL_BLOB_COPY has libcurl keep its own copy.
        if (configuration_.trustedCertificatesPem) {
            curl_blob blob{};
            blob.data = const_cast<char*>(configuration_.trustedCertificatesPem->data());
            blob.len = configuration_.trustedCertificatesPem->size();
            blob.flags = CURL_BLOB_COPY;
            curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
            curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
        }
        if (configuration_.userAgent)
            curl_easy_setopt(easy, CURLOPT_USERAGENT, configuration_.userAgent->c_str());

        configureMethodAndBody(transfer);
        configureHeaders(transfer);

        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &SessionCore::headerCallback);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &SessionCore::writeCallback);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
        // Progress callbacks are off by default; they are needed for upload progress and
        // requestEnd.
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &SessionCore::progressCallback);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
        return std::nullopt;
    }

    void configureMethodAndBody(Transfer& transfer) {
        CURL* easy = transfer.easy;
        const std::string& method = transfer.current.method;
        // With a body, libcurl sends exactly bodyLength bytes through readCallback, under the
        // request's own method name unless that is POST; a PUT of 10 bytes stays a PUT.
        if (transfer.bodyLength >= 0) {
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(transfer.bodyLength));
            curl_easy_setopt(easy, CURLOPT_READFUNCTION, &SessionCore::readCallback);
            curl_easy_setopt(easy, CURLOPT_READDATA, &transfer);
            // Lets libcurl rewind the body when it has to send it again.
            curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &SessionCore::seekCallback);
            curl_easy_setopt(easy, CURLOPT_SEEKDATA, &transfer);
            if (method != "POST")
                curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
        } else if (method == "GET") {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        } else if (method == "HEAD") {
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        } else if (method == "POST") {
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
        } else {
            // Other bodiless methods, such as DELETE, only rename the verb.
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
        }
    }

    void configureHeaders(Transfer& transfer) {
        const HttpHeaders& headers = transfer.current.headers;
        curl_slist* list = nullptr;
        // Each field, repeated names included, becomes its own line, in the request's order.
        for (const auto& [name, value] : headers.fields()) {
            // libcurl frames the body and writes the one Content-Length (checked against the body beforehand).
            if (equalsIgnoringAsciiCase(name, "Content-Length"))
                continue;
            // "Name;" is libcurl's way of sending a header with an empty value.
            std::string line = value.empty() ? name + ";" : name + ": " + value;
            list = curl_slist_append(list, line.c_str());
        }
        // libcurl would otherwise wait a second for "100 Continue" on larger bodies and label every body as a form.
        if (!headers.contains("Expect"))
            list = curl_slist_append(list, "Expect:");
        if (transfer.bodyLength >= 0 && !headers.contains("Content-Type"))
            list = curl_slist_append(list, "Content-Type:");
        // Kept on the Transfer so that endHop can free it once the handle is gone.
        transfer.headerList = list;
        curl_easy_setopt(transfer.easy, CURLOPT_HTTPHEADER, list);
    }

    // Takes the hop's easy handle out of the multi, recording its transaction first when asked.
    void endHop(Transfer& transfer, CURLcode result, bool collect) {
        // collect is false for hops that never ran, so they add no transaction.
        if (transfer.easy != nullptr) {
            if (collect)
                transfer.metrics.transactions.push_back(collectTransaction(transfer, result));
            curl_multi_remove_handle(multi_, transfer.easy);
            curl_easy_cleanup(transfer.easy);
            transfer.easy = nullptr;
        }
        if (transfer.headerList != nullptr) {
            curl_slist_free_all(transfer.headerList);
            transfer.headerList = nullptr;
        }
        if (transfer.file != nullptr) {
            std::fclose(transfer.file);
            transfer.file = nullptr;
        }
    }

    // The timeline mixes curl's own phase times with instants read in our callbacks; the two clocks can disagree by a
    // few microseconds, so a later phase never reads as earlier than the one before it.
    static void keepTimelineInOrder(HttpTransactionMetrics& metrics) {
        // Missing phases are skipped and keep the latest instant. For example, if requestStart is
        // 5000 µs in but requestEnd was read as 4998 µs, requestEnd becomes 5000 µs.
        std::optional<ContinuousInstant> latest;
        for (auto* instant :
             {&metrics.fetchStart, &metrics.domainLookupStart, &metrics.domainLookupEnd, &metrics.connectStart,
              &metrics.secureConnectionStart, &metrics.secureConnectionEnd, &metrics.connectEnd, &metrics.requestStart,
              &metrics.requestEnd, &metrics.responseStart, &metrics.responseEnd}) {
            if (!*instant)
                continue;
            if (latest && **instant < *latest)
                *instant = latest;
            latest = *instant;
        }
    }

    // libcurl's phase times are microseconds since the hop began; at() turns them into instants
    // measured from hopStart.
    HttpTransactionMetrics collectTransaction(Transfer& transfer, CURLcode result) {
        CURL* easy = transfer.easy;
        HttpTransactionMetrics metrics;
        metrics.method = transfer.current.method;
        metrics.url = transfer.current.url;
        if (transfer.statusCode > 0)
            metrics.statusCode = transfer.statusCode;

        curl_off_t lookup = 0, connect = 0, appConnect = 0, preTransfer = 0, startTransfer = 0, total = 0;
        curl_easy_getinfo(easy, CURLINFO_NAMELOOKUP_TIME_T, &lookup);
        curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connect);
        curl_easy_getinfo(easy, CURLINFO_APPCONNECT_TIME_T, &appConnect);
        curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &preTransfer);
        curl_easy_getinfo(easy, CURLINFO_STARTTRANSFER_TIME_T, &startTransfer);
        curl_easy_getinfo(easy, CURLINFO_TOTAL_TIME_T, &total);
        long newConnections = 0;
        curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &newConnections);

        auto at = [&](curl_off_t microseconds) { return transfer.hopStart + std::chrono::microseconds(microseconds); };
        auto url = HttpUrl::parse(transfer.current.url);
        bool secure = url && url->scheme == "https";
        bool ipLiteral = url && url->isIpLiteral();

        metrics.fetchStart = transfer.hopStart;
        // Counts as reused only if no connection was opened yet sending began; a hop that failed
        // before that counts as new.
        metrics.reusedConnection = newConnections == 0 && preTransfer > 0;
        if (!metrics.reusedConnection) {
            if (!ipLiteral) {
                metrics.domainLookupStart = transfer.hopStart;
                if (lookup > 0)
                    metrics.domainLookupEnd = at(lookup);
            }
            // An address literal has no lookup phase, so its connect start is lookup time added to
            // hopStart, with no lookup instants.
            if (lookup > 0 || ipLiteral)
                metrics.connectStart = at(lookup);
            // For https, libcurl's connect time marks where TLS begins. The connection then ends
            // with the handshake, so a failed handshake leaves connectEnd empty.
            if (connect > 0) {
                if (!secure)
                    metrics.connectEnd = at(connect);
                else {
                    metrics.secureConnectionStart = at(connect);
                    if (appConnect > 0) {
                        metrics.secureConnectionEnd = at(appConnect);
                        metrics.connectEnd = at(appConnect);
                    }
                }
            }
        }
        // The upload end measured by progressCallback comes first. Without it, a request with no
        // or an empty body ends as sending starts, and an unfinished upload has no end.
        if (preTransfer > 0) {
            metrics.requestStart = at(preTransfer);
            if (transfer.requestEnd)
                metrics.requestEnd = transfer.requestEnd;
            else if (transfer.bodyLength <= 0)
                metrics.requestEnd = at(preTransfer);
        }
        // The instant of the first status line is preferred over libcurl's start-transfer time.
        if (transfer.responseStart)
            metrics.responseStart = transfer.responseStart;
        else if (startTransfer > 0)
            metrics.responseStart = at(startTransfer);
        // Only a hop that succeeded and saw a status gets an end.
        if (result == CURLE_OK && transfer.statusCode > 0)
            metrics.responseEnd = at(total);
        keepTimelineInOrder(metrics);

        // The protocol is asked of libcurl only once a status line arrived.
        if (transfer.statusCode > 0) {
            long version = 0;
            curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &version);
            switch (version) {
            case CURL_HTTP_VERSION_1_0:
                metrics.networkProtocolName = "http/1.0";
                break;
            case CURL_HTTP_VERSION_1_1:
                metrics.networkProtocolName = "http/1.1";
                break;
            case CURL_HTTP_VERSION_2_0:
                metrics.networkProtocolName = "h2";
                break;
            case CURL_HTTP_VERSION_3:
                metrics.networkProtocolName = "h3";
                break;
            default:
                break;
            }
        }

        curl_off_t uploaded = 0, downloaded = 0;
        long headerBytes = 0, requestBytes = 0;
        curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &uploaded);
        curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &downloaded);
        curl_easy_getinfo(easy, CURLINFO_HEADER_SIZE, &headerBytes);
        curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &requestBytes);
        metrics.requestBodyBytesSent = uploaded;
        metrics.responseBodyBytesReceived = downloaded;
        metrics.responseHeaderBytesReceived = headerBytes;
        metrics.requestHeaderBytesSent = requestBytes;

        // Addresses are read only when a connection was made or reused.
        if (connect > 0 || metrics.reusedConnection) {
            char* address = nullptr;
            long port = 0;
            if (curl_easy_getinfo(easy, CURLINFO_PRIMARY_IP, &address) == CURLE_OK && address && *address)
                metrics.remoteAddress = address;
            if (curl_easy_getinfo(easy, CURLINFO_PRIMARY_PORT, &port) == CURLE_OK && port > 0)
                metrics.remotePort = static_cast<std::uint16_t>(port);
            if (curl_easy_getinfo(easy, CURLINFO_LOCAL_IP, &address) == CURLE_OK && address && *address)
                metrics.localAddress = address;
            if (curl_easy_getinfo(easy, CURLINFO_LOCAL_PORT, &port) == CURLE_OK && port > 0)
                metrics.localPort = static_cast<std::uint16_t>(port);
        }
        return metrics;
    }

    // Built at each report: task duration up to now and the redirect count, on top of the
    // collected transactions.
    HttpTaskMetrics finalMetrics(Transfer& transfer) {
        HttpTaskMetrics metrics = transfer.metrics;
        metrics.taskDuration = clocks().continuousNow() - metrics.taskStart;
        metrics.redirectCount = transfer.redirects;
        return metrics;
    }

    void redirect(Transfer& transfer) {
        // No proposed request means the held response cannot be followed, so it becomes the final
        // one.
        auto proposed = makeRedirectedRequest(transfer.current, transfer.heldResponse);
        if (!proposed) {
            deliverHeldRedirect(transfer);
            return;
        }
        // The count is raised first, so the first redirect beyond kMaximumHttpRedirects fails the
        // task.
        if (++transfer.redirects > kMaximumHttpRedirects) {
            complete(transfer, HttpError::urlLoading(HttpErrorCode::httpTooManyRedirects, "too many redirections"));
            return;
        }
        // The task delegate's handler takes precedence over the session's.
        HttpRedirectHandler handler = transfer.channel->delegate().willPerformRedirection;
        if (!handler)
            handler = configuration_.redirectHandler;
        // The core follows on its own unless the policy is ask and some handler exists.
        if (transfer.current.redirectPolicy != HttpRedirectPolicy::ask || !handler) {
            transfer.current = std::move(*proposed);
            startHop(transfer);
            return;
        }
        transfer.awaitingDecision = true;
        // The question carries the original and current requests, the held redirect response and
        // the proposed request, and runs on the consumer's executor.
        HttpRedirect question{transfer.original, transfer.current, transfer.heldResponse, std::move(*proposed)};
        transfer.channel->postToConsumer(
            [handler = std::move(handler), question = std::move(question),
             decide = makeDecision(transfer.identifier)]() mutable { handler(question, std::move(decide)); });
    }

    // The answer travels back to the network thread; an answer never given counts as a refusal.
    HttpRedirectDecision makeDecision(std::uint64_t identifier) {
        // Makes sure a decision goes back once. If every copy of the decision is dropped
        // unanswered, the destructor sends a refusal.
        class Once {
        public:
            Once(std::weak_ptr<SessionCore> core, CurlNetworkThread& thread, std::uint64_t identifier)
                : core_(std::move(core)), thread_(thread), identifier_(identifier) {}
            Once(const Once&) = delete;
            Once& operator=(const Once&) = delete;
            ~Once() { answer(std::nullopt); }

            void answer(std::optional<HttpRequest> decision) {
                if (answered_)
                    return;
                answered_ = true;
                // A weak reference, so an answer reaching a core that is gone is dropped.
                thread_.post([core = core_, identifier = identifier_, decision = std::move(decision)]() mutable {
                    if (auto alive = core.lock())
                        alive->applyRedirectDecision(identifier, std::move(decision));
                });
            }

        private:
            std::weak_ptr<SessionCore> core_;
            CurlNetworkThread& thread_;
            std::uint64_t identifier_;
            bool answered_ = false;
        };
        auto once = std::make_shared<Once>(weak_from_this(), thread_, identifier);
        // Every copy of the returned function shares the one Once, so the refusal comes only when
        // the last copy is destroyed.
        return [once](std::optional<HttpRequest> decision) mutable { once->answer(std::move(decision)); };
    }

    // The redirect's head and at most 64 KiB of its body become the task's final response.
    void deliverHeldRedirect(Transfer& transfer) {
        transfer.channel->publishResponse(transfer.heldResponse);
        transfer.channel->offerBody(transfer.heldBody);
        transfer.headPublished = true;
        complete(transfer, std::nullopt);
    }

    void complete(Transfer& transfer, std::optional<HttpError> failure) {
        // Metrics go out before the end, so the consumer has them together with the outcome.
        transfer.channel->reportMetrics(finalMetrics(transfer));
        if (failure)
            transfer.channel->fail(std::move(*failure));
        else
            transfer.channel->finish();
        forget(transfer);
    }

    void forget(Transfer& transfer) {
        // Erasing may destroy the Transfer unless the caller holds its own shared_ptr, so nothing
        // may read it after this call.
        transfers_.erase(transfer.identifier);
        closeIfIdle();
    }

    void closeIfIdle() {
        // The multi is released only when the core is invalidated and has no transfers left.
        // Dropping keepAlive_ may then destroy the core.
        if (!invalidated_ || !transfers_.empty() || multi_ == nullptr)
            return;
        thread_.detach(multi_);
        multi_ = nullptr;
        keepAlive_.reset();
    }

    // libcurl callbacks: they run on the network thread inside libcurl and must not throw.
    static std::size_t headerCallback(char* data, std::size_t size, std::size_t count, void* userp) {
        auto& transfer = *static_cast<Transfer*>(userp);
        std::size_t length = size * count;
        // Returning a count other than length makes libcurl abort the transfer; abortReason then
        // stands for the task's failure.
        try {
            transfer.core->onHeaderLine(transfer, std::string_view(data, length));
        } catch (...) {
            transfer.abortReason = HttpError::urlLoading(HttpErrorCode::unknown, "failed to read the response head");
            return 0;
        }
        return length;
    }

    void onHeaderLine(Transfer& transfer, std::string_view line) {
        // Each status line starts a new block and drops the fields of any earlier one. "HTTP/1.1
        // 100 Continue" followed by "HTTP/1.1 200 OK" ends with only the 200 block's fields.
        if (line.starts_with("HTTP/")) {
            if (!transfer.responseStart)
                transfer.responseStart = clocks().continuousNow();
            auto space = line.find(' ');
            transfer.statusVersion = std::string(line.substr(0, space));
            // Reads the three characters after the first space: "HTTP/2 204" gives 204. No space,
            // or non-digits, give 0.
            transfer.statusCode =
                space == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(space + 1, 3)).c_str());
            transfer.headers = HttpHeaders();
            transfer.headerBlockOpen = true;
            return;
        }
        if (!transfer.headerBlockOpen)
            return;
        std::string text = trimmed(line);
        if (text.empty()) {
            transfer.headerBlockOpen = false;
            if (transfer.statusCode >= 100 && transfer.statusCode < 200)
                return; // an interim response; the real one follows
            headComplete(transfer);
            return;
        }
        // The fields are copied, the last value is extended and the headers are rebuilt: "X-A:
        // one" followed by " two" becomes "X-A: one two".
        if ((line.front() == ' ' || line.front() == '\t') && !transfer.headers.empty()) {
            // An obsolete folded continuation of the previous field.
            auto fields = transfer.headers.fields();
            fields.back().second += " " + text;
            HttpHeaders rebuilt;
            for (auto& [name, value] : fields)
                rebuilt.add(std::move(name), std::move(value));
            transfer.headers = std::move(rebuilt);
            return;
        }
        auto colon = text.find(':');
        // A line with no colon is ignored.
        if (colon == std::string::npos)
            return;
        transfer.headers.add(trimmed(std::string_view(text).substr(0, colon)),
                             trimmed(std::string_view(text).substr(colon + 1)));
    }

    void headComplete(Transfer& transfer) {
        HttpResponse response;
        response.statusCode = transfer.statusCode;
        response.url = transfer.current.url;
        response.headers = transfer.headers;
        response.httpVersion = httpVersionName(transfer.statusVersion);
        // Held rather than published when the policy is not refuse and the response leads to a
        // next request. The consumer then sees only the final hop's head.
        if (transfer.current.redirectPolicy != HttpRedirectPolicy::refuse &&
            makeRedirectedRequest(transfer.current, response)) {
            transfer.holdForRedirect = true;
            transfer.heldResponse = std::move(response);
            return;
        }
        transfer.headPublished = true;
        transfer.channel->publishResponse(std::move(response));
    }

    static std::size_t writeCallback(char* data, std::size_t size, std::size_t count, void* userp) {
        auto& transfer = *static_cast<Transfer*>(userp);
        std::size_t length = size * count;
        if (transfer.holdForRedirect) {
            // The held body keeps at most 64 KiB; the rest is accepted and discarded so libcurl
            // keeps reading. With 60 KiB held, a 10 KiB chunk adds 4 KiB.
            auto room = kHeldRedirectBodyLimit - std::min(kHeldRedirectBodyLimit, transfer.heldBody.size());
            transfer.heldBody.append(data, std::min(room, length));
            return length;
        }
        if (!transfer.headPublished)
            return length; // body of an interim or unexpected block
        // When the channel takes no more, the transfer pauses. libcurl keeps the refused chunk and
        // delivers it again after resumeReading.
        if (!transfer.channel->offerBody(std::string_view(data, length))) {
            transfer.paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        return length;
    }

    static std::size_t readCallback(char* buffer, std::size_t size, std::size_t count, void* userp) {
        auto& transfer = *static_cast<Transfer*>(userp);
        std::size_t room = size * count;
        // No bytes left ends the body for libcurl.
        std::int64_t left = transfer.bodyLength - transfer.bodyOffset;
        if (left <= 0)
            return 0;
        // For example, a 100-byte body at offset 60 with a 64-byte buffer sends 40 bytes.
        std::size_t wanted = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(room)));
        std::size_t produced = 0;
        if (const auto* bytes = std::get_if<std::string>(&transfer.current.body)) {
            std::copy_n(bytes->data() + transfer.bodyOffset, wanted, buffer);
            produced = wanted;
        } else if (transfer.file != nullptr) {
            // A short read is passed on as it is; only a read of 0 before the announced length
            // aborts.
            produced = std::fread(buffer, 1, wanted, transfer.file);
            if (produced == 0) {
                // The file shrank or became unreadable while it was being sent.
                transfer.abortReason = HttpError::urlLoading(HttpErrorCode::requestBodyStreamExhausted,
                                                             "the upload file ended before its announced length");
                return CURL_READFUNC_ABORT;
            }
        }
        transfer.bodyOffset += static_cast<std::int64_t>(produced);
        return produced;
    }

    static int seekCallback(void* userp, curl_off_t offset, int origin) {
        auto& transfer = *static_cast<Transfer*>(userp);
        // Only absolute positions inside the body are accepted; CANTSEEK lets libcurl try another
        // way of rewinding.
        if (origin != SEEK_SET || offset < 0 || offset > transfer.bodyLength)
            return CURL_SEEKFUNC_CANTSEEK;
        if (transfer.file != nullptr && ::fseeko(transfer.file, offset, SEEK_SET) != 0)
            return CURL_SEEKFUNC_FAIL;
        transfer.bodyOffset = offset;
        return CURL_SEEKFUNC_OK;
    }

    // Only the uploaded count is used. A repeated count is skipped, and returning 0 lets the
    // transfer go on.
    static int progressCallback(void* userp, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
        auto& transfer = *static_cast<Transfer*>(userp);
        if (transfer.bodyLength < 0 || uploaded == transfer.uploadReported)
            return 0;
        transfer.uploadReported = uploaded;
        if (uploaded >= transfer.bodyLength && !transfer.requestEnd)
            transfer.requestEnd = transfer.core->clocks().continuousNow();
        transfer.channel->reportUploadProgress(uploaded, transfer.bodyLength);
        return 0;
    }

    CurlNetworkThread& thread_;
    const HttpSessionConfiguration configuration_;
    const std::string noProxy_;
    // Shared with every session of the factory; this session recalls only the failures remembered since it was made.
    const std::shared_ptr<HostLookupFailures> lookupFailures_;
    const HostLookupFailures::Generation madeAt_;
    CURLM* multi_ = nullptr;
    // The core's own flag, read on the network thread; the session keeps an atomic of its own for
    // callers.
    bool invalidated_ = false;
    std::unordered_map<std::uint64_t, std::shared_ptr<Transfer>> transfers_;
    // While its multi handle is attached the core keeps itself alive: the network thread refers to it.
    std::shared_ptr<SessionCore> keepAlive_;
};

// The owner's handle to a task. Responses and reads go through the channel, and stopping a
// transfer posts a cancel to the network thread.
class CurlHttpTask final : public HttpTask {
public:
    CurlHttpTask(std::uint64_t identifier, HttpRequest request, std::shared_ptr<HttpTaskChannel> channel,
                 std::shared_ptr<CurlNetworkThread> thread, std::shared_ptr<SessionCore> core)
        : identifier_(identifier), request_(std::move(request)), channel_(std::move(channel)),
          thread_(std::move(thread)), core_(std::move(core)) {}
    // The owner let go of the task: the transfer stops, and nothing it still produces reaches the owner's executor,
    // which may go right after.
    ~CurlHttpTask() override {
        // The transfer is stopped only when abandon returns true.
        if (channel_->abandon())
            stopTransfer();
    }

    std::uint64_t identifier() const override { return identifier_; }
    const HttpRequest& originalRequest() const override { return request_; }

    void cancel() override {
        if (!channel_->hasEnded())
            stopTransfer();
    }

    void receiveResponse(HttpResponseHandler handler) override { channel_->receiveResponse(std::move(handler)); }
    void read(HttpReadHandler handler) override { channel_->read(std::move(handler)); }

private:
    void stopTransfer() {
        // The exchange lets cancel and the destructor post at most one cancel between them.
        if (cancelRequested_.exchange(true))
            return;
        // The core is captured by shared_ptr, so it lives until the cancel has run.
        thread_->post([core = core_, identifier = identifier_] { core->cancelTransfer(identifier); });
    }

    const std::uint64_t identifier_;
    const HttpRequest request_;
    std::shared_ptr<HttpTaskChannel> channel_;
    std::shared_ptr<CurlNetworkThread> thread_;
    std::shared_ptr<SessionCore> core_;
    std::atomic<bool> cancelRequested_{false};
};

class CurlHttpSession final : public HttpSession {
public:
    CurlHttpSession(std::shared_ptr<CurlNetworkThread> thread,
                    std::shared_ptr<std::atomic<std::uint64_t>> nextIdentifier, HttpSessionConfiguration configuration,
                    std::shared_ptr<HostLookupFailures> lookupFailures)
        : thread_(std::move(thread)), nextIdentifier_(std::move(nextIdentifier)),
          core_(std::make_shared<SessionCore>(*thread_, std::move(configuration), std::move(lookupFailures))) {
        // open is queued before any transfer this session posts.
        thread_->post([core = core_] { core->open(); });
    }
    // Destroying the session lets running tasks finish; the core lives on through its
    // self-reference and the tasks' references.
    ~CurlHttpSession() override { finishTasksAndInvalidate(); }

    const HttpSessionConfiguration& configuration() const override { return core_->configuration(); }

    std::shared_ptr<HttpTask> startTask(HttpRequest request, concurrency::Executor& executor,
                                        HttpTaskDelegate delegate) override {
        // The counter is shared by every session of the factory and starts at 0, so identifiers
        // start at 1.
        auto identifier = nextIdentifier_->fetch_add(1) + 1;
        // Made before the checks, so a refused request still returns a task whose failure arrives
        // through the channel.
        auto channel = std::make_shared<HttpTaskChannel>(executor, std::move(delegate));
        auto task = std::make_shared<CurlHttpTask>(identifier, request, channel, thread_, core_);
        if (auto refused = validateHttpRequest(request)) {
            channel->fail(std::move(*refused));
            return task;
        }
        // Checked on the caller's thread; addTransfer checks again for an invalidation posted in
        // between.
        if (invalidated_.load()) {
            channel->fail(HttpError::refused(HttpRequestErrorCode::sessionInvalidated, "the session was invalidated"));
            return task;
        }
        auto transfer = std::make_shared<Transfer>();
        transfer->identifier = identifier;
        transfer->metrics.taskStart = thread_->clocks().continuousNow();
        transfer->deadline = transfer->metrics.taskStart + effectiveTimeout(request, core_->configuration());
        transfer->original = request;
        transfer->current = std::move(request);
        transfer->channel = channel;
        auto weakCore = std::weak_ptr<SessionCore>(core_);
        CurlNetworkThread* thread = thread_.get();
        // When the consumer drains the channel, a resume is posted to the network thread. The weak
        // reference keeps a released core from being held alive by it.
        channel->setDrainedCallback([thread, weakCore, identifier] {
            thread->post([weakCore, identifier] {
                if (auto core = weakCore.lock())
                    core->resumeReading(identifier);
            });
        });
        thread_->post(
            [core = core_, transfer = std::move(transfer)]() mutable { core->addTransfer(std::move(transfer)); });
        return task;
    }

    void finishTasksAndInvalidate() override {
        // Repeat calls do nothing, while invalidateAndCancel always posts, so it can still cancel
        // after an earlier finishTasksAndInvalidate.
        if (invalidated_.exchange(true))
            return;
        thread_->post([core = core_] { core->invalidate(/*cancelRunning=*/false); });
    }

    void invalidateAndCancel() override {
        invalidated_.store(true);
        thread_->post([core = core_] { core->invalidate(/*cancelRunning=*/true); });
    }

    bool isInvalidated() const override { return invalidated_.load(); }

private:
    std::shared_ptr<CurlNetworkThread> thread_;
    std::shared_ptr<std::atomic<std::uint64_t>> nextIdentifier_;
    std::shared_ptr<SessionCore> core_;
    std::atomic<bool> invalidated_{false};
};

} // namespace

// By default, failed lookups are kept as long as libcurl keeps resolved names.
CurlHttpSessionFactory::CurlHttpSessionFactory(concurrency::Clocks& clocks)
    : CurlHttpSessionFactory(clocks, std::make_shared<HostLookupFailures>(kKeptLookup)) {}

// Each factory has its own network thread, shared by all its sessions along with the identifier
// counter and the lookup failures.
CurlHttpSessionFactory::CurlHttpSessionFactory(concurrency::Clocks& clocks,
                                               std::shared_ptr<HostLookupFailures> lookupFailures)
    : thread_(std::make_shared<CurlNetworkThread>(clocks)),
      nextTaskIdentifier_(std::make_shared<std::atomic<std::uint64_t>>(0)), lookupFailures_(std::move(lookupFailures)) {
}

CurlHttpSessionFactory::~CurlHttpSessionFactory() = default;

std::shared_ptr<HttpSession> CurlHttpSessionFactory::makeSession(HttpSessionConfiguration configuration) {
    return std::make_shared<CurlHttpSession>(thread_, nextTaskIdentifier_, std::move(configuration), lookupFailures_);
}

} // namespace orvane::platform::linux_host
