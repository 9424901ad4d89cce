/*
 * Shared helpers for the planning tests. PrintTo overloads let gtest print plans and boundary
 * evidence by their case names when an expectation fails. The builders turn plain text into an
 * InjectionPlanningInput, computing the transcript facts and the boundary evidence the way the
 * tests expect them to be computed before planning. typing describes a fully observed field with a
 * known caret. typingBlind starts from typing and overwrites everything known about the field's
 * text.
 */
#pragma once

#include "orvane/injection/targeting/BoundaryExtractor.h"
#include "orvane/injection/targeting/CharacterProperties.h"
#include "orvane/injection/targeting/GraphemeText.h"
#include "orvane/injection/targeting/InsertionPlanningRecords.h"

#include <ostream>
#include <string>

namespace orvane {

// gtest finds these overloads through argument-dependent lookup in namespace orvane. The two
// boolean plan flags are printed only when set.
inline void PrintTo(const InjectionPlan& plan, std::ostream* out) {
    *out << "{" << caseName(plan.operation) << ", " << caseName(plan.grammar) << ", " << caseName(plan.casing) << ", "
         << caseName(plan.terminator) << ", leading " << caseName(plan.leading) << ", trailing "
         << caseName(plan.trailing) << (plan.deliverTrailingAsKeystroke ? ", keystroke" : "")
         << (plan.trailingSynthesizedForBlindCodexPaste ? ", codex" : "") << "}";
}

inline void PrintTo(const BoundaryEvidence& evidence, std::ostream* out) {
    *out << "{left " << caseName(evidence.immediateLeft) << ", right " << caseName(evidence.immediateRight)
         << ", after space " << (evidence.postWhitespaceRight ? caseName(*evidence.postWhitespaceRight) : "absent")
         << ", " << caseName(evidence.semanticPrev) << ", " << caseName(evidence.source) << ", line prefix "
         << evidence.linePrefixUTF16Length << ", value " << evidence.valueLengthUTF16 << "}";
}

namespace planning_test {

// The transcript facts the service computes before planning, for test transcripts.
inline TranscriptEvidence said(std::string text) {
    TranscriptEvidence evidence;
    const auto characters = GraphemeText::fromUtf8(text);
    // A word begins at each non-blank character that follows a blank or the start of the text, so
    // "  a  b " counts 2.
    bool inWord = false;
    for (std::size_t i = 0; i < characters.characterCount(); ++i) {
        const bool blank = isWhitespaceCharacter(characters.character(i));
        if (!blank && !inWord) {
            ++evidence.wordCount;
        }
        inWord = !blank;
    }
    // Only the first letter decides, skipping brackets and digits; with no letter at all the field
    // keeps its default.
    for (std::size_t i = 0; i < characters.characterCount(); ++i) {
        if (isLetterCharacter(characters.character(i))) {
            evidence.firstCharIsCapital = isUppercaseCharacter(characters.character(i));
            break;
        }
    }
    // Walks back from the end past whitespace, then tests the last visible character against ".",
    // "!", "?" and the ellipsis. Text that is entirely blank keeps the default.
    for (std::size_t i = characters.characterCount(); i > 0; --i) {
        const auto c = characters.character(i - 1);
        if (!isWhitespaceCharacter(c)) {
            evidence.lastCharIsTerminator = c == u"." || c == u"!" || c == u"?" || c == u"\u2026";
            break;
        }
    }
    // Checked on the raw text, so a leading blank (" /deploy") means no command prefix.
    evidence.startsWithCommandPrefix = text.starts_with('/') || text.starts_with('@');
    // Moved only after every scan above has read the text.
    evidence.text = std::move(text);
    return evidence;
}

// Dictating `transcript` into a field holding `value` with the caret at UTF-16 offset `caret`, everything readable
// and the focus stable.
inline InjectionPlanningInput typing(std::string value, std::int64_t caret, std::string transcript,
                                     HostSurface host = HostSurface::nativeText) {
    InjectionPlanningInput input;
    input.host = host;
    input.targetBundleIdentifier = "com.apple.TextEdit";
    input.field = value.empty() ? FieldEvidence::empty : FieldEvidence::nonEmpty;
    input.cursor = CursorPresence::knownAt(caret);
    input.selection = SelectionEvidence::none();
    // Computed from the same value and caret, so the boundary, field and cursor always agree. The
    // caret is a UTF-16 offset.
    input.boundary = BoundaryExtractor::evidenceFromText(value, caret, BoundarySource::currentValue);
    input.boundaryConfidence = BoundaryResolutionConfidence::observedAX;
    input.transcript = said(std::move(transcript));
    input.transport = TransportCapability::axWriteSupported;
    input.probeFocusStable = true;
    input.targetFocusStable = true;
    return input;
}

// Nothing is known about the field's text.
inline InjectionPlanningInput typingBlind(std::string transcript, HostSurface host, FieldEvidence field) {
    // Host and transcript facts come from typing. Field, cursor, boundary, confidence and
    // transport are then replaced with the blind values.
    auto input = typing("", 0, std::move(transcript), host);
    input.field = field;
    input.cursor = CursorPresence::noLocation();
    input.boundary = BoundaryEvidence::unknownBoundary();
    input.boundaryConfidence = BoundaryResolutionConfidence::ambiguous;
    input.transport = TransportCapability::clipboardOnly;
    return input;
}

} // namespace planning_test
} // namespace orvane
