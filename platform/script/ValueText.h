// Script values as text for people: the result that cscript-run prints, the
// value that the script debugger's Evaluate shows. Arrays show as their
// elements in brackets, separated by ", " ("[1, [2, \"a\"]]"), nested to any
// depth: a script can build an array as deep as its memory allows
// ("a = [a]" in a loop), so the nesting is walked in a loop, not by
// recursion.
#pragma once

#include <functional>
#include <string>

#include "platform/script/Variant.h"

namespace cscript {

// Appends the text of a value that is no array.
using LeafText = std::function<void(std::string& out, const Variant& value)>;

std::string BracketedText(const Variant& value, const LeafText& leaf);

}  // namespace cscript
