/*
 * Connects lambdas that append to a shared log, emits, and compares the log with the expected call
 * order. The tests pin down connection order, disconnecting by reset or destruction at any point
 * of an emission (even from inside a callback, or after the signal itself is destroyed), and that
 * a slot connected during an emission waits for the next emit. A final test uses threads to check
 * that a reset is honoured by later emissions while other connections come and go.
 */
#include "concurrency/Signal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace orvane::concurrency;

TEST(Signal, CallsCallbacksInConnectionOrderWithTheEmittedArguments) {
    Signal<int, const std::string&> signal;
    std::vector<std::string> log;
    // Both subscriptions are held in named variables, so both slots stay connected through the
    // emit below.
    auto first = signal.connect([&](int n, const std::string& s) { log.push_back("first " + s + std::to_string(n)); });
    auto second =
        signal.connect([&](int n, const std::string& s) { log.push_back("second " + s + std::to_string(n)); });
    signal.emit(1, "x");
    EXPECT_EQ(log, (std::vector<std::string>{"first x1", "second x1"}));
}

TEST(Signal, SubscriptionsDisconnectWhenDestroyedEvenDuringEmission) {
    Signal<int> signal;
    std::vector<std::string> log;
    // Declared before the first connect so the first callback can capture it by reference; it
    // holds the second connection only once the assignment below has run.
    Subscription second;
    auto first = signal.connect([&](int v) {
        log.push_back("first " + std::to_string(v));
        second.reset(); // disconnects a later slot in the middle of this emission
    });
    second = signal.connect([&](int v) { log.push_back("second " + std::to_string(v)); });
    signal.emit(1);
    EXPECT_EQ(log, std::vector<std::string>{"first 1"});
    {
        // This connection ends with the block, so the third emission reaches only the first slot,
        // as the second was already reset during emission 1.
        auto temporary = signal.connect([&](int v) { log.push_back("temporary " + std::to_string(v)); });
        signal.emit(2);
    }
    signal.emit(3);
    EXPECT_EQ(log, (std::vector<std::string>{"first 1", "first 2", "temporary 2", "first 3"}));
    // The one connection left is the first callback's.
    EXPECT_EQ(signal.connectionCount(), 1u);
}

TEST(Signal, ACallbackMayDisconnectItselfAndTheOthersStillRun) {
    Signal<> signal;
    std::vector<std::string> log;
    Subscription once;
    // The connection is assigned to `once` before any emit, so the callback's reference sees the
    // connection it has to drop.
    once = signal.connect([&] {
        log.push_back("once");
        once.reset(); // destroys the running callback's own connection
    });
    auto always = signal.connect([&] { log.push_back("always"); });
    signal.emit();
    signal.emit();
    EXPECT_EQ(log, (std::vector<std::string>{"once", "always", "always"}));
    EXPECT_FALSE(once.isConnected());
    EXPECT_EQ(signal.connectionCount(), 1u);
}

TEST(Signal, ACallbackConnectedDuringAnEmissionIsCalledFromTheNextOneOn) {
    Signal<int> signal;
    std::vector<std::string> log;
    std::vector<Subscription> late;
    auto first = signal.connect([&](int v) {
        log.push_back("first " + std::to_string(v));
        // The guard connects only during the first emission; without it every emission would add
        // another slot.
        if (late.empty())
            late.push_back(signal.connect([&](int w) { log.push_back("late " + std::to_string(w)); }));
    });
    signal.emit(1);
    signal.emit(2);
    // "late 1" is absent, so emission 1 did not call the slot added while it ran; emission 2 did.
    EXPECT_EQ(log, (std::vector<std::string>{"first 1", "first 2", "late 2"}));
}

TEST(Signal, ASubscriptionMayOutliveItsSignal) {
    Subscription subscription;
    {
        Signal<> signal;
        // The connection outlives its signal; the reset afterwards must still end in the
        // disconnected state.
        subscription = signal.connect([] {});
    }
    subscription.reset();
    EXPECT_FALSE(subscription.isConnected());
}

TEST(Signal, ACallbackDisconnectedAfterItsSignalIsDestroyedMidEmissionIsNotCalled) {
    auto signal = std::make_unique<Signal<>>();
    std::vector<std::string> log;
    Subscription second;
    auto first = signal->connect([&] {
        log.push_back("first");
        // Destroys the signal while the outer emit call is still running on it; the second
        // callback is then reset and must not be called.
        signal.reset(); // the owner goes away while its own emission runs
        second.reset();
    });
    second = signal->connect([&] { log.push_back("second"); });
    signal->emit();
    EXPECT_EQ(log, std::vector<std::string>{"first"});
}

TEST(Signal, NoCallAfterResetOnceTheEmittingThreadHasMovedOn) {
    Signal<> signal;
    std::atomic<int> calls{0};
    std::atomic<int> emissions{0};
    std::atomic<bool> stop{false};
    // The subscription is held by the test thread while the emitter thread calls its callback.
    auto subscription = signal.connect([&] { calls.fetch_add(1); });

    std::thread emitter([&] {
        while (!stop.load()) {
            signal.emit();
            emissions.fetch_add(1);
        }
    });
    // Others connecting and disconnecting at the same time must not disturb either side.
    std::thread churn([&] {
        // `passing` is destroyed at the end of each iteration, so every pass connects and then at
        // once disconnects.
        while (!stop.load())
            auto passing = signal.connect([] {});
    });

    // Waiting for 100 calls makes sure the emitter is well under way before the reset.
    while (calls.load() < 100)
        std::this_thread::yield();
    subscription.reset();
    const int callsAtReset = calls.load();
    // Two emissions that began after the reset returned: neither may call the disconnected callback.
    const int emissionsAtReset = emissions.load();
    // The counter rises only after an emit returns: the first rise may come from an emission in
    // flight at the reset, and the second must come from one that began after it.
    while (emissions.load() < emissionsAtReset + 2)
        std::this_thread::yield();
    const int callsAfter = calls.load();
    // Set before the joins so both loops see it and exit.
    stop = true;
    emitter.join();
    churn.join();

    // At most the one emission that was already past its check when reset() ran may still call it.
    EXPECT_LE(callsAfter, callsAtReset + 1);
    // Zero shows that the reset and all the churn thread's short-lived connections were removed.
    EXPECT_EQ(signal.connectionCount(), 0u);
}
