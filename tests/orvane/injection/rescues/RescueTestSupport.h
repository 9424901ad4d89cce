/*
 * Supplies the fixtures for the rescue tests. One part is an accessibility wrapper that forwards
 * every call to the simulated one, records messaging timeouts, and lets a test hook attribute
 * reads. The other is a test base that builds a simulated desktop, a preference suite and the
 * production rescue services reading through that wrapper. Members are declared in dependency
 * order, so the wrapper exists before the rescue services take it. A test calls clear between
 * phases to start the ledger afresh.
 */
#pragma once

#include "concurrency/VirtualTime.h"
#include "orvane/injection/rescues/InjectionRescueServices.h"
#include "orvane/injection/targeting/FocusCaptureContext.h"
#include "platform/sim/SimAXFixtures.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimPreferences.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <vector>

namespace orvane::testsupport {

// The simulated accessibility with a ledger of messaging timeouts: the last value set on each element (by any handle
// to it). A rescue that lowers a timeout must set 1.0 s again on every exit; `unrestored` lists where it did not.
class TimeoutLedgerAccessibility final : public platform::Accessibility {
public:
    // Holds a reference, so the wrapped accessibility must outlive this wrapper; in the fixtures
    // both belong to the same test object.
    explicit TimeoutLedgerAccessibility(platform::Accessibility& inner) : inner_(inner) {}

    // Keyed by the element's node, so every handle to the same node shares one entry; only a
    // successful set is recorded.
    std::map<std::uint64_t, float> lastTimeout;
    // Counts every set attempt, refused ones included, which lets a test check that no timeout was
    // even tried.
    int timeoutCalls = 0;
    // Called before every attribute read (a test's way of changing the world in the middle of a rescue).
    std::function<void(std::string_view attribute)> beforeRead;

    // Elements whose last timeout is not the usual 1.0 s.
    std::vector<std::uint64_t> unrestored() const {
        std::vector<std::uint64_t> nodes;
        for (const auto& [node, seconds] : lastTimeout) {
            // An element never given a timeout is absent from the map and so is never reported.
            if (seconds != 1.0f) {
                nodes.push_back(node);
            }
        }
        return nodes;
    }
    bool lowered(const platform::AXElement& element, float seconds) const {
        // True if that exact value was ever set successfully on the node, even if it was later
        // restored; the float must match exactly.
        return lowerings_.count({element.node(), seconds}) > 0;
    }
    // Resets the recorded timeouts, the lowerings and the call count; beforeRead stays installed.
    void clear() {
        lastTimeout.clear();
        lowerings_.clear();
        timeoutCalls = 0;
    }

    platform::AXElement systemWideElement() override { return inner_.systemWideElement(); }
    platform::AXElement applicationElement(std::int32_t pid) override { return inner_.applicationElement(pid); }
    [[nodiscard]] platform::AXResult<platform::AXValue> copyAttributeValue(const platform::AXElement& element,
                                                                           std::string_view attribute) override {
        if (beforeRead) {
            // The hook runs before the read is forwarded, so any change it makes to the simulated
            // world is already visible to that same read.
            beforeRead(attribute);
        }
        return inner_.copyAttributeValue(element, attribute);
    }
    [[nodiscard]] platform::AXResult<platform::AXValue>
    copyParameterizedAttributeValue(const platform::AXElement& element, std::string_view attribute,
                                    const platform::AXValue& parameter) override {
        return inner_.copyParameterizedAttributeValue(element, attribute, parameter);
    }
    [[nodiscard]] platform::AXResult<std::vector<std::string>>
    copyAttributeNames(const platform::AXElement& element) override {
        return inner_.copyAttributeNames(element);
    }
    platform::AXError setAttributeValue(const platform::AXElement& element, std::string_view attribute,
                                        const platform::AXValue& value) override {
        return inner_.setAttributeValue(element, attribute, value);
    }
    [[nodiscard]] platform::AXResult<bool> isAttributeSettable(const platform::AXElement& element,
                                                               std::string_view attribute) override {
        return inner_.isAttributeSettable(element, attribute);
    }
    platform::AXError setMessagingTimeout(const platform::AXElement& element, float seconds) override {
        ++timeoutCalls;
        const auto error = inner_.setMessagingTimeout(element, seconds);
        // A refused set is counted but leaves both records unchanged, so lastTimeout keeps the
        // last successful value.
        if (error == platform::AXError::success) {
            lastTimeout[element.node()] = seconds;
            lowerings_.insert({element.node(), seconds});
        }
        return error;
    }
    [[nodiscard]] platform::AXResult<std::int32_t> pid(const platform::AXElement& element) override {
        return inner_.pid(element);
    }
    platform::AXError performAction(const platform::AXElement& element, std::string_view action) override {
        return inner_.performAction(element, action);
    }
    [[nodiscard]] platform::AXResult<std::unique_ptr<platform::AXObserver>>
    createObserver(std::int32_t pid, ObserverCallback callback) override {
        return inner_.createObserver(pid, std::move(callback));
    }
    bool isProcessTrusted(bool prompt = false) override { return inner_.isProcessTrusted(prompt); }

private:
    platform::Accessibility& inner_;
    // Every (node, seconds) pair ever set successfully, kept apart from lastTimeout, which holds
    // only the latest value.
    std::set<std::pair<std::uint64_t, float>> lowerings_;
};

// A simulated desktop with the production rescues on it, reading through the timeout ledger.
class RescueTestBase : public ::testing::Test {
protected:
    concurrency::VirtualTime time;
    platform::sim::SimDesktop desktop{time};
    platform::sim::SimPreferencesSuite defaults{"channel"};
    // Declared after desktop and before services, so it is constructed in time to be passed to the
    // rescues, which then read through the ledger.
    TimeoutLedgerAccessibility ax{desktop.accessibility()};
    // logger() runs during member initialisation; it needs only desktop, which is already
    // constructed by then.
    InjectionRescueServices services{
        {time, ax, desktop.workspace(), desktop.screens(), desktop.crypto(), desktop.process(), defaults, logger()}};

    platform::Logger logger() { return platform::Logger(desktop.log(), "com.varnel.dictation", "injection"); }
    // Reads through the ledger, so timeouts set by code given this context are recorded.
    AXReadContext read() { return {ax, time}; }
    FocusCaptureContext context() { return {ax, desktop.workspace(), time, defaults, services, logger()}; }
    // Goes straight to the simulated accessibility, so neither the ledger nor the read hook is
    // involved.
    platform::AXElement elementOf(const platform::sim::SimAXNode& node) {
        return desktop.accessibility().element(node);
    }
    // ASSERT in a void helper returns only from this helper, not from the calling test.
    void setFlag(std::string_view key, bool on) { ASSERT_TRUE(defaults.set(key, platform::PropertyValue(on))); }
};

} // namespace orvane::testsupport
