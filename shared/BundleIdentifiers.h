#pragma once

#include <string_view>

namespace orvane {

// The bundle identifiers of the application's builds, written once: the channel table (AppChannelNamespace) lists
// them per channel, and code that must single out one build names it from here. cmake/BundleInfo.cmake reads
// kDevBundleIdentifier from this file as the identifier builds bake by default.

// The released application; it also names the log subsystem of a bundle without an identifier.
inline constexpr std::string_view kProductBundleIdentifier = "com.varnel.dictation";
inline constexpr std::string_view kProdBundleIdentifier = "com.varnel.dictation.prod";
// Local builds are dev builds unless the build is told otherwise.
inline constexpr std::string_view kDevBundleIdentifier = "com.varnel.dictation.dev";
inline constexpr std::string_view kBtBundleIdentifier = "com.varnel.dictation.bt";
inline constexpr std::string_view kUiBundleIdentifier = "com.varnel.dictation.ui";
inline constexpr std::string_view kPreviewBundleIdentifier = "com.varnel.dictation.preview";
inline constexpr std::string_view kOrdinaryTestBundleIdentifier = "com.varnel.dictation.ordinary-test";
inline constexpr std::string_view kAcceptanceBundleIdentifier = "com.varnel.dictation.acceptance";
// The account sign-in test build: channel ordinaryTest, with a namespace of its own.
inline constexpr std::string_view kAccountFlowTestBundleIdentifier = "com.varnel.dictation.account-flow-test";
// A bt build for one joint account. It belongs to no channel, so it cannot open settings; the baked configuration
// still knows it (no backend list of its own, never a static key).
inline constexpr std::string_view kJointAccountBundleIdentifier = "com.varnel.dictation.bt.joint-account-20261104";

} // namespace orvane
