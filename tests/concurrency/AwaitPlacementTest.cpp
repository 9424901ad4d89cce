// Where a co_await may stand. GCC 12 gets these placements right with our Task: a condition of `if`/`while` (with or
// without a declaration, negated, inside `&&`/`||`), the operand of `co_return`, an argument of a call. It gets a
// conditional operator wrong when that expression also makes a temporary of class type (`c ? co_await a() : co_await
// b()`, `c ? co_await a() : T{}`, `co_await f(c ? T{} : T{})`): it destroys the temporary twice or reads it after its
// end. That form is refused by scripts/check-source; the cases below include the safe form it asks for instead.
// Each case runs with children that finish at once and with children that suspend on the clock, over a value that
// owns heap memory and notices a second destruction, so the sanitizers see any slip.

#include "concurrency/Continuation.h"
#include "concurrency/Sleep.h"
#include "concurrency/Spawn.h"
#include "concurrency/VirtualTime.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace orvane::concurrency;
using namespace std::chrono_literals;

namespace {

// Counts the live instances and records a destruction of an instance already destroyed.
struct AwaitPlacementOwned {
    static inline int live = 0;
    static inline int doubleDestructions = 0;
    static constexpr unsigned kAlive = 0xA11CE;

    explicit AwaitPlacementOwned(std::string text) : text_(std::make_unique<std::string>(std::move(text))) { ++live; }
    AwaitPlacementOwned(AwaitPlacementOwned&& other) noexcept : text_(std::move(other.text_)) { ++live; }
    AwaitPlacementOwned(const AwaitPlacementOwned&) = delete;
    AwaitPlacementOwned& operator=(AwaitPlacementOwned&&) = delete;
    ~AwaitPlacementOwned() {
        if (magic_ != kAlive)
            ++doubleDestructions;
        magic_ = 0;
        --live;
    }
    std::string text() const { return text_ ? *text_ : "<moved>"; }

private:
    unsigned magic_ = kAlive;
    std::unique_ptr<std::string> text_;
};

enum class AwaitPlacementPace { immediate, suspending };

Task<void> awaitPlacementPause(AwaitPlacementPace pace) {
    if (pace == AwaitPlacementPace::suspending)
        co_await sleepFor(1ms);
}

Task<bool> awaitPlacementIsActive(AwaitPlacementPace pace, const AwaitPlacementOwned& who) {
    co_await awaitPlacementPause(pace);
    co_return who.text() == "active";
}

Task<AwaitPlacementOwned> awaitPlacementEcho(AwaitPlacementPace pace, AwaitPlacementOwned value) {
    co_await awaitPlacementPause(pace);
    co_return AwaitPlacementOwned(value.text() + "+");
}

Task<std::optional<AwaitPlacementOwned>> awaitPlacementNext(AwaitPlacementPace pace, int& left) {
    co_await awaitPlacementPause(pace);
    if (left == 0)
        co_return std::nullopt;
    co_return AwaitPlacementOwned("piece" + std::to_string(left--));
}

// A slot handed over through a continuation, as stores hand out their single reader.
Task<bool> awaitPlacementAcquire(AwaitPlacementPace pace, bool granted) {
    co_await awaitPlacementPause(pace);
    auto wait = [granted](Continuation<bool> waiter) { waiter.resume(granted); };
    co_return co_await withContinuation<bool>(wait);
}

Task<std::string> awaitPlacementConditions(AwaitPlacementPace pace) {
    std::string out;
    if (!co_await awaitPlacementIsActive(pace, AwaitPlacementOwned("idle")))
        out += "idle ";
    if (co_await awaitPlacementAcquire(pace, true) &&
        co_await awaitPlacementIsActive(pace, AwaitPlacementOwned("active")))
        out += "active ";
    if (auto echoed = co_await awaitPlacementEcho(pace, AwaitPlacementOwned("seed")); echoed.text() == "seed+")
        out += echoed.text();
    co_return out;
}

Task<std::string> awaitPlacementLoops(AwaitPlacementPace pace) {
    std::string out;
    int left = 3;
    while (auto piece = co_await awaitPlacementNext(pace, left))
        out += piece->text() + " ";
    int more = 2;
    int counted = 0;
    while (co_await awaitPlacementNext(pace, more))
        ++counted;
    co_return out + std::to_string(counted);
}

Task<AwaitPlacementOwned> awaitPlacementReturnsAwaited(AwaitPlacementPace pace) {
    co_return co_await awaitPlacementEcho(pace, AwaitPlacementOwned("returned"));
}

Task<std::string> awaitPlacementReturns(AwaitPlacementPace pace) {
    auto direct = co_await awaitPlacementReturnsAwaited(pace);
    auto joined = [](const AwaitPlacementOwned& a, const AwaitPlacementOwned& b) { return a.text() + "|" + b.text(); };
    co_return joined(direct, co_await awaitPlacementEcho(pace, AwaitPlacementOwned("argument")));
}

// The safe form of `pick ? co_await left() : co_await right()`: await into a named local, then choose.
Task<std::string> awaitPlacementChoice(AwaitPlacementPace pace, bool pick) {
    std::optional<AwaitPlacementOwned> chosen;
    if (pick) {
        auto left = co_await awaitPlacementEcho(pace, AwaitPlacementOwned("left"));
        chosen.emplace(std::move(left));
    } else {
        auto right = co_await awaitPlacementEcho(pace, AwaitPlacementOwned("right"));
        chosen.emplace(std::move(right));
    }
    const bool active = co_await awaitPlacementIsActive(pace, AwaitPlacementOwned("active"));
    co_return chosen->text() + (active ? " active" : " idle");
}

struct AwaitPlacementCase {
    const char* name;
    std::function<Task<std::string>(AwaitPlacementPace)> run;
    std::string expected;
};

} // namespace

TEST(AwaitPlacement, AwaitsInConditionsReturnsAndChosenLocalsKeepEveryTemporaryWhole) {
    const std::vector<AwaitPlacementCase> cases = {
        {"if conditions", awaitPlacementConditions, "idle active seed+"},
        {"while conditions", awaitPlacementLoops, "piece3 piece2 piece1 2"},
        {"co_return operands", awaitPlacementReturns, "returned+|argument+"},
        {"choice, left", [](AwaitPlacementPace pace) { return awaitPlacementChoice(pace, true); }, "left+ active"},
        {"choice, right", [](AwaitPlacementPace pace) { return awaitPlacementChoice(pace, false); }, "right+ active"},
    };
    for (const auto pace : {AwaitPlacementPace::immediate, AwaitPlacementPace::suspending}) {
        for (const auto& testCase : cases) {
            SCOPED_TRACE(std::string(testCase.name) +
                         (pace == AwaitPlacementPace::immediate ? ", immediate" : ", suspending"));
            VirtualTime time;
            auto handle = spawn(time.main(), testCase.run(pace));
            time.advance(1s);
            ASSERT_TRUE(handle.isDone());
            EXPECT_EQ(handle.get(), testCase.expected);
            EXPECT_EQ(AwaitPlacementOwned::live, 0);
            EXPECT_EQ(AwaitPlacementOwned::doubleDestructions, 0);
        }
    }
}
