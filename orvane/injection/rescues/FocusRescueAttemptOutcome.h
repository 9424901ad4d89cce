#pragma once

#include "orvane/injection/rescues/AXGeoProbeSummary.h"
#include "orvane/injection/rescues/ElectronLandingCredibility.h"
#include "platform/Accessibility.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace orvane {

// The records of the Electron composer focus rescue: what it found before a paste, what it did with the focus, and
// how the accessibility tree looked.

// Attributes of the found composer, read just before the focus write.
struct RescueStudyAttributes {
    AXGeoTri enabled = AXGeoTri::n;
    AXGeoTri focusedBefore = AXGeoTri::n;
    AXGeoTri focusedAfter = AXGeoTri::n;
    std::optional<std::string> rawRoleDescription = std::nullopt;
    std::optional<std::string> identifier = std::nullopt;
    std::optional<std::string> subrole = std::nullopt;

    friend bool operator==(const RescueStudyAttributes&, const RescueStudyAttributes&) = default;
};

// The composer the rescue found, and what happened to the focus write.
struct FocusRescueAttempt {
    // The write went out (`success`: it returned no error), was not wanted, or was stopped by a hard veto.
    class WriteDisposition {
    public:
        static WriteDisposition performed(bool success) { return WriteDisposition(Kind::performed, success); }
        static WriteDisposition skippedNoWrite() { return WriteDisposition(Kind::skippedNoWrite, false); }
        static WriteDisposition skippedVeto() { return WriteDisposition(Kind::skippedVeto, false); }

        bool isPerformed() const { return kind_ == Kind::performed; }
        bool succeeded() const { return kind_ == Kind::performed && success_; }
        bool isSkippedNoWrite() const { return kind_ == Kind::skippedNoWrite; }
        bool isSkippedVeto() const { return kind_ == Kind::skippedVeto; }

        friend bool operator==(const WriteDisposition&, const WriteDisposition&) = default;

    private:
        enum class Kind { performed, skippedNoWrite, skippedVeto };
        WriteDisposition(Kind kind, bool success) : kind_(kind), success_(success) {}
        Kind kind_;
        bool success_;
    };

    platform::AXElement candidate;
    // Role of the selected candidate record, else the captured role.
    std::optional<std::string> candidateRole = std::nullopt;
    // "walk_up" or "app_root".
    std::string strategy;
    // The window the walk-up resolved, else the application's focused window.
    std::optional<platform::AXElement> frozenWindow = std::nullopt;
    std::optional<AXGeoCandidate> geo = std::nullopt;
    RescueStudyAttributes study;
    ElectronLandingCredibility::Verdict credibility = ElectronLandingCredibility::Verdict::plausible();
    WriteDisposition writeDisposition = WriteDisposition::skippedNoWrite();

    friend bool operator==(const FocusRescueAttempt&, const FocusRescueAttempt&) = default;
};

// The rescue found a composer, or why it did not apply: "unsupported_bundle", "landmark_main",
// "captured_role_text" or "no_writable_found".
class FocusRescueAttemptOutcome {
public:
    static FocusRescueAttemptOutcome attempt(FocusRescueAttempt attempt) {
        return FocusRescueAttemptOutcome(std::move(attempt));
    }
    static FocusRescueAttemptOutcome notApplicable(std::string reason) {
        return FocusRescueAttemptOutcome(std::move(reason));
    }

    const FocusRescueAttempt* asAttempt() const { return std::get_if<FocusRescueAttempt>(&value_); }
    // The reason, for an outcome that is not an attempt.
    const std::string* notApplicableReason() const { return std::get_if<std::string>(&value_); }

    friend bool operator==(const FocusRescueAttemptOutcome&, const FocusRescueAttemptOutcome&) = default;

private:
    explicit FocusRescueAttemptOutcome(FocusRescueAttempt attempt) : value_(std::move(attempt)) {}
    explicit FocusRescueAttemptOutcome(std::string reason) : value_(std::move(reason)) {}
    std::variant<FocusRescueAttempt, std::string> value_;
};

// How the accessibility tree of the target looked to the rescue's search.
struct ComposerTreeProbe {
    enum class Kind : std::uint8_t { notRun = 0, alive = 1, cold = 2, dead = 3, untrusted = 4 };
    Kind kind = Kind::notRun;
    int axErrorCount = 0;
    // No role string was read at all.
    bool rolesSeenEmpty = false;

    friend bool operator==(const ComposerTreeProbe&, const ComposerTreeProbe&) = default;
};

// The direct composer probe of a captured text element: where it lies in its window and whether anything marks it
// as a search box.
struct DirectComposerProbeResult {
    enum class Status { ran, skippedTimeout, skippedNoElement };

    Status status = Status::skippedNoElement;
    ElectronLandingDirectComposerProbe::Verdict verdict = ElectronLandingDirectComposerProbe::Verdict::unknown;
    // The credibility reasons joined by ",", or "none".
    std::string negativeVeto = "none";
    std::string geoToken = "elem=-,win=-";
    AXGeoOnScreen onScreen = AXGeoOnScreen::na;
    bool hasPlaceholder = false;
    std::optional<std::string> identifier = std::nullopt;

    friend bool operator==(const DirectComposerProbeResult&, const DirectComposerProbeResult&) = default;
};
std::string_view rawValue(DirectComposerProbeResult::Status status);
std::optional<DirectComposerProbeResult::Status> directComposerProbeStatusFromRaw(std::string_view raw);

} // namespace orvane
