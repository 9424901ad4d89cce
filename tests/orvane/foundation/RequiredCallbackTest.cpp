#include "orvane/foundation/RequiredCallback.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace orvane {
namespace {

// A structure of dependencies as the composition root fills one.
struct RequiredCallbackDependencies {
    RequiredCallback<int(int)> doubled;
    RequiredCallback<std::string()> name;
};

// A graph that leaves a required callback out does not build: neither the structure nor the callback has a default,
// and the structure cannot be made from its first member alone.
static_assert(!std::is_default_constructible_v<RequiredCallback<int(int)>>);
static_assert(!std::is_default_constructible_v<RequiredCallbackDependencies>);
static_assert(!std::is_constructible_v<RequiredCallbackDependencies, RequiredCallback<int(int)>>);
static_assert(
    std::is_constructible_v<RequiredCallbackDependencies, RequiredCallback<int(int)>, RequiredCallback<std::string()>>);

TEST(RequiredCallback, CallsWhatItWasGivenAndRefusesAnEmptyFunction) {
    const RequiredCallbackDependencies dependencies{
        .doubled = [](int value) { return value * 2; },
        .name = [] { return std::string("orvane"); },
    };
    EXPECT_EQ(dependencies.doubled(21), 42);
    EXPECT_EQ(dependencies.name(), "orvane");
    EXPECT_EQ(dependencies.doubled.function()(4), 8);

    const std::function<int(int)> empty;
    EXPECT_THROW(RequiredCallback<int(int)>{empty}, std::invalid_argument);
}

} // namespace
} // namespace orvane
