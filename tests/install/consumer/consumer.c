/* A host built against an installed Tessella: it checks the library it runs
 * with is the one its header describes, then builds a small layer and reads
 * it back whole. */
#include <stdio.h>
#include <string.h>

#include <tessella.h>

#define TEXT(x) #x
#define VERSION_TEXT(a, b, c) TEXT(a) "." TEXT(b) "." TEXT(c)

int main(void) {
    const char* expected =
        VERSION_TEXT(TESSELLA_VERSION_MAJOR, TESSELLA_VERSION_MINOR, TESSELLA_VERSION_PATCH);
    if (strcmp(GetTessellaVersion(), expected) != 0) {
        fprintf(stderr, "library %s, header %s\n", GetTessellaVersion(), expected);
        return 1;
    }
    LayerHandle* handle = LayerCreateCombination();
    const float row0[3] = {1, 2, 3}, row1[3] = {4, 5, 6};
    LayerStartBuild(handle, NULL, NULL, 3, 2);
    LayerSetRow(handle, 0, row0);
    LayerSetRow(handle, 1, row1);
    LayerCompleteAndNormalize(handle, 0);
    float grid[6] = {0};
    LayerGetFloatGrid(handle, grid);
    float low = 0, high = 0;
    GetLayerValueRange(handle, &low, &high);
    LayerDispose(handle);
    if (grid[0] != 1 || grid[5] != 6 || low != 1 || high != 6) {
        fprintf(stderr, "unexpected grid or range\n");
        return 1;
    }
    printf("tessella %s\n", GetTessellaVersion());
    return 0;
}
