#pragma once

#include "concurrency/Error.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::platform {

enum class CodeIdentityErrorCode {
    notFound,           // no such executable, or no such running process
    unreadable,         // the code or its Info values could not be read
    invalid,            // the code's signing information is incomplete or malformed (see SigningInfo)
    deleted,            // the running process's executable is no longer on disk under its name
    requirementRefused, // the requirement could not be made (the platform refused its text)
    requirementNotMet,  // the running code does not meet the requirement
    launchFailed,       // the checked code could not be started
};

class CodeIdentityError : public CodedError<CodeIdentityErrorCode> {
public:
    using CodedError::CodedError;
};

// Who a piece of code says it is. Read from one executable with its Info values, or from a running process.
//   identifier       the code's identifier (its bundle identifier)
//   teamIdentifier   the maker's team
//   executable       absolute path of the main executable, symbolic links resolved
//   codeHash         digest of the executable's content (at least 20 bytes)
//   buildIdentifier  Info "TavrinSourceGitSHA" when it is text, else "CFBundleVersion" when it is text; 1 to 128
//                    characters (a read that finds neither, or a longer one, fails with `invalid`)
struct SigningInfo {
    std::string identifier;
    std::string teamIdentifier;
    std::filesystem::path executable;
    std::vector<std::uint8_t> codeHash;
    std::string buildIdentifier;

    bool operator==(const SigningInfo&) const = default;
};

inline constexpr std::size_t kMinimumCodeHashBytes = 20;
inline constexpr std::size_t kMaximumBuildIdentifierLength = 128;

// What a peer's running code must be: made by `teamIdentifier`, under `identifier`. Made by CodeIdentity::
// makeRequirement, which may refuse it.
struct CodeRequirement {
    std::string teamIdentifier;
    std::string identifier;

    bool operator==(const CodeRequirement&) const = default;
};

// One executable opened for checking. Its signing information was read from exactly the file this object holds, and
// a launch of it starts that same file, even when the path has since been given to another file.
class StaticCode {
public:
    virtual ~StaticCode() = default;
    virtual const SigningInfo& signingInfo() const = 0;
};

// Code identity: what a file on disk or a running process is, checks of running code against a requirement, and
// the launch of checked code. Safe to call from any thread.
class CodeIdentity {
public:
    // The new process's pid, or why it could not be started.
    using LaunchCompletion = std::function<void(std::expected<std::int32_t, CodeIdentityError>)>;

    virtual ~CodeIdentity() = default;

    // Opens the executable at `executable` and reads its signing information (its Info values and the digest of its
    // content). Fails when the file is missing or not a regular file, or its information is incomplete.
    [[nodiscard]] virtual std::expected<std::unique_ptr<StaticCode>, CodeIdentityError>
    openStaticCode(const std::filesystem::path& executable) = 0;

    // The signing information of the code the process `pid` runs now. Fails with `notFound` when there is no such
    // process and `deleted` when its executable no longer exists under its name.
    [[nodiscard]] virtual std::expected<SigningInfo, CodeIdentityError> runningCode(std::int32_t pid) = 0;

    // Makes the requirement "made by `teamIdentifier` under `identifier`"; fails with `requirementRefused`.
    [[nodiscard]] virtual std::expected<CodeRequirement, CodeIdentityError>
    makeRequirement(std::string_view teamIdentifier, std::string_view identifier) = 0;

    // Succeeds when the code that `pid` runs now meets `requirement`; `requirementNotMet` when it does not, or the
    // errors of runningCode.
    [[nodiscard]] virtual std::expected<void, CodeIdentityError>
    checkRunningCode(std::int32_t pid, const CodeRequirement& requirement) = 0;

    // Starts `code` as a new application process, in a session of its own so that it outlives this process. The
    // completion runs once, on a thread of the port's own, never inside this call; it may never run when the
    // platform does not finish the launch (callers bound the wait).
    virtual void launch(const StaticCode& code, LaunchCompletion completion) = 0;
};

} // namespace orvane::platform
