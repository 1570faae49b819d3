// Preloaded into a program (LD_PRELOAD), counts the heap it holds: the most
// bytes it ever had allocated at once, as the allocator's usable sizes, and
// at exit writes that figure to the file that PEAK_HEAP_FILE names. Unlike
// the resident size, the figure is the same for the same allocations in the
// same order, so a one-thread run gives it exactly, run after run.
#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);
}

namespace {

std::atomic<long long> live{0};
std::atomic<long long> peak{0};

void* added(void* block) {
  if (block == nullptr) return block;
  const long long now =
      live.fetch_add(static_cast<long long>(malloc_usable_size(block))) +
      static_cast<long long>(malloc_usable_size(block));
  long long seen = peak.load();
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
  return block;
}

void removed(void* block) {
  if (block != nullptr) {
    live.fetch_sub(static_cast<long long>(malloc_usable_size(block)));
  }
}

// The file's name, taken at start, and the library's variables taken out of
// the environment, so that the programs this one starts count nothing.
char peakFile[4096];

__attribute__((constructor)) void takeSettings() {
  if (const char* path = std::getenv("PEAK_HEAP_FILE")) {
    std::snprintf(peakFile, sizeof peakFile, "%s", path);
  }
  unsetenv("PEAK_HEAP_FILE");
  unsetenv("LD_PRELOAD");
}

__attribute__((destructor)) void writePeak() {
  if (peakFile[0] == '\0') return;
  if (std::FILE* out = std::fopen(peakFile, "w")) {
    std::fprintf(out, "%lld\n", peak.load());
    std::fclose(out);
  }
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) { return added(__libc_malloc(size)); }

void* calloc(std::size_t count, std::size_t size) {
  return added(__libc_calloc(count, size));
}

void* realloc(void* block, std::size_t size) {
  const std::size_t before = block ? malloc_usable_size(block) : 0;
  void* moved = __libc_realloc(block, size);
  // A failed realloc keeps the old block; a size of 0 frees it.
  if (moved == nullptr && size != 0) return nullptr;
  live.fetch_sub(static_cast<long long>(before));
  return added(moved);
}

void free(void* block) {
  removed(block);
  __libc_free(block);
}

void* memalign(std::size_t alignment, std::size_t size) {
  return added(__libc_memalign(alignment, size));
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
  return memalign(alignment, size);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  void* block = memalign(alignment, size);
  if (block == nullptr) return 12;  // ENOMEM
  *out = block;
  return 0;
}

}  // extern "C"
