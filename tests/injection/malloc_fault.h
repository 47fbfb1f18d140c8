// The Nth malloc of the process failing, for the programs that replace
// malloc, calloc and realloc (malloc_fault.cpp): libtiff, libgeotiff and
// GDAL's C code allocate with malloc, and operator new takes its blocks from
// malloc too.
#pragma once

namespace tessella::test {

// From now on the nth malloc fails (counting from 1); 0: none.
void FailMallocAt(long nth);
// Counts mallocs from now on without failing any, until MallocsCounted.
void StartCountingMallocs();
// The mallocs since FailMallocAt or StartCountingMallocs; stops counting.
long MallocsCounted();

}  // namespace tessella::test
