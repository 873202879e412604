// Instruction sets beyond the build's baseline, asked of the processor once.
// Code for them is compiled with a target attribute and taken only when the
// answer is yes; a build with JFIFENC_NO_SIMD never asks, and one with
// JFIFENC_NO_AVX2 answers no, so that the loops built for the baseline are
// tested on a processor that has AVX2 too.
#pragma once

#if defined(__SSE2__) && !defined(JFIFENC_NO_SIMD)
inline bool cpu_has_avx2()
{
#if defined(JFIFENC_NO_AVX2)
    return false;
#else
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
#endif
}
#endif
