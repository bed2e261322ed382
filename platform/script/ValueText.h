// Script values as text for people: the result that cscript-run prints, the
// value that the script debugger's Evaluate shows. Arrays show as their
// elements in brackets, separated by ", " ("[1, [2, \"a\"]]"), nested to any
// depth: a script can build an array as deep as its memory allows
// ("a = [a]" in a loop), so the nesting is walked in a loop, not by
// recursion.
//
// The text is bounded: an array may hold one string many times, which costs
// its script the string's bytes once and the text as many times (4,096
// references to a string of 1 MiB would be 4 GiB). A text that would pass
// the bound ends at it with a mark; what a single element adds may pass it
// before it is cut.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/script/Variant.h"

namespace cscript {

// Appends the text of a value that is no array.
using LeafText = std::function<void(std::string& out, const Variant& value)>;

// The most characters of a text shown, before the mark that it was cut.
inline constexpr std::size_t kShownTextLimit = std::size_t{4} << 20;
inline constexpr std::string_view kShownTextCut = "... (cut)";

std::string BracketedText(const Variant& value, const LeafText& leaf, std::size_t limit = kShownTextLimit);

}  // namespace cscript
