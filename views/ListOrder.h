// The order of the program's sorted lists (selectors and choice boxes):
// without regard to letter case, accented letters included, as the
// platform's sorted lists order them. Every sorted list uses this one
// comparison, so that the same names come out in the same order everywhere.
#pragma once

#include <string>

// Negative, zero or positive as a sorts before, equal to or after b
// (Windows-1252 texts).
int CompareListText(const std::string& a, const std::string& b);
