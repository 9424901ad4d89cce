// relay-standin: the backend relay's cloud dictation API on loopback HTTPS, for the desktop simulator, with the hosted
// backend's account API (anonymous sign-in and refresh) beside it. Every dictation is answered with the next
// transcript of a scenario file, after the scenario's delays and faults, formatted for the text field its upload
// described (separators and the first letter's case) when the client takes insertion formatting. The stand-in makes a
// certificate authority of its own and writes its certificate, with the addresses to use, next to itself (or into
// --out), then serves until SIGINT/SIGTERM.
//
//     relay-standin --scenario FILE [--out DIRECTORY] [--auth-issuer URL] [--anon-key KEY] [--check]
//                   [--parent-pipe [--remove-when-orphaned DIRECTORY]]
//
// Files written: relay-standin-ca.pem (trust it in the client's session); relay-standin.url (the primary endpoint on
// the first line, the relay route on the second, the account API on the third); relay-standin-uploads.jsonl (one line
// per upload as it arrives: route, bytes, MIME type, the duration libav decodes). --auth-issuer is the issuer the
// account API writes into its tokens (the client checks it against the backend address it was built with), --anon-key
// the project key it expects. --check signs in anonymously, delivers one dictation to the stand-in through the
// application's own delivery code over TLS with the session's token, prints its transcript and exits: 0 when it is
// the scenario's first one. --parent-pipe: the standard input is a pipe whose other end the parent holds; when it
// closes without a stop signal first (the parent crashed or was killed), the stand-in stops by itself, and with
// --remove-when-orphaned it then removes that folder (the parent's run folder, which nobody else is left to remove).

#include "orvane/transcription/CloudDictationDelivery.h"
#include "orvane/transcription/MultipartBody.h"
#include "orvane/transcription/OpenAITranscriptionPayload.h"
#include "platform/linux/LinuxCrypto.h"
#include "platform/linux/LinuxProcess.h"
#include "platform/linux/network/BeastHttpSession.h"
#include "tests/platform/network/NetworkTestHelpers.h"
#include "tests/support/FakeAuthBackend.h"
#include "tests/support/FakeRelay.h"
#include "tools/relay-standin/RelayInsertionFormatting.h"
#include "tools/relay-standin/RelayStandinScenario.h"
#include "tools/relay-standin/UploadRecorder.h"

#include <nlohmann/json.hpp>

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace {

// Far more requests than arrive between two looks of the upload recorder, far fewer than a soak sends.
constexpr std::size_t kKeptRequests = 4096;
// Longer than any run's simulated time.
constexpr std::chrono::seconds kAccessTokenLifetime{std::chrono::days(30)};

using namespace orvane;
using namespace std::chrono_literals;

struct Options {
    std::string scenario;
    std::optional<std::filesystem::path> out;
    std::optional<std::string> authIssuer;
    std::optional<std::string> anonKey;
    bool check = false;
    bool parentPipe = false;
    std::optional<std::filesystem::path> removeWhenOrphaned;
};

std::optional<Options> parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--scenario" && i + 1 < argc) {
            options.scenario = argv[++i];
        } else if (argument == "--out" && i + 1 < argc) {
            options.out = argv[++i];
        } else if (argument == "--auth-issuer" && i + 1 < argc) {
            options.authIssuer = argv[++i];
        } else if (argument == "--anon-key" && i + 1 < argc) {
            options.anonKey = argv[++i];
        } else if (argument == "--check") {
            options.check = true;
        } else if (argument == "--parent-pipe") {
            options.parentPipe = true;
        } else if (argument == "--remove-when-orphaned" && i + 1 < argc) {
            options.removeWhenOrphaned = argv[++i];
        } else {
            return std::nullopt;
        }
    }
    if (options.scenario.empty() || (options.removeWhenOrphaned && !options.parentPipe)) {
        return std::nullopt;
    }
    return options;
}

// Written beside and then renamed over, so that a reader never sees half a file.
void writeFile(const std::filesystem::path& path, const std::string& text) {
    const auto partial = path.string() + ".partial";
    {
        std::ofstream file(partial, std::ios::binary | std::ios::trunc);
        file << text;
        if (!file.flush()) {
            throw std::runtime_error("cannot write " + partial);
        }
    }
    std::filesystem::rename(partial, path);
}

