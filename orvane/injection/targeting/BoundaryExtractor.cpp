#include "orvane/injection/targeting/BoundaryExtractor.h"

#include "orvane/injection/targeting/CharacterProperties.h"
#include "orvane/injection/targeting/GraphemeText.h"
#include "orvane/injection/targeting/TextPattern.h"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace orvane {
namespace {

using platform::AXTextRange;
using platform::AXValue;

bool isAnyOf(std::u16string_view character, std::initializer_list<std::u16string_view> set) {
    return std::find(set.begin(), set.end(), character) != set.end();
}

bool isSentenceTerminator(std::u16string_view c) {
    return isAnyOf(c, {u".", u"!", u"?", u"\u2026"});
}

bool isOpeningPunctuation(std::u16string_view c) {
    return isAnyOf(c, {u"(", u"[", u"{", u"\u00AB", u"\u201C", u"\u2018"});
}

bool isClosingPunctuation(std::u16string_view c) {
    return isAnyOf(c, {u")", u"]", u"}", u"\u00BB", u"\u201D", u"\u2019", u"\"", u"'"});
}

bool isLeftBindingClose(std::u16string_view c) {
    return isAnyOf(c, {u".", u",", u";", u":", u")", u"]", u"}", u"\u00BB", u"\u201D", u"\u2019"});
}

// Exactly LF or CR; a CR LF pair is one character and counts as whitespace, not as a newline.
bool isNewline(std::u16string_view c) {
    return c == u"\n" || c == u"\r";
}

bool continuesWord(std::u16string_view c) {
    return isLetterCharacter(c) || isNumberCharacter(c) || isAnyOf(c, {u",", u";", u":"}) || isEmojiCharacter(c);
}

ImmediateLeft classifyImmediateLeft(std::optional<std::u16string_view> character) {
    if (!character) {
        return ImmediateLeft::unknown;
    }
    const auto c = *character;
    if (isNewline(c)) {
        return ImmediateLeft::newline;
    }
    if (isWhitespaceCharacter(c)) {
        return ImmediateLeft::whitespace;
    }
    if (isSentenceTerminator(c)) {
        return ImmediateLeft::sentenceTerminator;
    }
    if (isOpeningPunctuation(c)) {
        return ImmediateLeft::leftBindingPunctOpen;
    }
    if (isClosingPunctuation(c)) {
        return ImmediateLeft::rightBindingPunctClose;
    }
    if (continuesWord(c)) {
        return ImmediateLeft::continuationChar;
    }
    return ImmediateLeft::unknown;
}

ImmediateRight classifyImmediateRight(std::optional<std::u16string_view> character) {
    if (!character) {
        return ImmediateRight::unknownAhead;
    }
    const auto c = *character;
    if (isNewline(c)) {
        return ImmediateRight::newline;
    }
    if (isWhitespaceCharacter(c)) {
        return ImmediateRight::whitespace;
    }
    if (isOpeningPunctuation(c)) {
        return ImmediateRight::rightBindingPunctOpen;
    }
    if (isSentenceTerminator(c) || isLeftBindingClose(c)) {
        return ImmediateRight::leftBindingPunctClose;
    }
    // Unlike on the left, a quotation mark or an apostrophe says nothing about what follows.
    if (isLetterCharacter(c) || isNumberCharacter(c) || isEmojiCharacter(c)) {
        return ImmediateRight::continuationChar;
    }
    return ImmediateRight::unknownAhead;
}

// The character that contains unit `unit`, when there is one.
std::optional<std::u16string_view> characterAt(const GraphemeText& text, std::int64_t unit) {
    if (unit < 0) {
        return std::nullopt;
    }
    const auto index = text.characterContaining(static_cast<std::size_t>(unit));
    if (!index) {
        return std::nullopt;
    }
    return text.character(*index);
}

ImmediateRight immediateRightAt(const GraphemeText& text, std::int64_t unit) {
    if (unit >= static_cast<std::int64_t>(text.unitCount())) {
        return ImmediateRight::eof;
    }
    if (unit < 0) {
        return ImmediateRight::unknownAhead;
    }
    return classifyImmediateRight(characterAt(text, unit));
}

std::optional<ImmediateRight> postWhitespaceRightAt(const GraphemeText& text, std::int64_t unit, bool endIsUnknown) {
    const auto end = static_cast<std::int64_t>(text.unitCount());
    if (unit >= end) {
        return std::nullopt;
    }
    auto index = text.characterContaining(static_cast<std::size_t>(std::max<std::int64_t>(unit, 0)));
    for (; index && *index < text.characterCount(); ++*index) {
        const auto c = text.character(*index);
        if (isNewline(c)) {
            return ImmediateRight::newline;
        }
        if (!isWhitespaceCharacter(c)) {
            return classifyImmediateRight(c);
        }
    }
    return endIsUnknown ? ImmediateRight::unknownAhead : ImmediateRight::eof;
}

const std::array<TextPattern, 3>& listMarkerPatterns() {
    static const std::array<TextPattern, 3> kPatterns = {
        TextPattern(R"(^[ \t]*[-*+•>][ \t]*$)"),
        TextPattern(R"(^[ \t]*[-*+][ \t]+\[[ xX]\][ \t]*$)"),
        TextPattern(R"(^[ \t]*\d{1,3}[.)/][ \t]*$)"),
    };
    return kPatterns;
}

// The offset just after the last line break before `end` (0 when there is none).
std::size_t lineStartBefore(std::u16string_view text, std::size_t end) {
    for (std::size_t i = std::min(end, text.size()); i > 0; --i) {
        if (isLineBreakUnit(text[i - 1])) {
            return i;
        }
    }
    return 0;
}

std::int64_t linePrefixLength(std::u16string_view text, std::int64_t end) {
    const auto n = std::min<std::int64_t>(static_cast<std::int64_t>(text.size()), end);
    if (n < 1) {
        return 0;
    }
    return n - static_cast<std::int64_t>(lineStartBefore(text, static_cast<std::size_t>(n)));
}

SemanticPrev semanticPrevOfLine(std::u16string_view prefix, bool detectListMarkers) {
    const auto line = prefix.substr(lineStartBefore(prefix, prefix.size()));
    if (line.empty()) {
        return SemanticPrev::lineStart;
    }
    if (detectListMarkers) {
        for (const auto& pattern : listMarkerPatterns()) {
            if (pattern.isFoundIn(line)) {
                return SemanticPrev::listMarker;
            }
        }
    }
    const GraphemeText characters{std::u16string(line)};
    for (std::size_t i = characters.characterCount(); i > 0; --i) {
        const auto c = characters.character(i - 1);
        if (isWhitespaceCharacter(c) || isClosingPunctuation(c)) {
            continue; // "done." and "done.)" both end a sentence
        }
        if (isSentenceTerminator(c)) {
            return SemanticPrev::sentenceTerminator;
        }
        if (isOpeningPunctuation(c)) {
            return SemanticPrev::rightBindingPunctOpen;
        }
        if (continuesWord(c)) {
            return SemanticPrev::continuationChar;
        }
        return SemanticPrev::unknown;
    }
    return SemanticPrev::lineStart;
}

BoundaryEvidence evidenceFromUtf16(const GraphemeText& text, std::int64_t caret, BoundarySource source) {
    const auto length = static_cast<std::int64_t>(text.unitCount());
    caret = std::clamp<std::int64_t>(caret, 0, length);
    BoundaryEvidence evidence;
    evidence.immediateLeft = caret == 0 ? ImmediateLeft::none : classifyImmediateLeft(characterAt(text, caret - 1));
    evidence.immediateRight = immediateRightAt(text, caret);
    if (evidence.immediateRight == ImmediateRight::whitespace) {
        evidence.postWhitespaceRight = postWhitespaceRightAt(text, caret, false);
    }
    evidence.semanticPrev =
        caret == 0
            ? SemanticPrev::lineStart
            : semanticPrevOfLine(std::u16string_view(text.units()).substr(0, static_cast<std::size_t>(caret)), true);
    evidence.source = source;
    evidence.linePrefixUTF16Length = linePrefixLength(text.units(), caret);
    evidence.valueLengthUTF16 = length;
    return evidence;
}

// Reads of the caret, the value, ranged strings and the character count.
class FieldReader {
public:
    FieldReader(const AXReadContext& context, const platform::AXElement& element)
        : context_(context), element_(element) {}

