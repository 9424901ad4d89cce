#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <string_view>
#include <vector>

namespace orvane {

// Splits `text` at every character that is neither a letter nor a number in the Unicode sense (Cyrillic letters and
// other scripts' digits are word characters; a change of letter case is not a boundary). At most `maxSplits` splits
// are made, the rest stays in the last piece; with `omittingEmpty`, empty pieces are dropped and do not count as
// splits. Pieces are views into `text`.
std::vector<std::string_view>
splitIntoAlphanumericWords(std::string_view text, std::size_t maxSplits = std::numeric_limits<std::size_t>::max(),
                           bool omittingEmpty = true);

// True when some Unicode scalar of `text` is not in the set that `inSet` describes. Ill-formed UTF-8 counts as
// U+FFFD.
bool containsCharacterOutside(std::string_view text, const std::function<bool(char32_t)>& inSet);

} // namespace orvane
