// relay-standin: the backend relay's cloud dictation API on loopback HTTPS, for the desktop simulator. Every dictation
// is answered with the next transcript of a scenario file, fitted to the client's field (a space before or after it)
// when the client understands insertion formatting. The stand-in makes a certificate authority of its own and writes
// its certificate, with the addresses to use, next to itself (or into --out), then serves until SIGINT/SIGTERM.
//
//     relay-standin --scenario FILE [--out DIRECTORY] [--check]
//
// Files written: relay-standin-ca.pem (trust it in the client's session) and relay-standin.url (the primary endpoint
// on the first line, the relay route on the second). --check delivers one dictation to the stand-in through the
// application's own delivery code over TLS, prints its transcript and exits: 0 when it is the scenario's first one.

#include "orvane/transcription/CloudDictationDelivery.h"
#include "orvane/transcription/MultipartBody.h"
#include "orvane/transcription/OpenAITranscriptionPayload.h"
#include "platform/linux/LinuxCrypto.h"
#include "platform/linux/LinuxProcess.h"
#include "platform/linux/network/CurlHttpSession.h"
#include "tests/platform/network/NetworkTestHelpers.h"
#include "tests/support/FakeRelay.h"
#include "tools/relay-standin/RelayStandinScenario.h"
#include "tools/relay-standin/StandinInsertionFormatting.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>

namespace {

using namespace orvane;
using namespace std::chrono_literals;

struct Options {
    std::string scenario;
    std::optional<std::filesystem::path> out;
    bool check = false;
};

std::optional<Options> parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--scenario" && i + 1 < argc) {
            options.scenario = argv[++i];
        } else if (argument == "--out" && i + 1 < argc) {
            options.out = argv[++i];
        } else if (argument == "--check") {
            options.check = true;
        } else {
            return std::nullopt;
        }
    }
    if (options.scenario.empty()) {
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

int runCheck(const testsupport::TestCertificateAuthority& authority, testsupport::FakeRelay& relay,
             const relaystandin::Scenario& scenario) {
    concurrency::RealTimeRuntime runtime;
    platform::linux_host::LinuxCrypto crypto;
    platform::linux_host::CurlHttpSessionFactory factory{runtime.clocks()};
    platform::HttpSessionConfiguration configuration;
    configuration.trustedCertificatesPem = authority.certificatePem();
    auto session = factory.makeSession(configuration);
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
    inputs.baseRequest.headers.set("Authorization", "Bearer relay-standin-check");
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

int serve(const Options& options) {
    const auto scenario = relaystandin::Scenario::load(options.scenario);
    testsupport::TestCertificateAuthority authority("Orvane Relay Stand-in CA");
    testsupport::FakeRelay relay(authority);
    relay.setProcessingTime(scenario.processingTime());
    auto served = std::make_shared<std::atomic<std::size_t>>(0);
    relay.setResultSource([scenario, served](const testsupport::FakeRelayOperation& operation) {
        const std::string& transcript = scenario.transcriptFor(served->fetch_add(1));
        testsupport::FakeRelayResult result;
        if (!operation.offersInsertionFormatting) {
            result.body = nlohmann::json{{"text", transcript}}.dump();
            return result;
        }
        // A client that understands insertion formatting gets the transcript fitted to its field, and must.
        const auto fitted = relaystandin::StandinInsertionFormatting::fit(transcript, operation.insertionSnapshot);
        const nlohmann::ordered_json formatting = {{"protocol_version", 1},
                                                   {"policy_version", 1},
                                                   {"request_id", operation.requestID.upperString()},
                                                   {"body", fitted.body},
                                                   {"leading_separator", fitted.leadingSeparator},
                                                   {"trailing_separator", fitted.trailingSeparator}};
        result.body = nlohmann::ordered_json{{"text", fitted.text()}, {"insertion_formatting", formatting}}.dump();
        return result;
    });

    const auto out = options.out.value_or(std::filesystem::canonical("/proc/self/exe").parent_path());
    std::filesystem::create_directories(out);
    writeFile(out / "relay-standin-ca.pem", authority.certificatePem());
    writeFile(out / "relay-standin.url", relay.baseURL() + "\n" + relay.relayRouteBaseURL() + "\n");
    std::printf("relay-standin: serving %s (relay route %s), authority in %s\n", relay.baseURL().c_str(),
                relay.relayRouteBaseURL().c_str(), (out / "relay-standin-ca.pem").c_str());
    std::fflush(stdout);

    if (options.check) {
        return runCheck(authority, relay, scenario);
    }
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    int received = 0;
    sigwait(&stopSignals, &received);
    std::printf("relay-standin: stopped after %zu dictations\n", served->load());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Blocked before any thread starts, so that every thread leaves the stop signals to sigwait.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    const auto options = parseOptions(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: relay-standin --scenario FILE [--out DIRECTORY] [--check]\n");
        return 2;
    }
    try {
        return serve(*options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "relay-standin: %s\n", error.what());
        return 1;
    }
}
