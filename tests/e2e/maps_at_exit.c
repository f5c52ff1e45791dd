/* Preloaded into the program by the on-demand tests: as the program exits,
 * copies its memory map to $QUORVA_TEST_MAPS_OUT, so a test sees every
 * library the command loaded, also those opened on demand. */
#include <stdio.h>
#include <stdlib.h>

__attribute__((destructor)) static void copyMaps(void) {
  const char* target = getenv("QUORVA_TEST_MAPS_OUT");
  if (!target) return;
  FILE* in = fopen("/proc/self/maps", "r");
  FILE* out = fopen(target, "w");
  if (in && out) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) fwrite(buffer, 1, n, out);
  }
  if (in) fclose(in);
  if (out) fclose(out);
}
