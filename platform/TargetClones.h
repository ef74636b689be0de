#pragma once

// Marks a function to be compiled for AVX2 and for the baseline, the form chosen when the program is
// loaded. Under ThreadSanitizer that choice runs before the sanitizer's runtime is ready and crashes
// the program at start, so that build keeps the baseline form alone.
#if defined(__SANITIZE_THREAD__)
#define TARGET_CLONES_AVX2
#else
#define TARGET_CLONES_AVX2 __attribute__((target_clones("avx2", "default")))
#endif
