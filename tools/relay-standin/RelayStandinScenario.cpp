#include "tools/relay-standin/RelayStandinScenario.h"

#include "orvane/foundation/OutsideJson.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace orvane::relaystandin {

namespace {
constexpr std::int64_t kLongestProcessingMs = 60'000;
}

Scenario Scenario::parse(std::string_view text) {
    auto document = parseOutsideJson(text);
    if (!document) {
        throw ScenarioError("not JSON: " + document.error().message());
    }
    if (!document->is_object()) {
        throw ScenarioError("not a JSON object");
    }
    Scenario scenario;
    const auto transcripts = document->find("transcripts");
    if (transcripts == document->end() || !transcripts->is_array() || transcripts->empty()) {
        throw ScenarioError("\"transcripts\" must be a non-empty array of texts");
    }
    for (const auto& item : *transcripts) {
        if (!item.is_string()) {
            throw ScenarioError("\"transcripts\" holds a value that is not a text");
        }
        scenario.transcripts_.push_back(item.get<std::string>());
    }
    if (const auto processing = document->find("processing_ms"); processing != document->end()) {
        if (!processing->is_number_integer() || processing->get<std::int64_t>() < 0 ||
            processing->get<std::int64_t>() > kLongestProcessingMs) {
            throw ScenarioError("\"processing_ms\" must be an integer from 0 to 60000");
        }
        scenario.processingTime_ = std::chrono::milliseconds(processing->get<std::int64_t>());
    }
    return scenario;
}

Scenario Scenario::load(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw ScenarioError("cannot read " + path);
    }
    std::ostringstream text;
    text << file.rdbuf();
    return parse(text.str());
}

} // namespace orvane::relaystandin
