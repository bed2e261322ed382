// The C library's heap thresholds the program runs with.
#pragma once

// Keeps freed heap memory in the process for reuse: the program's main calls
// it first, before the application object exists; benchmarks that measure
// what the program does call it too.
void SetHeapThresholds();
