/*
 * Keeps one process-wide override of the native platform; nested ScopedPlatform objects must end
 * in reverse order, as each restores its predecessor.
 */
#include "platform/Platform.h"

namespace vandu {

namespace {
Platform* current = nullptr;
}

Platform& platform() { return current ? *current : nativePlatform(); }

ScopedPlatform::ScopedPlatform(Platform& replacement) : previous_(current) {
  current = &replacement;
}

ScopedPlatform::~ScopedPlatform() { current = previous_; }

}  // namespace vandu
