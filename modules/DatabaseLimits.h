// Bounds on lists of a module database that a file can grow at will but no
// view can use at that size: each is checked once the database is read, and
// a database past one is refused with the limit and its file named, before
// any view builds from it. Called by TDbEcu's loaders; no lock needed (the
// tree is not shared yet).
#pragma once

#include <string>

class TDbTree;

namespace DatabaseLimits {

// Dashboard items of all pages together, the pages counted: each is a
// widget of its own, built for every document window, items that overlap
// are painted over each other at a cost that grows with their square, and a
// page of thousands shows nothing a technician can read.
inline constexpr int kMaxDashboardItems = 1024;

// The refusal for the database read into `tree` from the file `fileName`
// (without folder), or an empty text when it is within every bound.
std::string Refusal(TDbTree& tree, const std::string& fileName);

} // namespace DatabaseLimits
