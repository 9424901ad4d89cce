#pragma once

#include "tools/scenario-json/ScenarioJsonReader.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::relaystandin {

// What one request gets instead of the relay's own answer, or before it.
struct Fault {
    enum class Kind {
        delay,  // the request takes effect at once; its answer waits `delay`
        status, // answered `status` after `delay`, without taking effect
        reset,  // the connection drops after `delay`, without an answer or any effect
        stall,  // the connection stays open and nothing is ever answered
    };

    // The API path ("/v1/dictation/submit").
    std::string route;
    // The relay's address it applies to ("primary" or "relay"); none: either.
    std::optional<std::string> via;
    // Which request to that path (through that address) it hits: 1 for the first.
    std::size_t attempt = 1;
    // Instead of `attempt`: the dictation it hits, as the n-th distinct request identifier ("X-Request-ID") the path
    // sees, counted from 1; it hits that dictation's first request, or with `everyAttempt` each one (a request sent
    // again, or beside it through the other address, carries the same identifier).
    std::optional<std::size_t> upload;
    bool everyAttempt = false;
    Kind kind = Kind::delay;
    std::chrono::milliseconds delay{0};
    int status = 0;
};

std::string_view faultKindName(Fault::Kind kind);

// What the stand-in answers:
//
//     {"transcripts": [text, ...], "processing_ms": N, "deadline_ms": N,
//      "faults": [{"route": "/v1/dictation/submit", "attempt": 1, "via": "primary",
//                  "delay_ms": N, "status": 503 | "reset": true | "stall": true}, ...]}
//
// A fault may name its dictation instead of its request: "upload": N (the N-th distinct request identifier of the
// route) with "every_attempt": true when it hits every request of that dictation, not only its first; such a fault
// has no "attempt" or "via". A long run scripts faults this way: counting requests, it would have to foresee every
// one the client sends again.
//
// Dictations get the transcripts in order; once they are used up, the last one repeats. "processing_ms" (default 0)
// is how long each dictation processes. "deadline_ms" (5,000 to 120,000; absent: none announced) is the whole budget of
// a dictation the relay announces in its health answer, which the application then holds each dictation to. Each fault
// hits one request of a route, counted from 1 ("attempt", default 1), optionally only through one of the relay's two
// addresses ("via"); "delay_ms" alone holds the answer, with one of "status", "reset" or "stall" the request has no
// effect.
class Scenario {
public:
    // Throws tools::ScenarioError naming the JSON path of what is wrong.
    static Scenario parse(std::string_view text);
    static Scenario load(const std::string& path);
    // The scenario as the member at `path` of a larger document.
    static Scenario read(const nlohmann::json& value, const std::string& path);

    std::chrono::milliseconds processingTime() const { return processingTime_; }
    const std::vector<std::string>& transcripts() const { return transcripts_; }
    const std::vector<Fault>& faults() const { return faults_; }
    std::optional<std::chrono::milliseconds> dictationDeadline() const { return dictationDeadline_; }
    // The transcript of the dictation with this number (0 for the first).
    const std::string& transcriptFor(std::size_t dictation) const {
        return transcripts_[std::min(dictation, transcripts_.size() - 1)];
    }
    // The scenario as the stand-in reads it.
    nlohmann::json toJson() const;

private:
    Scenario() = default;

    std::vector<std::string> transcripts_;
    std::chrono::milliseconds processingTime_{0};
    std::optional<std::chrono::milliseconds> dictationDeadline_;
    std::vector<Fault> faults_;
};

} // namespace orvane::relaystandin
