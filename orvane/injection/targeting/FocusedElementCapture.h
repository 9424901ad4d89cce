#pragma once

#include "concurrency/Task.h"
#include "orvane/diagnostics/trace/DiagnosticFields.h"
#include "orvane/injection/rescues/AXWarmupOutcome.h"
#include "orvane/injection/rescues/AccessibilityRescueRecords.h"
#include "orvane/injection/rescues/BrowserMenuOwnerProof.h"
#include "orvane/injection/targeting/InjectionRecords.h"
#include "platform/Accessibility.h"
#include "platform/Geometry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::platform {
class Workspace;
}

namespace orvane {

struct FocusCaptureContext;

// What the Electron focus retry found: the editable element (or the last element it saw) and its role (the press-role
// label when it read none).
struct ElectronFocusRetryResult {
    std::optional<platform::AXElement> element = std::nullopt;
    std::optional<std::string> role = std::nullopt;
    bool succeeded = false;
    std::int64_t elapsedMs = 0;
};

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
    // The platform knows the application as a terminal emulator, whatever its identity (a desktop entry of the
    // terminal-emulator category, a known terminal program).
    bool isTerminalApplication = false;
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
    // Neither the role nor the subrole is the secure text field's (absent ones are not).
    bool isNotSecureTextField() const { return !isSecureTextField(); }
    const std::optional<std::string>& pressRoleOrRole() const;
    // One of the Electron chat, Electron editor or Chromium browser hosts, by bundle or by exact application name.
    bool isElectronOrChromiumHost() const;

    friend bool operator==(const FocusedElementCapture&, const FocusedElementCapture&) = default;

    // The element the user is typing into in the frontmost application, with the facts later delivery checks need,
    // its reported focus repaired where Electron and Chromium applications report a dead container or a menu item.
    // Synchronous: it blocks for accessibility calls (each bounded by its messaging time-out) and the focus retry's
    // pauses. None when neither a focused nor a frontmost application exists.
    static std::optional<FocusedElementCapture> capture(const FocusCaptureContext& context);

    // Polls the application's focus twice (after 60 ms, then 90 ms, sleeping the thread) for an editable element
    // while a web-runtime tree wakes up. `bundle` and the press-role label are only logged.
    static ElectronFocusRetryResult retryElectronFocus(const FocusCaptureContext& context,
                                                       const platform::AXElement& application,
                                                       const platform::AXElement& systemWide,
                                                       const std::optional<std::string>& bundle,
                                                       std::string_view pressRoleLabel);
    // The messenger's composer as its focused window and the system-wide focus report it now; none for another
    // application or when neither finds an editable element of the process within `attempts` (25 ms apart).
    static std::optional<FocusedElementCapture> resolveTelegramFocus(const FocusCaptureContext& context,
                                                                     const FocusedElementCapture& capture, int attempts,
                                                                     float timeoutSeconds);
    // Whether a messenger capture still is the field of the expected surface in the same window; logs the first
    // reason it declines.
    static bool telegramReadiness(const FocusCaptureContext& context, const FocusedElementCapture& capture,
                                  TelegramFieldSurface expected);
    // The capture's application is frontmost, its element still answers, and it is the application's focused element.
    static bool isStillFocusedInFrontmostApp(const FocusCaptureContext& context, const FocusedElementCapture& capture);
};

// Waits, 25 ms between checks (an interrupted sleep counts as a full one), for `pid` to be frontmost: at most
// `attempts` sleeps (at least one) and one check more.
concurrency::Task<bool> waitForFrontmostProcess(const platform::Workspace& workspace, std::int32_t pid, int attempts);

} // namespace orvane
