/*
 * Checks how a capture recovery identity maps to and from its spool file name and its header
 * check. A name is "capture-v2-", a 64-character lower-case hexadecimal namespace, a dash, a
 * lower-case request UUID and ".pcm32". fromFileName accepts the UUID in upper case but rejects
 * every other shape tried here. The header check comes from the SHA-256 digest of that name, and
 * equality also compares the optional recovery context.
 */
#include "orvane/capture/AudioCaptureRecoveryIdentity.h"

#include "platform/linux/LinuxCrypto.h"
#include "tests/orvane/capture/CaptureSpoolTestWorld.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using testsupport::kSpoolNamespace;
using testsupport::kSpoolRequest;

TEST(AudioCaptureRecoveryIdentity, FileNameSpellsNamespaceAndLowerCaseRequest) {
    const AudioCaptureRecoveryIdentity identity{
        kSpoolNamespace, *platform::Uuid::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF"), std::nullopt};
    EXPECT_EQ(identity.fileName(), std::string("capture-v2-") + kSpoolNamespace + "-" + kSpoolRequest + ".pcm32");
    EXPECT_EQ(AudioCaptureRecoveryIdentity::fromFileName(identity.fileName()), identity);
}

TEST(AudioCaptureRecoveryIdentity, ARequestInUpperCaseStillParses) {
    const auto parsed = AudioCaptureRecoveryIdentity::fromFileName(std::string("capture-v2-") + kSpoolNamespace +
                                                                   "-6F9619FF-8B86-D011-B42D-00C04FC964FF.pcm32");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->requestID, testsupport::spoolRequest());
    EXPECT_EQ(parsed->context, std::nullopt);
}

TEST(AudioCaptureRecoveryIdentity, NamesOfAnyOtherShapeGiveNoIdentity) {
    const std::string ns = kSpoolNamespace;
    const std::string request = kSpoolRequest;
    // Putting 'A' first leaves a valid length but adds an upper-case hexadecimal digit, which the
    // parser must refuse.
    std::string upperNamespace = ns;
    upperNamespace[0] = 'A';
    const std::string names[] = {
        "capture-" + request + ".pcm32",                           // the older form has no namespace
        "capture-v2-" + upperNamespace + "-" + request + ".pcm32", // upper-case hexadecimal digit
        "capture-v2-" + ns.substr(1) + "-" + request + ".pcm32",   // 63 characters
        "capture-v2-" + ns + "0-" + request + ".pcm32",            // 65 characters
        "capture-v2-" + ns + "_" + request + ".pcm32",             // no dash between
        "capture-v2-" + ns + "-" + request.substr(1) + "x.pcm32",  // not a UUID
        "capture-v2-" + ns + "-" + request + ".pcm",               // wrong suffix
        "Capture-v2-" + ns + "-" + request + ".pcm32",             // wrong prefix
        "capture-v2-.pcm32",
        "",
    };
    // Every name must give nullopt; the name is streamed into the failure message so a failing
    // case can be told apart.
    for (const auto& name : names)
        EXPECT_EQ(AudioCaptureRecoveryIdentity::fromFileName(name), std::nullopt) << name;
}

TEST(AudioCaptureRecoveryIdentity, HeaderCheckIsTheFirstFourDigestBytesOfTheFileName) {
    platform::linux_host::LinuxCrypto crypto;
    const auto identity = testsupport::spoolIdentity();
    const auto digest = crypto.sha256(identity.fileName());
    // The first four digest bytes are read little-endian. The fourth byte is cast first because it
    // would otherwise be promoted to int, and shifting a value above 127 left by 24 would reach
    // the sign bit.
    const std::uint32_t expected =
        digest[0] | digest[1] << 8 | digest[2] << 16 | static_cast<std::uint32_t>(digest[3]) << 24;
    EXPECT_EQ(identity.headerCheck(crypto), expected);
    // An identity with another namespace has another file name, so its check should differ.
    EXPECT_NE(testsupport::spoolIdentity(std::nullopt, testsupport::kOtherSpoolNamespace).headerCheck(crypto),
              expected);
}

TEST(AudioCaptureRecoveryIdentity, EqualityComparesContextsToo) {
    CaptureRecoveryContext context;
    EXPECT_EQ(testsupport::spoolIdentity(), testsupport::spoolIdentity());
    // The namespace and request are the same, but one identity carries a default context and the
    // other none, so the two are unequal.
    EXPECT_NE(testsupport::spoolIdentity(context), testsupport::spoolIdentity());
    EXPECT_EQ(testsupport::spoolIdentity(context), testsupport::spoolIdentity(context));
}

} // namespace
} // namespace orvane
