#pragma once

#include "platform/ipc/CodeIdentity.h"
#include "platform/linux/ScopedDescriptor.h"

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <sys/stat.h>

namespace orvane::platform::linux_host {

// An executable held open by descriptor, with what was read from exactly that file.
class LinuxStaticCode final : public StaticCode {
public:
    LinuxStaticCode(ScopedDescriptor file, struct stat status, SigningInfo info)
        : file_(std::move(file)), status_(status), info_(std::move(info)) {}

    const SigningInfo& signingInfo() const override { return info_; }
    int descriptor() const { return file_.get(); }
    // The file's status when its content was hashed.
    const struct stat& status() const { return status_; }

private:
    ScopedDescriptor file_;
    struct stat status_;
    SigningInfo info_;
};

// There is no code signature on Linux, and none is invented. What a piece of code is comes from the build: the
// identifier, the team ("OrvaneTeamIdentifier") and the build identifier are the Info values baked beside the
// executable ("<executable>.info.json"), and the SHA-256 of the executable's content stands for the code hash. A
// running process is read through /proc/<pid>/exe: the file it runs, refused once the name no longer leads to it
// (" (deleted)"), hashed through that link, and hashed again only when the file's status has changed since.
// A launch starts the checked descriptor itself, so the image checked is the image run.
class LinuxCodeIdentity final : public CodeIdentity {
public:
    struct Options {
        // Where an executable's Info values are (tests point elsewhere).
        std::function<std::filesystem::path(const std::filesystem::path& executable)> infoFileOf = {};
    };

    LinuxCodeIdentity() : LinuxCodeIdentity(Options{}) {}
    explicit LinuxCodeIdentity(Options options);

    [[nodiscard]] std::expected<std::unique_ptr<StaticCode>, CodeIdentityError>
    openStaticCode(const std::filesystem::path& executable) override;
    [[nodiscard]] std::expected<SigningInfo, CodeIdentityError> runningCode(std::int32_t pid) override;
    [[nodiscard]] std::expected<CodeRequirement, CodeIdentityError>
    makeRequirement(std::string_view teamIdentifier, std::string_view identifier) override;
    [[nodiscard]] std::expected<void, CodeIdentityError> checkRunningCode(std::int32_t pid,
                                                                          const CodeRequirement& requirement) override;
    void launch(const StaticCode& code, LaunchCompletion completion) override;

    // How many times an executable's content was hashed (the re-hash on a change only is observable this way).
    std::size_t hashCount() const;

private:
    struct CachedDigest {
        struct stat status;
        std::vector<std::uint8_t> digest;
    };

    [[nodiscard]] std::expected<SigningInfo, CodeIdentityError> readSigningInfo(const std::filesystem::path& executable,
                                                                                std::vector<std::uint8_t> digest) const;
    [[nodiscard]] std::expected<std::vector<std::uint8_t>, CodeIdentityError> hashFile(int fd);

    Options options_;
    mutable std::mutex mutex_;
    std::map<std::int32_t, CachedDigest> runningDigests_;
    std::size_t hashCount_ = 0;
};

} // namespace orvane::platform::linux_host