    std::optional<std::int64_t> caret() const {
        const auto value = timedAXCopyAttributeValue(context_, element_, platform::ax_attribute::selectedTextRange);
        const auto range = value ? value->asRange() : std::nullopt;
        return range ? std::optional<std::int64_t>(range->location) : std::nullopt;
    }

    std::optional<std::string> value() const {
        const auto value = timedAXCopyAttributeValue(context_, element_, platform::ax_attribute::value);
        if (!value || !value->asString()) {
            return std::nullopt;
        }
        return *value->asString();
    }

    std::optional<std::string> stringForRange(std::int64_t location, std::int64_t length) const {
        if (length < 1) {
            return std::string();
        }
        const auto value = timedAXCopyParameterizedAttributeValue(
            context_, element_, platform::ax_attribute::stringForRange, AXValue(AXTextRange{location, length}));
        if (!value || !value->asString() || value->asString()->empty()) {
            return std::nullopt;
        }
        return *value->asString();
    }

    std::optional<std::int64_t> characterCount() const {
        const auto value = timedAXCopyAttributeValue(context_, element_, platform::ax_attribute::numberOfCharacters);
        if (!value) {
            return std::nullopt;
        }
        if (const auto count = value->asInteger()) {
            return count;
        }
        if (const auto number = value->asNumber()) {
            return static_cast<std::int64_t>(*number);
        }
        return std::nullopt;
    }

private:
    const AXReadContext& context_;
    const platform::AXElement& element_;
};

bool isNativeField(HostSurface host) {
    return host == HostSurface::nativeText || host == HostSurface::nativeChatComposer;
}

const TextPattern& digitsOnlyPattern() {
    static const TextPattern kPattern(R"(^\d{1,3}$)");
    return kPattern;
}

const TextPattern& postEnterShortTailPattern() {
    static const TextPattern kPattern(R"(^[.!?…][ \t]*\n[ \t]*$)");
    return kPattern;
}

const std::array<TextPattern, 4>& postEnterTailPatterns() {
    static const std::array<TextPattern, 4> kPatterns = {
        TextPattern(R"(^\n\n)"),
        TextPattern(R"(^[.!?…]?[ \t]*\n[ \t]*[-*+•>](?:[ \t]+|$))"),
        TextPattern(R"(^[.!?…]?[ \t]*\n[ \t]*\d{1,3}[.)/](?:[ \t]+|$))"),
        TextPattern(R"(^[.!?…][ \t]*\n[ \t]*$)"),
    };
    return kPatterns;
}

const std::array<TextPattern, 3>& postEnterNearTailPatterns() {
    static const std::array<TextPattern, 3> kPatterns = {
        TextPattern(R"(^[^\n]{0,4}\n[ \t]*[-*+•>](?:[ \t]+|$))"),
        TextPattern(R"(^[^\n]{0,4}\n[ \t]*\d{1,3}[.)/](?:[ \t]+|$))"),
        TextPattern(R"(\n\n)"),
    };
    return kPatterns;
}

template <std::size_t N>
bool anyFound(const std::array<TextPattern, N>& patterns, std::u16string_view text) {
    return std::any_of(patterns.begin(), patterns.end(), [&](const auto& p) { return p.isFoundIn(text); });
}

} // namespace

