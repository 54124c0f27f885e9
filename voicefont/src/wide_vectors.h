#pragma once
// Signal loops built twice where the processor may have wider vectors: the
// same products and sums in the same order, four double lanes a step
// instead of two; the loader picks the copy the processor runs.
#if defined(__x86_64__)
#define VC_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define VC_WIDE_VECTORS
#endif

namespace voicefont {

// Four doubles, each lane added and multiplied on its own as a double
// would be.
using V4d = double __attribute__((vector_size(32)));
using V4f = float __attribute__((vector_size(16)));

}  // namespace voicefont
