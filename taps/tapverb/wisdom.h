#pragma once
// FFTW's wisdom for the convolver's transforms: the plans its planner
// chooses for every transform size, in place on buffers aligned as the
// convolver's, recorded when the suite is built. With it the planner need
// not search again, a search that takes as long as a dozen transforms of
// 2^17 points. Wisdom only names a choice: where it does not fit the FFTW
// or the processor a run finds, the planner searches as it would without,
// and the sums are exact whichever plan computes them.

#include <cstddef>

namespace tapverb {

// The wisdom for transforms of `size` points (a power of two), or "" where
// none was recorded.
const char* wisdom_for(std::size_t size);

}  // namespace tapverb
