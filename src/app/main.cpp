#include <new>

#include "app/RunDriver.h"
#include "diag/DebugLog.h"
#include "platform/Platform.h"

namespace {

// Out of memory, the run ends with one line and a failure status; the log
// keeps every line printed before it. What the failed walk held is freed
// by then, so the line itself finds the little memory it needs; if not, it
// goes to standard error as it is.
int outOfMemory() {
  static constexpr char kLine[] = "ERROR: Out of memory! The run ends here.";
  try {
    vandu::printAndLog(kLine);
  } catch (const std::bad_alloc&) {
    static constexpr char kRaw[] = "ERROR: Out of memory! The run ends here.\n";
    vandu::platform().writeError(kRaw, sizeof kRaw - 1);
  }
  vandu::logClose();
  return vandu::kStatusFailed;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return vandu::vanduMain(argc, argv);
  } catch (const std::bad_alloc&) {
    return outOfMemory();
  }
}
