/* Prints COUNT names of folders that share one bucket of the table the
   comparison kept before its hash was keyed (FNV-1a folded as h ^ h >> 29,
   in the root), for every table of up to 2^17 buckets. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
static const char set[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
int main(int argc, char** argv) {
  long count = atol(argv[1]), found = 0;
  const uint64_t p = 1099511628211ull, mask = (1u << 17) - 1;
  char name[8] = {0};
  uint64_t h[7];
  h[0] = 1469598103934665603ull;
  for (int a = 0; a < 64; ++a) {
    h[1] = (h[0] ^ (uint8_t)set[a]) * p;
    name[0] = set[a];
    for (int b = 0; b < 64; ++b) {
      h[2] = (h[1] ^ (uint8_t)set[b]) * p;
      name[1] = set[b];
      for (int c = 0; c < 64; ++c) {
        h[3] = (h[2] ^ (uint8_t)set[c]) * p;
        name[2] = set[c];
        for (int d = 0; d < 64; ++d) {
          h[4] = (h[3] ^ (uint8_t)set[d]) * p;
          name[3] = set[d];
          for (int e = 0; e < 64; ++e) {
            h[5] = (h[4] ^ (uint8_t)set[e]) * p;
            name[4] = set[e];
            for (int f = 0; f < 64; ++f) {
              h[6] = (h[5] ^ (uint8_t)set[f]) * p;
              name[5] = set[f];
              for (int g = 0; g < 64; ++g) {
                uint64_t x = (h[6] ^ (uint8_t)set[g]) * p;
                if (((x ^ (x >> 29)) & mask) == 0) {
                  name[6] = set[g];
                  puts(name);
                  if (++found == count) return 0;
                }
              }
            }
          }
        }
      }
    }
  }
  return 1;
}
