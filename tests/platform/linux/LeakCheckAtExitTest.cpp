// The sanitized build's leak check at a process's exit while threads still hold blocks of a loaded module's
// thread-local variables, as the threads of a process that loaded Qt do: it completes, reaches what the blocks point
// to, and still reports what nothing reaches.
#include "tests/support/BuildLocations.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::testsupport {
namespace {

TEST(LeakCheckAtExit, ThreadsHoldingALoadedModulesThreadLocalsNeitherBreakTheCheckNorHideALeak) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "only the sanitized build checks for leaks at exit";
#else
    // With the runtime's own reading of such blocks, the check died ("Tracer caught signal 11") on every run of the
    // first case.
    struct Case {
        std::vector<std::string> arguments;
        bool leaks;
    };
    const Case cases[] = {
        {{kThreadLocalModule, "64"}, false},
        {{kThreadLocalModule, "64", "leak"}, true},
    };
    for (const auto& [arguments, leaks] : cases) {
        TemporaryDirectory scratch;
        const auto ended =
            runProgram(kThreadLocalsAtExitExecutable, arguments, {"ASAN_OPTIONS=detect_leaks=1"}, scratch.path());
        if (!leaks) {
            EXPECT_TRUE(ended.has_value()) << ended.error();
            continue;
        }
        ASSERT_FALSE(ended.has_value());
        EXPECT_NE(ended.error().find("LeakSanitizer: detected memory leaks"), std::string::npos) << ended.error();
        EXPECT_EQ(ended.error().find("Tracer caught"), std::string::npos) << ended.error();
    }
#endif
}

} // namespace
} // namespace orvane::testsupport
