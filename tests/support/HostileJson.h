#pragma once

// Documents no reader of outside JSON may accept, derived from one well-formed document of the reader's format.

#include <functional>
#include <string>
#include <string_view>

namespace orvane::testsupport {

// Whether the 64 MiB array is among the variants. Entry points that only wrap one already tested with it leave it
// out: copying it costs more than everything else in the table.
enum class HugeArray { included, leftOut };

// Calls `visit` with a name and a text for each hostile variant of `wellFormed`: every number in turn replaced by one
// beyond double range (both signs) or by nesting 100,000 arrays deep, a trailing garbage byte and a trailing NUL
// byte, invalid UTF-8 inside the first string, the document nested 100,000 arrays deep, and a 64 MiB array of zeros
// (built once per test binary and shared).
void forEachHostileJson(std::string_view wellFormed,
                        const std::function<void(std::string_view name, std::string_view text)>& visit,
                        HugeArray huge = HugeArray::included);

// The shared 64 MiB array of zeros.
const std::string& hugeJsonArray();

} // namespace orvane::testsupport
