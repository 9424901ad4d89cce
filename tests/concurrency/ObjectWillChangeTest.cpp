/*
 * Tests onAnyWillChange, which calls one handler before each assignment to any of several
 * Published values, until its Subscription is reset. The first test checks that the handler still
 * sees the old values and that equal assignments also notify. The second checks that a
 * subscription can be reset after the values it watched are destroyed.
 */
#include "concurrency/ObjectWillChange.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using orvane::concurrency::onAnyWillChange;
using orvane::concurrency::Published;

TEST(ObjectWillChange, TellsBeforeAnyOfTheValuesChangesUntilTheSubscriptionEnds) {
    Published<int> count{0};
    Published<std::string> name{"a"};
    std::vector<std::string> seen;
    auto subscription = onAnyWillChange([&] { seen.push_back(std::to_string(count.get()) + name.get()); }, count, name);

    count = 1; // told while the old value is still in place
    name = "b";
    name = "b"; // every assignment counts, also an unchanged value
    EXPECT_EQ(seen, (std::vector<std::string>{"0a", "1a", "1b"}));

    subscription.reset();
    count = 2;
    EXPECT_EQ(seen.size(), 3u);
}

TEST(ObjectWillChange, ASubscriptionMayOutliveTheValues) {
    int told = 0;
    orvane::concurrency::Subscription subscription;
    {
        Published<int> value{0};
        subscription = onAnyWillChange([&] { ++told; }, value);
        value = 1;
    }
    subscription.reset();
    EXPECT_EQ(told, 1);
}

} // namespace
