#include "tree/HeapThresholds.h"

#include <malloc.h>

void SetHeapThresholds()
{
    // The start-up makes and frees many blocks of a few hundred kilobytes (the
    // platform converts the icon's every size for each window it maps, and the
    // splash is decoded): with the C library's starting thresholds each such
    // block got freshly mapped pages and the heap's top went back to the
    // system after each free, so the same memory was faulted in over and
    // over. The library raises its thresholds by itself as large blocks are
    // freed (the mmap threshold to the size of each such block, up to 32 MiB
    // on 64-bit, the trim threshold to twice it); these are the highest values
    // it can reach. Setting them turns its own raising off; lower fixed values
    // would map every large block of a document load afresh.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
}
