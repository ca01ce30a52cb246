#pragma once
// Large buffers (transform buffers, blocks of sums, kept sums) in huge pages
// where the system offers them: a render first touches hundreds of
// megabytes, and in 4 KiB pages the page faults of all threads queue up in
// the kernel longer than the transforms take. The bytes are left
// uninitialised.

#include <cstddef>
#include <memory>

namespace tapverb {

// Throws std::bad_alloc when the memory cannot be had.
void* big_alloc(std::size_t bytes);

struct BigFree {
  void operator()(void* p) const;
};

template <typename T>
using BigArray = std::unique_ptr<T[], BigFree>;

template <typename T>
BigArray<T> big_array(std::size_t count) {
  return BigArray<T>(static_cast<T*>(big_alloc(count * sizeof(T))));
}

}  // namespace tapverb