// Signs in anonymously as the application does; the session's access token, or none.
std::optional<std::string> signInAnonymously(platform::HttpSession& session, concurrency::Executor& executor,
                                             const testsupport::FakeAuthBackend& backend) {
    platform::HttpRequest request;
    request.method = "POST";
    request.url = backend.baseURL() + "/auth/v1/signup";
    request.headers.set("apikey", backend.anonKey());
    request.headers.set("Content-Type", "application/json");
    request.body = "{}";
    const auto outcome = testsupport::fetchAndWait(session, std::move(request), executor);
    if (!outcome || outcome->response.statusCode != 200) {
        return std::nullopt;
    }
    const auto document = nlohmann::json::parse(outcome->body, nullptr, false);
    if (!document.is_object() || !document.contains("access_token") || !document["access_token"].is_string()) {
        return std::nullopt;
    }
    return document["access_token"].get<std::string>();
}

int runCheck(const testsupport::TestCertificateAuthority& authority, testsupport::FakeRelay& relay,
             const testsupport::FakeAuthBackend& backend, const relaystandin::Scenario& scenario) {
    concurrency::RealTimeRuntime runtime;
    platform::linux_host::LinuxCrypto crypto;
    platform::linux_host::BeastHttpSessionFactory factory{runtime.clocks()};
    platform::HttpSessionConfiguration configuration;
    configuration.trustedCertificatesPem = authority.certificatePem();
    auto session = factory.makeSession(configuration);
    auto signInQueue = runtime.makeSerialQueue("standin-sign-in");
    const auto token = signInAnonymously(*session, *signInQueue, backend);
    if (!token) {
        std::fprintf(stderr, "relay-standin: the anonymous sign-in failed\n");
        return 1;
    }
    platform::linux_host::LinuxProcess process;
    CloudDictationDelivery delivery(runtime.clocks(), crypto, runtime.makeSerialQueue("standin-budget"), {}, nullptr,
                                    AcceptanceRedirectDelegate(process));

    CloudDictationDelivery::Inputs inputs;
    inputs.endpoint = relay.baseURL();
    inputs.relayURL = relay.relayRouteBaseURL();
    inputs.requestID = crypto.randomUuid();
    inputs.urlSession = session;
    inputs.deadline = CloudDictationDeadline::startingAt(runtime.clocks().continuousNow(), {});
    const auto boundary = makeMultipartBoundary(crypto);
    inputs.baseRequest.method = "POST";
    inputs.baseRequest.url = relay.url("/v1/audio/transcriptions");
    inputs.baseRequest.headers.set("Authorization", "Bearer " + *token);
    inputs.baseRequest.headers.set("X-Request-ID", inputs.requestID.upperString());
    inputs.baseRequest.headers.set("Content-Type", multipartContentType(boundary));
    inputs.baseRequest.body = writeMultipartBody(boundary, {{"model", "tavrin"}, {"language", "ru"}}, {}, "file",
                                                 "audio.ogg", "audio/ogg", "OggS");

    auto queue = runtime.makeSerialQueue("standin-check");
    auto spawned = testsupport::spawnObserved(*queue, delivery.submitWithAcceptanceFallback(std::move(inputs)));
    const auto outcome = spawned.waitFor(30s);
    if (!outcome || !*outcome) {
        std::fprintf(stderr, "relay-standin: the check delivery failed\n");
        return 1;
    }
    const auto payload = OpenAITranscriptionPayload::decode((*outcome)->data);
    if (!payload) {
        std::fprintf(stderr, "relay-standin: the answer is not a transcription payload\n");
        return 1;
    }
    std::printf("relay-standin: check transcript: %s\n", payload->text.c_str());
    return payload->text == scenario.transcriptFor(0) ? 0 : 1;
}

// What the relay does to a request a fault hits.
testsupport::FakeRelayScript scriptOf(const relaystandin::Fault& fault) {
    using relaystandin::Fault;
    testsupport::FakeRelayScript script;
    script.delay = fault.delay;
    if (fault.kind != Fault::Kind::delay) {
        testsupport::TestResponse answer;
        answer.headers.emplace_back("Content-Type", "application/json");
        answer.body = R"({"detail":"relay_standin_fault"})";
        if (fault.kind == Fault::Kind::status) {
            answer.status = fault.status;
        } else {
            answer.fault = fault.kind == Fault::Kind::reset ? testsupport::TestResponse::Fault::closeBeforeHead
                                                            : testsupport::TestResponse::Fault::neverAnswer;
        }
        script.replacement = std::move(answer);
    }
    return script;
}