BoundaryEvidence BoundaryExtractor::evidenceFromText(std::string_view text, std::int64_t caret, BoundarySource source) {
    return evidenceFromUtf16(GraphemeText::fromUtf8(text), caret, source);
}

std::optional<BoundaryExtractor::WindowedRead>
BoundaryExtractor::windowedRead(const AXReadContext& context, const platform::AXElement& element, std::int64_t caret) {
    const FieldReader reader(context, element);
    const auto leftStart = std::max<std::int64_t>(caret - kWindowUnits, 0);
    const auto left = reader.stringForRange(leftStart, caret - leftStart);
    const auto right = reader.stringForRange(caret, kWindowUnits);
    if ((caret - leftStart > 0 && !left) || !right) {
        return std::nullopt;
    }
    const auto prefixStart = std::max<std::int64_t>(caret - kLinePrefixUnits, 0);
    const auto prefix = reader.stringForRange(prefixStart, caret - prefixStart);
    const auto prefix16 = prefix ? utf16FromUtf8(*prefix) : std::u16string();

    WindowedRead read;
    read.leftWindow = left.value_or("");
    read.rightWindow = *right;
    // A prefix window that begins at offset 0 without a line break does not prove a line start.
    read.lineStartReached = caret == 0 || std::any_of(prefix16.begin(), prefix16.end(), isLineBreakUnit);
    read.valueEndReached = static_cast<std::int64_t>(utf16FromUtf8(*right).size()) < kWindowUnits;
    read.linePrefixUpToCursor = prefix;
    read.linePrefixUTF16Length = prefix ? linePrefixLength(prefix16, static_cast<std::int64_t>(prefix16.size()))
                                        : static_cast<std::int64_t>(utf16FromUtf8(read.leftWindow).size());
    return read;
}

