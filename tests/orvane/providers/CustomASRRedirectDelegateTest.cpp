/*
 * Checks which redirects CustomASRRedirectDelegate, built from an endpoint URL, lets a request
 * follow: only https, to the same host compared without regard to case, on the same port, where
 * 443 and no port mean the same thing.
 */
#include "orvane/providers/CustomASRRedirectDelegate.h"

#include <gtest/gtest.h>

using namespace orvane;

TEST(CustomASRRedirectDelegate, FollowsOnlyHttpsToTheSameHostAndPort) {
    struct Case {
        const char* endpoint;
        const char* target;
        bool followed;
    };
    // Path and query may change freely; http, another host, or a port that differs in either
    // direction is refused.
    const Case cases[] = {
        {"https://asr.example.com/v1", "https://asr.example.com/v2?x=1", true},
        {"https://asr.example.com/v1", "https://ASR.example.com:443/v2", true},
        {"HTTPS://asr.example.com:443/v1", "https://asr.example.com/v2", true},
        {"https://asr.example.com:8443/v1", "https://asr.example.com:8443/v2", true},
        {"https://asr.example.com/v1", "http://asr.example.com/v2", false},
        {"https://asr.example.com/v1", "https://other.example.com/v2", false},
        {"https://asr.example.com/v1", "https://asr.example.com:8443/v2", false},
        {"https://asr.example.com:8443/v1", "https://asr.example.com/v2", false},
    };
    for (const auto& c : cases) {
        // Only the URL of the proposed request is set; the verdict depends on nothing else.
        platform::HttpRequest proposed;
        proposed.url = c.target;
        EXPECT_EQ(CustomASRRedirectDelegate(c.endpoint).allows(proposed), c.followed)
            << c.endpoint << " -> " << c.target;
    }
}
