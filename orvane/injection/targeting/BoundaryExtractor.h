#pragma once

#include "orvane/injection/targeting/FocusedElementCapture.h"
#include "orvane/injection/targeting/InsertionPlanningRecords.h"
#include "orvane/injection/targeting/TimedAXRead.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// Describes the text around the caret of the focused field: the classes of the characters left and right of it, what
// follows the whitespace on the right, what the line up to the caret amounts to, and where the evidence came from.
// Each failed read lowers the evidence one step: the whole value, small windows around the caret, an empty native
// field, the unknown boundary. Stateless; main thread; never fails.
class BoundaryExtractor {
public:
    static constexpr std::int64_t kWindowUnits = 5;
    static constexpr std::int64_t kLinePrefixUnits = 64;

    // Text read in small windows around the caret when the whole value is not available (UTF-8 texts, UTF-16 counts).
    struct WindowedRead {
        std::string leftWindow;  // up to 5 units before the caret; empty when the caret is at 0
        std::string rightWindow; // up to 5 units from the caret on
        bool lineStartReached = false;
        bool valueEndReached = false;
        std::optional<std::string> linePrefixUpToCursor =
            std::nullopt; // up to 64 units before the caret; absent when unreadable
        std::int64_t linePrefixUTF16Length = 0;

        friend bool operator==(const WindowedRead&, const WindowedRead&) = default;
    };

    // At most seven accessibility reads; only the capture's element is read.
    static BoundaryEvidence extractBoundary(const AXReadContext& context, const FocusedElementCapture& capture,
                                            HostSurface host);
    // The evidence of a known text with the caret at a UTF-16 offset (clamped into the text).
    static BoundaryEvidence evidenceFromText(std::string_view text, std::int64_t caret, BoundarySource source);
    static std::optional<WindowedRead> windowedRead(const AXReadContext& context, const platform::AXElement& element,
                                                    std::int64_t caret);
    static BoundaryEvidence evidenceFromWindows(const WindowedRead& read);
};

struct BoundaryCorrection {
    BoundaryEvidence evidence;
    bool applied = false;
    // The post-Enter correction matched only the looser near-tail patterns.
    bool nearTailMatch = false;

    friend bool operator==(const BoundaryCorrection&, const BoundaryCorrection&) = default;
};

// An Electron chat composer reports a numbered-list marker split at the caret ("1|." right after typing "1."): the
// line before the caret is then a list marker, not a word in progress.
BoundaryCorrection numberedMarkerSplitCorrection(HostSurface host, const std::optional<std::string>& value,
                                                 const std::optional<platform::AXTextRange>& selectedRange,
                                                 const BoundaryEvidence& evidence);
// An Electron chat composer reports the caret in front of a line break the user has just typed: the evidence is
// taken again as if the caret stood at the end of the value.
BoundaryCorrection postEnterBoundaryCorrection(HostSurface host, const std::optional<std::string>& value,
                                               const std::optional<platform::AXTextRange>& selectedRange,
                                               const BoundaryEvidence& evidence);

} // namespace orvane