// The faults that name their dictation: each request is matched by its identifier, numbered in the order the route
// first sees them.
class FaultsByUpload {
public:
    explicit FaultsByUpload(const relaystandin::Scenario& scenario) {
        for (const auto& fault : scenario.faults()) {
            if (fault.upload) {
                faults_[{fault.route, *fault.upload}] = fault;
            }
        }
    }
    bool empty() const { return faults_.empty(); }

    std::optional<testsupport::FakeRelayScript> scriptFor(const testsupport::FakeRelayRequest& request) {
        const auto id = request.headers.get("X-Request-ID");
        if (!id) {
            return std::nullopt;
        }
        auto& seen = uploads_[request.path];
        const auto [entry, first] = seen.try_emplace(*id, Upload{seen.size() + 1, 0});
        auto& upload = entry->second;
        ++upload.requests;
        const auto fault = faults_.find({request.path, upload.number});
        if (fault == faults_.end() || (upload.requests > 1 && !fault->second.everyAttempt)) {
            return std::nullopt;
        }
        return scriptOf(fault->second);
    }

private:
    struct Upload {
        std::size_t number;
        std::size_t requests;
    };
    std::map<std::pair<std::string, std::size_t>, relaystandin::Fault> faults_;
    std::map<std::string, std::map<std::string, Upload>> uploads_;
};

// Scripts every fault of the scenario, in the order of the requests it hits; the requests before a fault's attempt
// pass untouched. The faults that name their dictation choose by the request's identifier instead.
void scriptFaults(testsupport::FakeRelay& relay, const relaystandin::Scenario& scenario) {
    using relaystandin::Fault;
    if (auto byUpload = std::make_shared<FaultsByUpload>(scenario); !byUpload->empty()) {
        relay.setScriptSource(
            [byUpload](const testsupport::FakeRelayRequest& request) { return byUpload->scriptFor(request); });
    }
    std::map<std::pair<std::string, std::optional<std::string>>, std::map<std::size_t, const Fault*>> byRoute;
    for (const auto& fault : scenario.faults()) {
        if (!fault.upload) {
            byRoute[{fault.route, fault.via}][fault.attempt] = &fault;
        }
    }
    for (const auto& [key, attempts] : byRoute) {
        const auto& [route, via] = key;
        std::optional<testsupport::FakeRelayRoute> door;
        if (via) {
            door = *via == "primary" ? testsupport::FakeRelayRoute::primary : testsupport::FakeRelayRoute::relay;
        }
        std::size_t next = 1;
        for (const auto& [attempt, fault] : attempts) {
            for (; next < attempt; ++next) {
                testsupport::FakeRelayScript passThrough;
                passThrough.route = door;
                relay.script(route, std::move(passThrough));
            }
            auto script = scriptOf(*fault);
            script.route = door;
            relay.script(route, std::move(script));
            next = attempt + 1;
        }
    }
}

sigset_t stopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

enum class StopReason { signalled, orphaned };

// Waits for a stop signal or, with `watchParent`, for the parent's end of the standard input to close.
StopReason waitForStop(bool watchParent) {
    const sigset_t signals = stopSignals();
    const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);
    if (signalFd < 0) {
        throw std::runtime_error(std::string("cannot watch the stop signals: ") + std::strerror(errno));
    }
    pollfd watched[2] = {{.fd = signalFd, .events = POLLIN, .revents = 0},
                         {.fd = watchParent ? STDIN_FILENO : -1, .events = POLLIN, .revents = 0}};
    StopReason reason = StopReason::signalled;
    for (;;) {
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (watched[0].revents != 0) {
            break;
        }
        if (watched[1].revents != 0) {
            // The parent writes nothing: readable means its end closed (or it broke the rule, which ends us too).
            char byte = 0;
            if (read(STDIN_FILENO, &byte, 1) <= 0) {
                reason = StopReason::orphaned;
                break;
            }
        }
    }
    close(signalFd);
    return reason;
}

struct Served {
    int status = 0;
    StopReason reason = StopReason::signalled;
};

