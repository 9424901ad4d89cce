/*
 * Classifies a captured focus target into a host surface, then picks the transport that surface
 * accepts. classifySurface checks fixed family tables in a set order. Only for source editors,
 * web-runtime editors and (when flagged) Safari does it call collectScoringSignals, which reads
 * identifiers, roles and texts from the focused element, its ancestors and its window.
 * electronSurfaceEvidence and hasTerminalEvidence turn those signals into chat, editor and
 * terminal evidence through the one-text rules. transportCapability then combines the surface,
 * accessibility trust and the gate verdict, falling through from the most restrictive outcome to
 * an accessibility probe. No state survives a call; the only statics are constant tables.
 */
#include "orvane/injection/targeting/HostSurfaceClassifier.h"

#include "orvane/injection/targeting/AXReadHelpers.h"
#include "orvane/injection/targeting/HostFamilies.h"
#include "orvane/injection/targeting/InjectionFlags.h"
#include "orvane/injection/targeting/TerminalTextEvidence.h"
#include "orvane/records/UnicodeText.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace orvane {
namespace {

using Classifier = HostSurfaceClassifier;
using Strength = Classifier::EvidenceStrength;
using Classification = Classifier::InjectionClassification;
using StringSet = std::set<std::string, std::less<>>;

// The classifier's tables, by family.
const HostFamilySet& clipboardTransportHosts() {
    // Read by transportCapability and isClassifiedBundle, but not by isKnownHostBundle, so these
    // families force the clipboard without counting as known hosts.
    static const HostFamilySet kSet{HostFamily::documentEditor, HostFamily::telegramForMac};
    return kSet;
}
// Matched by whole-string equality against the application name, not as substrings, and only after
// every bundle table has failed.
constexpr std::array<std::string_view, 3> kAIChatApplicationNames = {"Codex", "Claude", "ChatGPT"};

// A plain case-sensitive substring search, so callers lowercase the text before passing it.
template <std::size_t N>
bool containsAny(std::string_view text, const std::array<std::string_view, N>& needles) {
    return std::any_of(needles.begin(), needles.end(),
                       [text](std::string_view needle) { return text.find(needle) != std::string_view::npos; });
}

// Each wanted token becomes a std::string for the lookup because this set type has no
// heterogeneous comparator.
template <std::size_t N>
bool hasAnyToken(const std::set<std::string>& tokens, const std::array<std::string_view, N>& wanted) {
    return std::any_of(wanted.begin(), wanted.end(),
                       [&tokens](std::string_view token) { return tokens.contains(std::string(token)); });
}

bool hasRole(const std::vector<std::string>& roles, std::string_view role) {
    return std::find(roles.begin(), roles.end(), role) != roles.end();
}

// Lowers byte by byte with std::tolower, so multi-byte UTF-8 letters are not folded; identifiers
// use this, while placeholders and titles go through unicode::lowercased.
std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Requires at least two roles, so the focused element and at least one ancestor must have
// answered. An editor-strong chain or any terminal evidence vetoes the composer even when chat
// evidence is strong.
bool isElectronChatComposer(const Classifier::SurfaceScoringSignals& signals,
                            const Classifier::ElectronSurfaceEvidence& evidence, bool terminalEvidence) {
    return signals.roles.size() >= 2 && evidence.roleShape == Classifier::RoleShape::textInput &&
           evidence.chat == Strength::strong && evidence.editor != Strength::strong && !terminalEvidence;
}

// The surface the signals alone support, which is stricter than the host choice in
// classifyElectronEditor. With strong chat and strong editor evidence, neither the composer nor
// the codeEditor branch fires, so the result is unknown.
HostSurface electronSignalSurface(const Classifier::SurfaceScoringSignals& signals,
                                  const Classifier::ElectronSurfaceEvidence& evidence, bool terminalEvidence) {
    if (isElectronChatComposer(signals, evidence, terminalEvidence)) {
        return HostSurface::electronChatComposer;
    }
    if (terminalEvidence) {
        return HostSurface::terminal;
    }
    if (evidence.chat != Strength::strong && evidence.editor == Strength::strong) {
        return HostSurface::codeEditor;
    }
    return HostSurface::unknown;
}

// Host and fallback are equal here; only editors get a fallback that differs.
Classification same(HostSurface host, bool positiveTerminalEvidence = false) {
    return {host, host, positiveTerminalEvidence};
}

// The first of the focused element and its parents (ten at most) whose role is a window.
std::optional<platform::AXElement> enclosingWindow(const AXReadContext& context, const platform::AXElement& focused) {
    // The focused element itself is examined first, so a focused window returns at once; each step
    // costs one role read and at most one parent read.
    platform::AXElement current = focused;
    for (int examined = 0; examined < 10; ++examined) {
        if (axStringAttribute(context, platform::ax_attribute::role, current) == "AXWindow") {
            return current;
        }
        auto parent = axElementAttribute(context, platform::ax_attribute::parent, current);
        if (!parent || parent->isNull()) {
            return std::nullopt;
        }
        current = std::move(*parent);
    }
    return std::nullopt;
}

} // namespace

