#pragma once
// For the tests: the largest block of memory allocated while a function
// runs, so that a test can tell that a limit held before the memory it
// guards was allocated.  Only AddressSanitizer's allocator tells (the tests
// run under it); elsewhere the answer is -1.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

#if defined(__SANITIZE_ADDRESS__)
// From AddressSanitizer's interface (GCC ships no header for it).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
#endif

namespace qv::testallocation {

inline std::atomic<bool> Watching{false};
inline std::atomic<size_t> Largest{0};

inline int64_t LargestAllocation(const std::function<void()>& fn) {
#if defined(__SANITIZE_ADDRESS__)
  static const bool hooked =
      __sanitizer_install_malloc_and_free_hooks(
          [](const volatile void*, size_t size) {
            if (!Watching) return;
            size_t seen = Largest;
            while (size > seen && !Largest.compare_exchange_weak(seen, size)) {
            }
          },
          [](const volatile void*) {}) != 0;
#else
  constexpr bool hooked = false;
#endif
  Largest = 0;
  Watching = true;
  fn();
  Watching = false;
  return hooked ? static_cast<int64_t>(Largest.load()) : -1;
}

}  // namespace qv::testallocation
