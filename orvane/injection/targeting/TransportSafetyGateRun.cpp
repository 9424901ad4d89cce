/*
 * Runs the gate once per delivery when a flag switches it on: it collects evidence, evaluates it
 * and keeps the mode, verdict and evidence figures together. `verdictForCapability` later passes
 * that verdict on only if the enforce flag is on when it is asked. In shadow mode the verdict is
 * therefore computed and logged but never reaches the transport decision.
 */
#include "orvane/injection/targeting/TransportSafetyGateRun.h"

#include "orvane/injection/targeting/TransportSafetyEvidenceCollector.h"

namespace orvane {

std::optional<TransportSafetyGateRun> TransportSafetyGateRun::start(const AXReadContext& context,
                                                                    const ChannelDefaults& defaults,
                                                                    const platform::Logger& logger,
                                                                    const FocusedElementCapture& target) {
    // With both flags off no evidence is collected at all, so no accessibility reads happen.
    if (!TransportSafetyGate::isShadowOrEnforceEnabled(defaults)) {
        return std::nullopt;
    }
    const auto collection = TransportSafetyEvidenceCollector::collect(context, target);
    TransportSafetyGateRun run{std::string(TransportSafetyGate::modeLabel(defaults)),
                               TransportSafetyGate::evaluate(collection.evidence),
                               collection.evidence.focusedIsTextShaped, collection.hops, collection.elapsedMs};
    // Not-applicable, a non-Chromium host, is left out of the log to keep it to verdicts about
    // browsers.
    if (run.verdict.kind() != TransportSafetyGate::Verdict::Kind::notApplicable) {
        logger.info("transport_safety_gate", {{"bundle", target.bundleIdentifier},
                                              {"verdict", run.verdict.label()},
                                              {"mode", run.mode},
                                              {"text_shaped", run.focusedIsTextShaped},
                                              {"hops", run.hops},
                                              {"elapsed_ms", run.elapsedMs},
                                              {"role", target.role}});
    }
    return run;
}

std::optional<TransportSafetyGate::Verdict>
TransportSafetyGateRun::verdictForCapability(const std::optional<TransportSafetyGateRun>& run,
                                             const ChannelDefaults& defaults) {
    // A run started in shadow mode yields no verdict here unless the enforce flag has been
    // switched on since.
    if (!run || !TransportSafetyGate::isEnforced(defaults)) {
        return std::nullopt;
    }
    return run->verdict;
}

} // namespace orvane