// The Safari rule tests the focused (first) role against these.
const StringSet& HostSurfaceClassifier::editableRoleSet() {
    static const StringSet kSet = {"AXTextArea", "AXTextField", "AXText", "AXComboBox"};
    return kSet;
}

const StringSet& HostSurfaceClassifier::containerRoleSet() {
    static const StringSet kSet = {"AXWindow", "AXWebArea", "AXApplication", "AXGroup"};
    return kSet;
}

// Example: "workbench.panel.chatInput" becomes "workbench panel chat input", giving {workbench,
// panel, chat, input}. "XMLParser" stays one token, "xmlparser", because an upper-case letter
// after an upper-case letter adds no break.
std::set<std::string> HostSurfaceClassifier::identifierTokens(std::string_view text) {
    // Split camel case (a lower-case letter or digit, then an upper-case letter), then at every run of anything but
    // ASCII letters and digits; letters of other scripts never make tokens.
    std::string spaced;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Both bytes are checked against 0x80, so a byte of a multi-byte character never triggers
        // or causes a camel-case break.
        if (i > 0 && std::isupper(c) && c < 0x80) {
            const auto previous = static_cast<unsigned char>(text[i - 1]);
            if (previous < 0x80 && (std::islower(previous) || std::isdigit(previous))) {
                spaced.push_back(' ');
            }
        }
        // Every non-alphanumeric byte, including each byte of a non-ASCII letter, becomes a space,
        // which the split below drops.
        spaced.push_back(c < 0x80 && std::isalnum(c) ? static_cast<char>(std::tolower(c)) : ' ');
    }
    std::set<std::string> tokens;
    std::size_t start = 0;
    while (start < spaced.size()) {
        const auto end = spaced.find(' ', start);
        const auto piece = spaced.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Consecutive spaces leave empty pieces, which are skipped; repeated words collapse in the
        // set.
        if (!piece.empty()) {
            tokens.insert(piece);
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return tokens;
}

// Fragments are searched as substrings of the whole lowered identifier, while tokens must match
// exactly. "chatgptPanel" is strong by fragment, and "composerInput" is strong by token.
HostSurfaceClassifier::EvidenceStrength HostSurfaceClassifier::ideChatStrength(std::string_view identifier) {
    static constexpr std::array<std::string_view, 5> kStrongFragments = {"workbench.panel.chat", "copilot",
                                                                         "continue.chat", "chatgpt", "claude"};
    static constexpr std::array<std::string_view, 3> kStrongTokens = {"chat", "composer", "cline"};
    const std::string lowered = asciiLowercased(identifier);
    const auto tokens = identifierTokens(identifier);
    if (containsAny(lowered, kStrongFragments) || hasAnyToken(tokens, kStrongTokens)) {
        return Strength::strong;
    }
    // "messageBox" is weak, but "commitMessageInput" (tokens commit, message, input) is none,
    // since a commit message belongs to source control.
    if (tokens.contains("message") && !tokens.contains("commit")) {
        return Strength::weak;
    }
    return Strength::none;
}

// Returns only strong or none. "codeArea" counts as editor through the code-plus-companion rule,
// and "searchInput" counts through an input token. Both results feed the same flag that vetoes
// chat composers.
HostSurfaceClassifier::EvidenceStrength HostSurfaceClassifier::ideEditorStrength(std::string_view identifier) {
    static constexpr std::array<std::string_view, 4> kEditorFragments = {"workbench.editor", "monaco", "source-editor",
                                                                         "sourceeditor"};
    static constexpr std::array<std::string_view, 4> kCodeCompanions = {"area", "editor", "source", "main"};
    static constexpr std::array<std::string_view, 4> kInputFragments = {"workbench.action.quickopen", "workbench.scm",
                                                                        "commandpalette", "commitmessage"};
    static constexpr std::array<std::string_view, 9> kInputTokens = {
        "search", "find", "findinput", "findinfiles", "quickinput", "quickopen", "rename", "scm", "commit"};
    const std::string lowered = asciiLowercased(identifier);
    const auto tokens = identifierTokens(identifier);
    const bool editor = containsAny(lowered, kEditorFragments) || tokens.contains("editor") ||
                        (tokens.contains("code") && hasAnyToken(tokens, kCodeCompanions));
    // The editor's own inputs (search, quick open, source control) are no chat either.
    const bool editorInput = containsAny(lowered, kInputFragments) || hasAnyToken(tokens, kInputTokens);
    return editor || editorInput ? Strength::strong : Strength::none;
}

// Order matters: "Send a message to Claude" hits the weak phrase "send a message" and returns weak
// before the token rule is reached. "Message Copilot" matches no phrase, but its tokens {message,
// copilot} make it strong.
HostSurfaceClassifier::EvidenceStrength HostSurfaceClassifier::placeholderChatStrength(std::string_view placeholder) {
    static constexpr std::array<std::string_view, 9> kStrongPhrases = {
        "ask copilot", "ask follow-up", "ask follow up",   "ask cline",     "ask continue",
        "ask chatgpt", "ask claude",    "message chatgpt", "message claude"};
    static constexpr std::array<std::string_view, 4> kWeakPhrases = {"send a message", "send message", "type a message",
                                                                     "type your message"};
    static constexpr std::array<std::string_view, 5> kAssistants = {"copilot", "cline", "continue", "chatgpt",
                                                                    "claude"};
    const std::string lowered = unicode::lowercased(placeholder);
    if (containsAny(lowered, kStrongPhrases)) {
        return Strength::strong;
    }
    if (containsAny(lowered, kWeakPhrases)) {
        return Strength::weak;
    }
    // Tokens come from the original text, since identifierTokens does its own ASCII lowering.
    const auto tokens = identifierTokens(placeholder);
    if ((tokens.contains("ask") || tokens.contains("message")) && hasAnyToken(tokens, kAssistants)) {
        return Strength::strong;
    }
    return Strength::none;
}

// These phrases only add a weak windowTitle signal in electronSurfaceEvidence; they can never make
// chat strong.
bool HostSurfaceClassifier::windowTitleSuggestsChat(std::string_view title) {
    static constexpr std::array<std::string_view, 3> kPhrases = {"copilot chat", "cline chat", "continue chat"};
    return containsAny(unicode::lowercased(title), kPhrases);
}

// A scroll area and a layout area anywhere in the chain make an editor layout, whatever the
// focused role is.
HostSurfaceClassifier::RoleShape HostSurfaceClassifier::roleShape(const std::vector<std::string>& roles) {
    const bool layoutArea = hasRole(roles, "AXLayoutArea");
    if (hasRole(roles, "AXScrollArea") && layoutArea) {
        return RoleShape::editorLayout;
    }
    if (roles.empty()) {
        return RoleShape::undetermined;
    }
    // Only the focused element's role decides textInput, and any layout area in the chain blocks
    // it.
    if ((roles.front() == "AXTextArea" || roles.front() == "AXTextField") && !layoutArea) {
        return RoleShape::textInput;
    }
    return RoleShape::undetermined;
}

bool HostSurfaceClassifier::hasTerminalEvidence(const SurfaceScoringSignals& signals) {
    // Any of the up-to-six identifiers can carry terminal words, so a focused field inside a
    // terminal panel still counts.
    for (const auto& identifier : signals.accessibilityIdentifiers) {
        const std::string lowered = unicode::lowercased(identifier);
        const auto tokens = identifierTokens(identifier);
        if (lowered.find("workbench.panel.terminal") != std::string::npos ||
            lowered.find("xterm") != std::string::npos || tokens.contains("terminal") || tokens.contains("shell")) {
            return true;
        }
    }
    if (signals.focusedRoleDescription &&
        looksLikeIntegratedTerminalText(std::nullopt, signals.focusedRoleDescription)) {
        return true;
    }
    // Description and role description count for any role. The title and help checks below apply
    // only when the focused role is AXTextField.
    if (signals.focusedDescription && isTerminalAccessibilityText(*signals.focusedDescription)) {
        return true;
    }
    // The remaining texts count only for a terminal that shows itself as a text field.
    if (signals.roles.empty() || signals.roles.front() != "AXTextField") {
        return false;
    }
    if (signals.focusedTitle && isTerminalAccessibilityText(*signals.focusedTitle)) {
        return true;
    }
    const std::string help = unicode::lowercased(signals.focusedHelp.value_or(""));
    // Help text is matched against an English phrase and a phrase in one other language.
    return help.find("terminal accessibility") != std::string::npos ||
           help.find("специальных возможностей терминала") != std::string::npos;
}

HostSurfaceClassifier::ElectronSurfaceEvidence
HostSurfaceClassifier::electronSurfaceEvidence(const SurfaceScoringSignals& signals) {
    ElectronSurfaceEvidence evidence;
    bool chatStrong = false;
    bool editorStrong = false;
    // Every identifier is scored for chat and for editor separately, so one identifier can raise
    // both.
    for (const auto& identifier : signals.accessibilityIdentifiers) {
        const auto chat = ideChatStrength(identifier);
        if (chat != Strength::none) {
            evidence.chatSignals.insert(ChatSignal::identifier);
            chatStrong = chatStrong || chat == Strength::strong;
        }
        editorStrong = editorStrong || ideEditorStrength(identifier) == Strength::strong;
    }
    if (signals.placeholderText) {
        const auto chat = placeholderChatStrength(*signals.placeholderText);
        if (chat != Strength::none) {
            evidence.chatSignals.insert(ChatSignal::placeholder);
            chatStrong = chatStrong || chat == Strength::strong;
        }
    }
    if (signals.windowTitle && windowTitleSuggestsChat(*signals.windowTitle)) {
        evidence.chatSignals.insert(ChatSignal::windowTitle);
    }
    // An absent subrole compares unequal, so no dialog signal is added.
    if (signals.windowSubrole == "AXDialog") {
        evidence.chatSignals.insert(ChatSignal::dialog);
    }
    evidence.roleShape = roleShape(signals.roles);
    // Only identifier and placeholder evidence can make chat strong. A window title or dialog
    // signal alone yields weak. For example, the placeholder "Send a message" in a dialog window
    // gives chat weak with signals {placeholder, dialog}.
    evidence.chat = chatStrong ? Strength::strong : evidence.chatSignals.empty() ? Strength::none : Strength::weak;
    // An editor layout shape alone makes editor evidence strong, even with no editor identifier.
    evidence.editor = editorStrong || evidence.roleShape == RoleShape::editorLayout ? Strength::strong : Strength::none;
    return evidence;
}

HostSurfaceClassifier::InjectionClassification
HostSurfaceClassifier::classifyElectronEditor(const SurfaceScoringSignals& signals) {
    const auto evidence = electronSurfaceEvidence(signals);
    const bool terminalEvidence = hasTerminalEvidence(signals);
    // Kept when chat is not strong, editor is not strong and the role shape is not textInput, such
    // as an undetermined shape.
    HostSurface host = HostSurface::codeEditor;
    if (evidence.chat == Strength::strong) {
        host = HostSurface::electronChatComposer;
    } else if (evidence.editor == Strength::strong) {
        host = HostSurface::codeEditor;
    } else if (evidence.roleShape == RoleShape::textInput) {
        // Example: a focused AXTextArea under an AXGroup with no identifiers gives chat none,
        // editor none and shape textInput. The host is then electronChatComposer, while the
        // fallback from electronSignalSurface is unknown because chat is not strong.
        host = HostSurface::electronChatComposer;
    }
    return {host, electronSignalSurface(signals, evidence, terminalEvidence), terminalEvidence};
}

HostSurfaceClassifier::SurfaceScoringSignals
HostSurfaceClassifier::collectScoringSignals(const AXReadContext& context, const FocusedElementCapture& capture) {
    namespace attr = platform::ax_attribute;
    SurfaceScoringSignals signals;
    platform::AXElement current = capture.element;
    // Six elements with at most three reads each, matching the 18 in the header. The identifier
    // and role lists are filled independently, so entries at the same index need not come from the
    // same element.
    for (int examined = 0; examined < 6; ++examined) {
        if (auto identifier = axStringAttribute(context, attr::identifier, current)) {
            signals.accessibilityIdentifiers.push_back(std::move(*identifier));
        }
        if (auto role = axStringAttribute(context, attr::role, current)) {
            signals.roles.push_back(std::move(*role));
        }
        auto parent = axElementAttribute(context, attr::parent, current);
        if (!parent || parent->isNull()) {
            break;
        }
        current = std::move(*parent);
    }
    const auto& focused = capture.element;
    signals.placeholderText = axStringAttribute(context, attr::placeholderValue, focused);
    signals.focusedRoleDescription = axStringAttribute(context, attr::roleDescription, focused);
    signals.focusedDescription = axStringAttribute(context, attr::description, focused);
    signals.focusedTitle = axStringAttribute(context, attr::title, focused);
    signals.focusedHelp = axStringAttribute(context, attr::help, focused);
    // Found by a separate walk of up to ten elements, so the window may lie beyond the six
    // elements read above.
    if (const auto window = enclosingWindow(context, focused)) {
        signals.windowTitle = axStringAttribute(context, attr::title, *window);
        signals.windowSubrole = axStringAttribute(context, attr::subrole, *window);
    }
    return signals;
}

HostSurfaceClassifier::InjectionClassification
HostSurfaceClassifier::classifySurface(const AXReadContext& context, const ChannelDefaults& defaults,
                                       const FocusedElementCapture& capture) {
    const std::string bundle = capture.bundleIdentifier.value_or("");
    // Terminals are checked first, so a terminal application listed in another table still
    // classifies as terminal.
    if (isTerminalTarget(capture)) {
        return same(HostSurface::terminal, true);
    }
    if (codeEditorHosts().contains(bundle)) {
        // For source editors, signals are only used to detect an integrated terminal. The host
        // stays codeEditor and only the fallback becomes terminal.
        if (hasTerminalEvidence(collectScoringSignals(context, capture))) {
            return {HostSurface::codeEditor, HostSurface::terminal, true};
        }
        return same(HostSurface::codeEditor);
    }
    if (electronChatHosts().contains(bundle)) {
        return same(HostSurface::electronChatComposer);
    }
    if (nativeTextHosts().contains(bundle)) {
        return same(HostSurface::nativeText);
    }
    if (nativeChatHosts().contains(bundle)) {
        return same(HostSurface::nativeChatComposer);
    }
    if (electronEditorHosts().contains(bundle)) {
        // Only web-runtime editors go through the full chat, editor and terminal scoring.
        return classifyElectronEditor(collectScoringSignals(context, capture));
    }
    if (std::find(kAIChatApplicationNames.begin(), kAIChatApplicationNames.end(), capture.applicationName) !=
        kAIChatApplicationNames.end()) {
        return same(HostSurface::electronChatComposer);
    }
    if (isInHostFamily(HostFamily::safari, bundle) &&
        flagOnWhenStored(defaults, injection_flag_key::safariWebClipboardRouting)) {
        const auto signals = collectScoringSignals(context, capture);
        // Requires the focused role to be editable and AXWebArea among the up to six roles read.
        if (!signals.roles.empty() && editableRoleSet().contains(signals.roles.front()) &&
            hasRole(signals.roles, "AXWebArea")) {
            return same(HostSurface::safariWebTextInput);
        }
    }
    return same(HostSurface::unknown);
}

TransportCapability
HostSurfaceClassifier::transportCapability(const AXReadContext& context, const ChannelDefaults& defaults,
                                           HostSurface host, const FocusedElementCapture& capture, bool axTrusted,
                                           const std::optional<TransportSafetyGate::Verdict>& gateVerdict) {
    // Missing accessibility trust, or a gate verdict of deny or abstain, overrides every other
    // rule below.
    if (!axTrusted || (gateVerdict && (gateVerdict->isDeny() || gateVerdict->isAbstain()))) {
        return TransportCapability::manualPasteOnly;
    }
    if (host == HostSurface::electronChatComposer || host == HostSurface::safariWebTextInput) {
        return TransportCapability::clipboardOnly;
    }
    // Native chat composers use the clipboard only when both flags are on; otherwise they fall
    // through to the later checks.
    if (host == HostSurface::nativeChatComposer &&
        flagOnWhenStored(defaults, injection_flag_key::transportClipboardPrimary) &&
        flagOnWhenStored(defaults, injection_flag_key::transportClipboardNativeChat)) {
        return TransportCapability::clipboardOnly;
    }
    // Decided by bundle rather than host, so a document editor or the native Telegram build takes
    // the clipboard whatever surface it was classified as.
    if (clipboardTransportHosts().containsIdentity(capture.bundleIdentifier)) {
        return TransportCapability::clipboardOnly;
    }
    if (capture.isElectronOrChromiumHost() || capture.isElectronBundle) {
        return TransportCapability::clipboardOnly;
    }
    // Only whether the timed role read yields a value matters; the role itself is ignored.
    return timedAXCopyAttributeValue(context, capture.element, platform::ax_attribute::role)
               ? TransportCapability::axWriteSupported
               : TransportCapability::manualPasteOnly;
}

bool HostSurfaceClassifier::isTerminalBundle(const std::optional<std::string>& bundle) {
    return terminalHosts().containsIdentity(bundle);
}

bool HostSurfaceClassifier::isTerminalTarget(const FocusedElementCapture& capture) {
    // Either the platform's terminal flag or the terminal table is enough.
    return capture.isTerminalApplication || isTerminalBundle(capture.bundleIdentifier);
}

bool HostSurfaceClassifier::isKnownHostBundle(const std::optional<std::string>& bundle) {
    if (!bundle) {
        return false;
    }
    const auto& b = *bundle;
    // The clipboard-transport families, the application-name list and the Safari rule are not
    // consulted here.
    return terminalHosts().contains(b) || codeEditorHosts().contains(b) || electronChatHosts().contains(b) ||
           nativeTextHosts().contains(b) || nativeChatHosts().contains(b) || electronEditorHosts().contains(b);
}

bool HostSurfaceClassifier::isClassifiedBundle(const std::optional<std::string>& bundle) {
    // Adds the clipboard-transport families to the known-host tables.
    return isKnownHostBundle(bundle) || clipboardTransportHosts().containsIdentity(bundle);
}

} // namespace orvane