Served serve(const Options& options) {
    const auto scenario = relaystandin::Scenario::load(options.scenario);
    testsupport::TestCertificateAuthority authority("Orvane Relay Stand-in CA");
    // A soak sends thousands of requests: the servers keep only the latest, enough for the upload recorder, which
    // reads the new ones every few milliseconds.
    testsupport::FakeRelay relay(authority, kKeptRequests);
    testsupport::FakeAuthBackend backend(authority, options.anonKey.value_or("relay-standin-anon-key"), kKeptRequests);
    // The simulator's wall clock starts at ours but runs ahead on virtual time: a token that lives an hour here looks
    // expired to it after an hour of simulated dictations, and the application then refreshes it without end.
    backend.setAccessTokenLifetime(kAccessTokenLifetime);
    if (options.authIssuer) {
        backend.setIssuer(*options.authIssuer);
    }
    relay.setProcessingTime(scenario.processingTime());
    if (const auto deadline = scenario.dictationDeadline()) {
        relay.setHealthTimeoutPolicy(
            nlohmann::json{{"schema", 1}, {"revision", 1}, {"total_budget_ms", deadline->count()}}.dump());
    }
    scriptFaults(relay, scenario);
    auto served = std::make_shared<std::atomic<std::size_t>>(0);
    relay.setResultSource([scenario, served](const testsupport::FakeRelayOperation& operation) {
        // Formatted for the field the upload described, as the relay answers a client that takes formatting.
        const auto& transcript = scenario.transcriptFor(served->fetch_add(1));
        const auto formatting = relaystandin::formatForInsertion(transcript, operation.insertionFormattingCapable,
                                                                 operation.insertionSnapshot);
        nlohmann::ordered_json answer{{"text", formatting ? formatting->text() : transcript}};
        if (formatting) {
            answer["insertion_formatting"] = {{"protocol_version", 1},
                                              {"policy_version", 1},
                                              {"request_id", operation.requestID.upperString()},
                                              {"body", formatting->body},
                                              {"leading_separator", formatting->leadingSeparator},
                                              {"trailing_separator", formatting->trailingSeparator}};
        }
        testsupport::FakeRelayResult result;
        result.body = answer.dump();
        return result;
    });

    const auto out = options.out.value_or(std::filesystem::canonical("/proc/self/exe").parent_path());
    std::filesystem::create_directories(out);
    writeFile(out / "relay-standin-ca.pem", authority.certificatePem());
    relaystandin::UploadRecorder uploads(relay, out / relaystandin::UploadRecorder::kFileName);
    // The address file last: whoever waits for it finds everything else in place.
    writeFile(out / "relay-standin.url",
              relay.baseURL() + "\n" + relay.relayRouteBaseURL() + "\n" + backend.baseURL() + "\n");
    std::printf("relay-standin: serving %s (relay route %s, accounts %s), authority in %s\n", relay.baseURL().c_str(),
                relay.relayRouteBaseURL().c_str(), backend.baseURL().c_str(), (out / "relay-standin-ca.pem").c_str());
    std::fflush(stdout);

    if (options.check) {
        return {runCheck(authority, relay, backend, scenario)};
    }
    const auto reason = waitForStop(options.parentPipe);
    std::printf("relay-standin: %s after %zu dictations, %zu uploads\n",
                reason == StopReason::orphaned ? "orphaned (the parent is gone)" : "stopped", served->load(),
                uploads.recorded());
    std::fflush(stdout);
    return {0, reason};
}

} // namespace

int main(int argc, char** argv) {
    // Blocked before any thread starts, so that every thread leaves the stop signals to the signal descriptor.
    const sigset_t signals = stopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    const auto options = parseOptions(argc, argv);
    if (!options) {
        std::fprintf(stderr,
                     "usage: relay-standin --scenario FILE [--out DIRECTORY] [--auth-issuer URL] [--anon-key KEY] "
                     "[--check] [--parent-pipe [--remove-when-orphaned DIRECTORY]]\n");
        return 2;
    }
    try {
        const auto served = serve(*options);
        // Only once every server and the upload recorder are gone: nothing writes into the folder any more.
        if (served.reason == StopReason::orphaned && options->removeWhenOrphaned) {
            std::error_code ignored;
            std::filesystem::remove_all(*options->removeWhenOrphaned, ignored);
        }
        return served.status;
    } catch (const tools::ScenarioError& error) {
        std::fprintf(stderr, "relay-standin: scenario %s\n", error.what());
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "relay-standin: %s\n", error.what());
        return 1;
    }
}
