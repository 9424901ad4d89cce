#pragma once

#include "orvane/foundation/ChannelDefaults.h"
#include "orvane/injection/targeting/FocusedElementCapture.h"
#include "orvane/injection/targeting/InsertionPlanningRecords.h"
#include "orvane/injection/targeting/TimedAXRead.h"
#include "orvane/injection/targeting/TransportSafetyGate.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// Decides what kind of text surface a captured target is and which transport it accepts. The evidence, in order:
// fixed tables of known application families (HostFamilies) and the platform's word that an application is a terminal,
// the application's name, and for editors (and Safari, when enabled) the accessibility texts around the focused
// element, which tell a source editor from a chat panel, an integrated terminal or the editor's own search inputs.
// Stateless; main thread; missing accessibility data only weakens the evidence.
class HostSurfaceClassifier {
public:
    struct InjectionClassification {
        HostSurface host = HostSurface::unknown;
        // What the accessibility signals alone point to; differs from `host` only for editors.
        HostSurface terminalFallbackSurface = HostSurface::unknown;
        bool positiveTerminalEvidence = false;
        friend bool operator==(const InjectionClassification&, const InjectionClassification&) = default;
    };

    // Accessibility texts around the focused element.
    struct SurfaceScoringSignals {
        // Of the focused element and up to five ancestors, focused first; only string values.
        std::vector<std::string> accessibilityIdentifiers;
        std::vector<std::string> roles;
        std::optional<std::string> placeholderText = std::nullopt;
        std::optional<std::string> windowTitle = std::nullopt;
        std::optional<std::string> windowSubrole = std::nullopt;
        std::optional<std::string> focusedRoleDescription = std::nullopt;
        std::optional<std::string> focusedDescription = std::nullopt;
        std::optional<std::string> focusedTitle = std::nullopt;
        std::optional<std::string> focusedHelp = std::nullopt;
        friend bool operator==(const SurfaceScoringSignals&, const SurfaceScoringSignals&) = default;
    };

    enum class ChatSignal { identifier, placeholder, windowTitle, dialog };
    enum class EvidenceStrength { none, weak, strong };
    enum class RoleShape { editorLayout, textInput, undetermined };

    struct ElectronSurfaceEvidence {
        EvidenceStrength chat = EvidenceStrength::none;
        EvidenceStrength editor = EvidenceStrength::none; // never weak
        RoleShape roleShape = RoleShape::undetermined;
        std::set<ChatSignal> chatSignals;
        friend bool operator==(const ElectronSurfaceEvidence&, const ElectronSurfaceEvidence&) = default;
    };

    static InjectionClassification classifySurface(const AXReadContext& context, const ChannelDefaults& defaults,
                                                   const FocusedElementCapture& capture);
    // `gateVerdict` is the transport safety gate's verdict only when the gate is enforced; a deny or an abstention
    // then limits the target to a manual paste.
    static TransportCapability transportCapability(const AXReadContext& context, const ChannelDefaults& defaults,
                                                   HostSurface host, const FocusedElementCapture& capture,
                                                   bool axTrusted,
                                                   const std::optional<TransportSafetyGate::Verdict>& gateVerdict);

    // A terminal emulator's identity (by the terminal family).
    static bool isTerminalBundle(const std::optional<std::string>& bundle);
    // The captured application is a terminal: by the terminal family, or because the platform says so (a desktop
    // entry of the terminal-emulator category, say) whichever identity it has.
    static bool isTerminalTarget(const FocusedElementCapture& capture);
    // In one of the application tables or under one of the prefixes (the name and Safari rules do not count).
    static bool isKnownHostBundle(const std::optional<std::string>& bundle);
    // Any of the classifier's bundle tables or prefixes.
    static bool isClassifiedBundle(const std::optional<std::string>& bundle);

    // At most 18 reads up the ancestry, 5 on the focused element, 20 to find the window and 2 on it.
    static SurfaceScoringSignals collectScoringSignals(const AXReadContext& context,
                                                       const FocusedElementCapture& capture);
    static ElectronSurfaceEvidence electronSurfaceEvidence(const SurfaceScoringSignals& signals);
    static InjectionClassification classifyElectronEditor(const SurfaceScoringSignals& signals);
    static bool hasTerminalEvidence(const SurfaceScoringSignals& signals);

    // The evidence rules, one text at a time.
    static std::set<std::string> identifierTokens(std::string_view text);
    static EvidenceStrength ideChatStrength(std::string_view identifier);
    static EvidenceStrength ideEditorStrength(std::string_view identifier);
    static EvidenceStrength placeholderChatStrength(std::string_view placeholder);
    static bool windowTitleSuggestsChat(std::string_view title);
    static RoleShape roleShape(const std::vector<std::string>& roles);

    // Editable fields, and containers that are no field.
    static const std::set<std::string, std::less<>>& editableRoleSet();
    static const std::set<std::string, std::less<>>& containerRoleSet();
};

} // namespace orvane
