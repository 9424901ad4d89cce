#pragma once

#include "orvane/diagnostics/DiagnosticFields.h"
#include "orvane/injection/AXWarmupOutcome.h"
#include "orvane/injection/BrowserMenuOwnerProof.h"
#include "orvane/injection/InjectionRecords.h"
#include "platform/Accessibility.h"
#include "platform/Geometry.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvane {

// The captured target of a dictation, taken at hotkey press and again at release. Copying a capture copies the
// element handles, which keep their elements alive while any copy lives.
struct FocusedElementCapture {
    // The target after all capture-time repairs; the focused window or the application element when nothing
    // better exists.
    platform::AXElement element;
    platform::AXElement application;
    std::int32_t processIdentifier = 0;
    std::string applicationName = "Unknown App";
    std::optional<std::string> bundleIdentifier = std::nullopt;
    // Detected as Electron from its bundle's files (only while Electron auto-detection is enabled).
    bool isElectronBundle = false;
    // AXRole and AXSubrole of `element`, read at the end of capture.
    std::optional<std::string> role = std::nullopt;
    std::optional<std::string> subrole = std::nullopt;
    // AXRole of what the system reported as focused at press, before any repair.
    std::optional<std::string> osReportedPressRole = std::nullopt;
    FocusedElementCaptureProvenance provenance = FocusedElementCaptureProvenance::direct;
    // Present only with provenance browserMenuOwnerRelation.
    std::optional<BrowserMenuOwnerProof> browserMenuOwnerProof = std::nullopt;
    // "menu_focus_" fields, present only when a browser menu item had the focus at press and a menu flag was on.
    std::optional<DiagnosticFields> browserMenuFocusTelemetry = std::nullopt;
    std::optional<platform::AXElement> pressWindowElement = std::nullopt;
    // Screen frame of the element at press.
    std::optional<platform::Rect> pressFieldFrame = std::nullopt;
    std::optional<std::string> pressWindowTitle = std::nullopt;
    // Set only on a capture produced by the Telegram focus resolution, with the attempt (from 1) that succeeded.
    std::optional<TelegramFocusResolutionSource> telegramFocusSource = std::nullopt;
    int telegramFocusAttempts = 0;
    std::optional<AXWarmupOutcome> warmupOutcome = std::nullopt;

    // "name · role · subrole · bundle", with defaults for what is missing.
    std::string logSummary() const;
    // The role or the subrole is exactly "AXSecureTextField".
    bool isSecureTextField() const;
    const std::optional<std::string>& pressRoleOrRole() const;
    // One of the Electron chat, Electron editor or Chromium browser hosts, by bundle or by exact application name.
    bool isElectronOrChromiumHost() const;

    friend bool operator==(const FocusedElementCapture&, const FocusedElementCapture&) = default;
};

} // namespace orvane
