#pragma once
// Marks a function to be built for the vector units the machine has as well
// as for the oldest, the loader choosing at start: the same IEEE operations
// in the same order, so the same bits, only more values at a time. A
// ThreadSanitizer build cannot start a program whose functions the loader
// chooses before the sanitizer runs, so its builds take the plain one alone
// (and so test it).

#if defined(__SANITIZE_THREAD__)
#define SUITE_VECTOR_CLONES
#else
#define SUITE_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#endif
