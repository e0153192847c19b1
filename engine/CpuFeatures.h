// Processor features the vector kernels choose their code by at run time.
#pragma once

#if defined(__GNUC__) && defined(__x86_64__)
// True on processors with AVX2 (the build's baseline is plain x86-64).
inline bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif
