#pragma once
// The program's road over the installation in `folder` (Road.cpp), run in the
// measured process: it leaves its outcome as one line in "outcome.txt" there
// and returns the process's exit code.

#include <string>

int RunRoad(const std::string& folder);
