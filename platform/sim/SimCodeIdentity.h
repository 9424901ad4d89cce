#pragma once

#include "platform/ipc/CodeIdentity.h"

namespace orvane::platform::sim {

class SimSupervisionWorld;

// Code checked from the world's disk: its signing information as it was when it was opened.
class SimStaticCode final : public StaticCode {
public:
    explicit SimStaticCode(SigningInfo info) : info_(std::move(info)) {}
    const SigningInfo& signingInfo() const override { return info_; }

private:
    SigningInfo info_;
};

// Code identity on the world's code and processes. Launches follow the world's launch scripts (a started process by
// default, with the next free pid) and complete on the world's delivery context.
class SimCodeIdentity final : public CodeIdentity {
public:
    explicit SimCodeIdentity(SimSupervisionWorld& world) : world_(world) {}

    [[nodiscard]] std::expected<std::unique_ptr<StaticCode>, CodeIdentityError>
    openStaticCode(const std::filesystem::path& executable) override;
    [[nodiscard]] std::expected<SigningInfo, CodeIdentityError> runningCode(std::int32_t pid) override;
    [[nodiscard]] std::expected<CodeRequirement, CodeIdentityError>
    makeRequirement(std::string_view teamIdentifier, std::string_view identifier) override;
    [[nodiscard]] std::expected<void, CodeIdentityError> checkRunningCode(std::int32_t pid,
                                                                          const CodeRequirement& requirement) override;
    void launch(const StaticCode& code, LaunchCompletion completion) override;

private:
    SimSupervisionWorld& world_;
};

} // namespace orvane::platform::sim
