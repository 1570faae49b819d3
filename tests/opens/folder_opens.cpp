// Preloaded into a program (LD_PRELOAD), counts its opens of folders (calls
// of openat with O_DIRECTORY, the ones on the way to a folder included) and
// at exit writes the count to the file that FOLDER_OPENS_FILE names. The
// count says how often the walk opened each folder, whichever threads did,
// the same however fast the machine is.
#include <dlfcn.h>
#include <fcntl.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<long long> opens{0};

char countFile[4096];

__attribute__((constructor)) void takeSettings() {
  if (const char* path = std::getenv("FOLDER_OPENS_FILE")) {
    std::snprintf(countFile, sizeof countFile, "%s", path);
  }
  unsetenv("FOLDER_OPENS_FILE");
  unsetenv("LD_PRELOAD");
}

__attribute__((destructor)) void writeCount() {
  if (countFile[0] == '\0') return;
  if (std::FILE* out = std::fopen(countFile, "w")) {
    std::fprintf(out, "%lld\n", opens.load());
    std::fclose(out);
  }
}

using OpenAt = int (*)(int, const char*, int, ...);

int counted(const char* symbol, int at, const char* path, int flags,
            va_list rest) {
  static const auto real = reinterpret_cast<OpenAt>(dlsym(RTLD_NEXT, symbol));
  const mode_t mode =
      (flags & (O_CREAT | O_TMPFILE)) ? va_arg(rest, mode_t) : 0;
  if (flags & O_DIRECTORY) opens.fetch_add(1);
  return real(at, path, flags, mode);
}

}  // namespace

extern "C" {

int openat(int at, const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const int fd = counted("openat", at, path, flags, rest);
  va_end(rest);
  return fd;
}

int openat64(int at, const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const int fd = counted("openat64", at, path, flags, rest);
  va_end(rest);
  return fd;
}

}  // extern "C"
