// Where a pattern first occurs in a text, in time linear in the text
// whatever the two hold: Pos is handed texts and patterns as long as a
// script's memory allows, and repetitive ones ("aaa...ab" in "aaa...a")
// would make a plain search cost the text's length times the pattern's.
// Runs on the thread of the script; `stop` is asked now and then, and when
// it answers true the search gives up.
#pragma once

#include <cstddef>
#include <string_view>

namespace cscript {

// The offset of the first occurrence of pattern in text, or npos when there
// is none or the search was stopped. An empty pattern occurs at 0.
std::size_t FindText(std::string_view text, std::string_view pattern, bool (*stop)());

}  // namespace cscript
