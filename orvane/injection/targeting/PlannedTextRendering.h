#pragma once

#include "orvane/injection/targeting/InsertionPlanningRecords.h"

#include <string>
#include <string_view>

namespace orvane {

// Turns a transcript into the payload a delivery route inserts, following the plan: trims leading blanks (unless the
// grammar is raw), applies the casing to the first visible character and the terminator policy to the last one, and
// adds the separator spaces. Pure text processing on whole characters; never fails. Only the plan's grammar, casing,
// terminator and separators are read.
std::string renderPlannedText(std::string_view transcript, const InjectionPlan& plan);

std::string applyCasing(std::string_view text, CasingPolicy casing);
std::string applyTerminatorPolicy(std::string_view text, TerminatorPolicy terminator);
// Whether the text, from the character at `characterIndex` on, begins with a term whose capitals a lower-casing must
// keep, followed by the end of the text or a character that is not a letter.
bool startsWithProtectedTerm(std::string_view text, std::size_t characterIndex);

} // namespace orvane
