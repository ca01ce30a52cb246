#pragma once
// The transform sizes the convolver tries.

#include <cstddef>

namespace tapverb {

constexpr std::size_t kSmallestFft = 128;
constexpr std::size_t kLargestFft = std::size_t(1) << 22;

}  // namespace tapverb
