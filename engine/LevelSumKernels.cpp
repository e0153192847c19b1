#include "engine/LevelSumKernels.h"

#include "engine/CpuFeatures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {
constexpr double kFloatMax = std::numeric_limits<float>::max();
constexpr double kDoubleMax = std::numeric_limits<double>::max();

// A single-precision number at or above a finite t: t moved up by more than
// half a single-precision step (|t| 2^-23, and 2^-148 for numbers below the
// normal single range), then rounded to nearest; beyond the single range an
// infinity above and the most negative single below. (The exact next single
// above t is not needed: any number at or above t bounds it.)
inline double RaisedForFloat(double t, double absT) {
    const double y = t + (absT * 0x1p-23 + 0x1p-148);
    if (y > kFloatMax)
        return std::numeric_limits<double>::infinity();
    return y < -kFloatMax ? -kFloatMax : y;
}

// t(j) = ps[j] - j * level (the very expression of the scan) for j = start
// .. start+len-1, side by side in vectors of lanes, as upper bounds in
// single precision (RaisedForFloat, then converted) into out. Sets *maxAbs to
// the largest |t| and |out| and returns true; false when a t is not finite.
template <class V, class VF, class VI>
inline __attribute__((always_inline)) bool
LevelSumBlocks(const double* ps, int start, int len, double level, float* out, double* maxAbs) {
    constexpr int kLanes = static_cast<int>(sizeof(V) / sizeof(double));
    V m{};
    VI ok = VI{} == VI{}; // all lanes true
    V jv;
    for (int l = 0; l < kLanes; ++l)
        jv[l] = start + l;
    int x = 0;
    for (; x + kLanes <= len; x += kLanes) {
        V p;
        std::memcpy(&p, ps + start + x, sizeof p);
        const V t = p - jv * level;
        jv += static_cast<double>(kLanes);
        const V a = (V)((VI)t & ~(VI{} + static_cast<long long>(0x8000000000000000ULL)));
        ok &= a <= kDoubleMax;
        V y = t + (a * 0x1p-23 + 0x1p-148);
        y = y < -kFloatMax ? V{} - kFloatMax : y;
        y = y > kFloatMax ? V{} + std::numeric_limits<double>::infinity() : y;
        const VF f = __builtin_convertvector(y, VF);
        std::memcpy(out + x, &f, sizeof f);
        const V fd = __builtin_convertvector(f, V);
        const V af = (V)((VI)fd & ~(VI{} + static_cast<long long>(0x8000000000000000ULL)));
        m = a > m ? a : m;
        m = af > m ? af : m;
    }
    double most = 0.0;
    bool finite = true;
    for (int l = 0; l < kLanes; ++l) {
        most = std::max(most, m[l]);
        finite = finite && ok[l] != 0;
    }
    for (; x < len; ++x) {
        const int j = start + x;
        const double t = ps[j] - j * level;
        const double a = std::fabs(t);
        finite = finite && a <= kDoubleMax;
        const float f = static_cast<float>(RaisedForFloat(t, a));
        out[x] = f;
        most = std::max(most, std::max(a, std::fabs(static_cast<double>(f))));
    }
    *maxAbs = most;
    return finite;
}

using VD2 = double __attribute__((vector_size(16)));
using VF2 = float __attribute__((vector_size(8)));
using VI2 = long long __attribute__((vector_size(16)));

bool LevelSumsBaseline(const double* ps, int start, int len, double level, float* out,
                       double* maxAbs) {
    return LevelSumBlocks<VD2, VF2, VI2>(ps, start, len, level, out, maxAbs);
}

#if defined(__GNUC__) && defined(__x86_64__)
using VD4 = double __attribute__((vector_size(32)));
using VF4 = float __attribute__((vector_size(16)));
using VI4 = long long __attribute__((vector_size(32)));

__attribute__((target("avx2"))) bool LevelSumsAvx2(const double* ps, int start, int len,
                                                   double level, float* out, double* maxAbs) {
    return LevelSumBlocks<VD4, VF4, VI4>(ps, start, len, level, out, maxAbs);
}
#endif

} // namespace

bool FillLevelSums(const double* ps, int start, int len, double level, float* out, double* maxAbs) {
#if defined(__GNUC__) && defined(__x86_64__)
    if (HasAvx2())
        return LevelSumsAvx2(ps, start, len, level, out, maxAbs);
#endif
    return LevelSumsBaseline(ps, start, len, level, out, maxAbs);
}
