#include "taps/tapverb/memory.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace tapverb {

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

}  // namespace

void* big_alloc(std::size_t bytes) {
  if (bytes == 0) bytes = 1;
  if (bytes < kHugePage) {
    // 64 bytes: a cache line, and more than any SIMD width FFTW uses.
    void* p = std::aligned_alloc(64, (bytes + 63) / 64 * 64);
    if (p == nullptr) throw std::bad_alloc();
    return p;
  }
  const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* p = std::aligned_alloc(kHugePage, rounded);
  if (p == nullptr) throw std::bad_alloc();
  // Only advice: where huge pages are not to be had, small ones serve.
  ::madvise(p, rounded, MADV_HUGEPAGE);
  return p;
}

void BigFree::operator()(void* p) const { std::free(p); }

}  // namespace tapverb