BoundaryEvidence BoundaryExtractor::evidenceFromWindows(const WindowedRead& read) {
    const auto left = GraphemeText::fromUtf8(read.leftWindow);
    const auto right = GraphemeText::fromUtf8(read.rightWindow);
    BoundaryEvidence evidence;
    if (left.empty()) {
        evidence.immediateLeft = read.lineStartReached ? ImmediateLeft::none : ImmediateLeft::unknown;
    } else {
        evidence.immediateLeft = classifyImmediateLeft(left.character(left.characterCount() - 1));
    }
    if (right.empty()) {
        evidence.immediateRight = read.valueEndReached ? ImmediateRight::eof : ImmediateRight::unknownAhead;
    } else {
        evidence.immediateRight = classifyImmediateRight(right.character(0));
    }
    if (read.lineStartReached && read.linePrefixUpToCursor) {
        evidence.semanticPrev = semanticPrevOfLine(utf16FromUtf8(*read.linePrefixUpToCursor), true);
    } else if (left.empty()) {
        evidence.semanticPrev = read.lineStartReached ? SemanticPrev::lineStart : SemanticPrev::unknown;
    } else {
        // Five units cannot tell a list marker from the end of a word.
        evidence.semanticPrev = semanticPrevOfLine(left.units(), false);
    }
    if (evidence.immediateRight == ImmediateRight::whitespace) {
        // Running off the window says nothing about the value's end.
        evidence.postWhitespaceRight = postWhitespaceRightAt(right, 0, true);
    }
    evidence.source = BoundarySource::parameterizedAX;
    evidence.linePrefixUTF16Length = read.linePrefixUTF16Length;
    evidence.valueLengthUTF16 = 0;
    return evidence;
}

BoundaryEvidence BoundaryExtractor::extractBoundary(const AXReadContext& context, const FocusedElementCapture& capture,
                                                    HostSurface host) {
    const FieldReader reader(context, capture.element);
    const auto caret = reader.caret();
    const auto value = reader.value();
    if (caret && value && !value->empty()) {
        return evidenceFromText(*value, *caret, BoundarySource::currentValue);
    }
    const auto valueAsRead = reader.value();
    if (valueAsRead && valueAsRead->empty() && caret == 0) {
        return BoundaryEvidence::emptyField();
    }
    if (caret) {
        if (const auto read = windowedRead(context, capture.element, *caret)) {
            return evidenceFromWindows(*read);
        }
    }
    // Some native fields expose nothing but their character count while empty.
    const auto count = reader.characterCount();
    if (isNativeField(host) && count == 0 && caret == 0) {
        return BoundaryEvidence::emptyField();
    }
    return BoundaryEvidence::unknownBoundary();
}

BoundaryCorrection numberedMarkerSplitCorrection(HostSurface host, const std::optional<std::string>& value,
                                                 const std::optional<platform::AXTextRange>& selectedRange,
                                                 const BoundaryEvidence& evidence) {
    const BoundaryCorrection unchanged{evidence, false, false};
    if (host != HostSurface::electronChatComposer || evidence.source != BoundarySource::currentValue ||
        evidence.immediateRight != ImmediateRight::leftBindingPunctClose ||
        evidence.semanticPrev != SemanticPrev::continuationChar || !value || !selectedRange) {
        return unchanged;
    }
    const auto text = utf16FromUtf8(*value);
    const auto caret = selectedRange->location;
    if (caret <= 0 || caret >= static_cast<std::int64_t>(text.size())) {
        return unchanged;
    }
    const auto end = static_cast<std::size_t>(caret);
    const auto line = std::u16string_view(text).substr(lineStartBefore(text, end), end - lineStartBefore(text, end));
    const auto marker = text[end];
    if (!digitsOnlyPattern().isFoundIn(line) || (marker != u'.' && marker != u')' && marker != u'/')) {
        return unchanged;
    }
    auto corrected = evidence;
    corrected.semanticPrev = SemanticPrev::listMarker;
    return {corrected, true, false};
}

BoundaryCorrection postEnterBoundaryCorrection(HostSurface host, const std::optional<std::string>& value,
                                               const std::optional<platform::AXTextRange>& selectedRange,
                                               const BoundaryEvidence& evidence) {
    const BoundaryCorrection unchanged{evidence, false, false};
    if (host != HostSurface::electronChatComposer || evidence.source != BoundarySource::currentValue || !value ||
        !selectedRange) {
        return unchanged;
    }
    const auto text = utf16FromUtf8(*value);
    const auto length = static_cast<std::int64_t>(text.size());
    const auto caret = selectedRange->location;
    if (caret <= 0 || caret > length) {
        return unchanged;
    }
    const auto tail = std::u16string_view(text).substr(static_cast<std::size_t>(caret));
    if (tail.size() <= 2 && !postEnterShortTailPattern().isFoundIn(tail)) {
        return unchanged;
    }
    bool nearTail = false;
    if (!anyFound(postEnterTailPatterns(), tail)) {
        if (tail.size() > 12 || !anyFound(postEnterNearTailPatterns(), tail)) {
            return unchanged;
        }
        nearTail = true;
    }
    return {evidenceFromUtf16(GraphemeText(text), length, BoundarySource::currentValue), true, nearTail};
}

} // namespace orvane
