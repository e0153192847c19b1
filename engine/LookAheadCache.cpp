#include "engine/LookAheadCache.h"

#include "engine/CpuFeatures.h"

#include <algorithm>
#include <cstring>

namespace {

// The single-precision number nearest 0.01, widened: the floor of every
// look-ahead bound.
constexpr double kLookAheadFloor = static_cast<double>(0.01f);

// Slightly below 1. For best > 0 and k >= 1, fl(fl(best * kShrink) * k) is
// below best * k even after both roundings (each at most a factor 1 + 2^-53),
// so total < that product proves total / k < best, and since rounding is
// monotone, fl(total / k) <= best: the division cannot replace best and is
// left out. The product stays a normal number because best >= the floor.
constexpr double kShrink = 1.0 - 0x1p-40;

// One position's gain and loss bounds, scalar. The loss scanner's values are
// the exact negations of the gain scanner's, so its totals and means are the
// exact negations too: its bound is the largest -mean.
inline void LookAheadOne(const double* v, int n, int maxStep, int i, double* gain, double* loss) {
    double gb = kLookAheadFloor;
    double lb = kLookAheadFloor;
    double gbs = gb * kShrink;
    double lbs = lb * kShrink;
    double total = 0.0;
    for (int k = 1; k <= maxStep && i + k < n; ++k) {
        total = total + v[i + k];
        const double kd = k;
        // Neither mean can beat its bound (false for a NaN total, which then
        // takes the division as the plain pass does).
        if (total < gbs * kd && total > -(lbs * kd))
            continue;
        const double mean = total / k;
        if (mean > gb) {
            gb = mean;
            gbs = gb * kShrink;
        }
        if (-mean > lb) {
            lb = -mean;
            lbs = lb * kShrink;
        }
    }
    gain[i] = gb;
    if (loss != nullptr)
        loss[i] = lb;
}

// Neighbouring positions side by side: kUnroll vectors of lanes, each lane
// one position with its own left-to-right total, so every lane computes
// exactly the scalar sequence of LookAheadOne. Handles the blocks of
// positions from on, up to to, whose whole reach (maxStep values) lies inside
// the array, and returns the first position it left to the caller.
constexpr int kUnroll = 4;

template <class V>
inline __attribute__((always_inline)) int
LookAheadBlocks(const double* v, int n, int maxStep, int from, int to, double* gain, double* loss) {
    constexpr int kLanes = static_cast<int>(sizeof(V) / sizeof(double));
    constexpr int kBlock = kLanes * kUnroll;
    int i = from;
    for (; i + kBlock <= to && i + kBlock + maxStep <= n; i += kBlock) {
        V gb[kUnroll], lb[kUnroll], gbs[kUnroll], lbs[kUnroll], total[kUnroll];
        for (int u = 0; u < kUnroll; ++u) {
            gb[u] = V{} + kLookAheadFloor;
            lb[u] = gb[u];
            gbs[u] = gb[u] * kShrink;
            lbs[u] = gbs[u];
            total[u] = V{};
        }
        V kv = V{};
        for (int k = 1; k <= maxStep; ++k) {
            kv = kv + 1.0;
            auto skip = total[0] < total[0]; // of the mask type
            for (int u = 0; u < kUnroll; ++u) {
                V x;
                std::memcpy(&x, v + i + u * kLanes + k, sizeof x);
                total[u] = total[u] + x;
                const auto s = (total[u] < gbs[u] * kv) & (total[u] > -(lbs[u] * kv));
                skip = u == 0 ? s : (skip & s);
            }
            long long all = skip[0];
            for (int l = 1; l < kLanes; ++l)
                all &= skip[l];
            if (all != 0)
                continue;
            // Some lane may improve: divide in every lane and replace where
            // the plain pass would (elsewhere the comparisons fail).
            for (int u = 0; u < kUnroll; ++u) {
                const V mean = total[u] / kv;
                gb[u] = mean > gb[u] ? mean : gb[u];
                lb[u] = -mean > lb[u] ? -mean : lb[u];
                gbs[u] = gb[u] * kShrink;
                lbs[u] = lb[u] * kShrink;
            }
        }
        for (int u = 0; u < kUnroll; ++u) {
            std::memcpy(gain + i + u * kLanes, &gb[u], sizeof(V));
            if (loss != nullptr)
                std::memcpy(loss + i + u * kLanes, &lb[u], sizeof(V));
        }
    }
    return i;
}

using V2 = double __attribute__((vector_size(16)));

int LookAheadBlocksBaseline(const double* v, int n, int maxStep, int from, int to, double* gain,
                            double* loss) {
    return LookAheadBlocks<V2>(v, n, maxStep, from, to, gain, loss);
}

#if defined(__GNUC__) && defined(__x86_64__)
// The same code with four lanes per vector, chosen at run time on processors
// with AVX2 (the build's baseline is plain x86-64, with two lanes).
using V4 = double __attribute__((vector_size(32)));

__attribute__((target("avx2"))) int LookAheadBlocksAvx2(const double* v, int n, int maxStep,
                                                        int from, int to, double* gain,
                                                        double* loss) {
    return LookAheadBlocks<V4>(v, n, maxStep, from, to, gain, loss);
}
#endif

// The bounds of positions from .. to-1 (0 <= from <= to <= n).
void FillLookAheadRange(const double* values, int n, int maxStep, int from, int to, double* gain,
                        double* loss) {
#if defined(__GNUC__) && defined(__x86_64__)
    int i = HasAvx2() ? LookAheadBlocksAvx2(values, n, maxStep, from, to, gain, loss)
                      : LookAheadBlocksBaseline(values, n, maxStep, from, to, gain, loss);
#else
    int i = LookAheadBlocksBaseline(values, n, maxStep, from, to, gain, loss);
#endif
    for (; i < to; ++i)
        LookAheadOne(values, n, maxStep, i, gain, loss);
}

} // namespace

void FillLookAheads(const double* values, int count, int maxStep, double* gain, double* loss) {
    const int n = count > 0 ? count : 0;
    FillLookAheadRange(values, n, maxStep < 1 ? 1 : maxStep, 0, n, gain, loss);
}

CLookAheadCache::CLookAheadCache() = default;

void CLookAheadCache::Reset(const double* values, int count, int maxStep) {
    m_values = values;
    m_count = count > 0 ? count : 0;
    m_maxStep = maxStep < 1 ? 1 : maxStep;
    const size_t n = static_cast<size_t>(m_count);
    // Not cleared: an entry is written before it is read.
    m_gain.Reserve(n, false);
    m_loss.Reserve(n, false);
    m_ready.assign((n + kBlock - 1) / kBlock, 0);
}

void CLookAheadCache::FillBlock(int block) {
    const int from = block * kBlock;
    const int to = std::min(from + kBlock, m_count);
    FillLookAheadRange(m_values, m_count, m_maxStep, from, to, m_gain.data(), m_loss.data());
    m_ready[static_cast<size_t>(block)] = 1;
}
