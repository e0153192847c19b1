#include "engine/RangeExtremes.h"

#include <algorithm>
#include <limits>

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();

// A deviation as the scan of the given side computes it. It does not fall
// as the value rises (gain) or falls (loss), since rounding is monotone.
inline double Deviation(double v, double level, int sign) {
    return sign > 0 ? v - level : -v - -level;
}
} // namespace

void CRangeExtremes::Reset(const double* values, int count) {
    m_pValues = values;
    m_nCount = count > 0 ? count : 0;
    const int blocks = (m_nCount + kBlock - 1) / kBlock;
    m_nLeaves = 1;
    while (m_nLeaves < blocks)
        m_nLeaves *= 2;
    const size_t nodes = 2 * static_cast<size_t>(m_nLeaves);
    m_max.Reserve(nodes, false);
    m_min.Reserve(nodes, false);
    for (int b = 0; b < m_nLeaves; ++b) {
        double lo = kInf;
        double hi = -kInf;
        const int to = std::min((b + 1) * kBlock, m_nCount);
        for (int i = b * kBlock; i < to; ++i) {
            lo = std::min(lo, values[i]);
            hi = std::max(hi, values[i]);
        }
        m_min[static_cast<size_t>(m_nLeaves + b)] = lo;
        m_max[static_cast<size_t>(m_nLeaves + b)] = hi;
    }
    for (size_t k = static_cast<size_t>(m_nLeaves) - 1; k >= 1; --k) {
        m_min[k] = std::min(m_min[2 * k], m_min[2 * k + 1]);
        m_max[k] = std::max(m_max[2 * k], m_max[2 * k + 1]);
    }
}

// The least and largest value of positions first .. stop-1.
void CRangeExtremes::Extremes(int first, int stop, double* lo, double* hi) const {
    double a = kInf;
    double b = -kInf;
    const int lb = first / kBlock;
    const int rb = (stop - 1) / kBlock;
    const int headEnd = lb == rb ? stop : (lb + 1) * kBlock;
    for (int i = first; i < headEnd; ++i) {
        a = std::min(a, m_pValues[i]);
        b = std::max(b, m_pValues[i]);
    }
    if (lb != rb) {
        for (int i = rb * kBlock; i < stop; ++i) {
            a = std::min(a, m_pValues[i]);
            b = std::max(b, m_pValues[i]);
        }
        // The whole blocks lb+1 .. rb-1, bottom up.
        size_t l = static_cast<size_t>(m_nLeaves + lb + 1);
        size_t r = static_cast<size_t>(m_nLeaves + rb);
        while (l < r) {
            if ((l & 1) != 0) {
                a = std::min(a, m_min[l]);
                b = std::max(b, m_max[l]);
                ++l;
            }
            if ((r & 1) != 0) {
                --r;
                a = std::min(a, m_min[r]);
                b = std::max(b, m_max[r]);
            }
            l >>= 1;
            r >>= 1;
        }
    }
    *lo = a;
    *hi = b;
}

void CRangeExtremes::BestDeviation(int first, int stop, double level, int sign, double* dev,
                                   int* pos) const {
    double lo;
    double hi;
    Extremes(first, stop, &lo, &hi);
    // The largest deviation is that of the largest value (gain) or of the
    // least (loss); the first position that reaches it is the first whose
    // deviation is at least as large.
    const double best = Deviation(sign > 0 ? hi : lo, level, sign);
    *dev = best;
    const auto reaches = [&](size_t node) {
        return Deviation(sign > 0 ? m_max[node] : m_min[node], level, sign) >= best;
    };
    const int lb = first / kBlock;
    const int rb = (stop - 1) / kBlock;
    const int headEnd = lb == rb ? stop : (lb + 1) * kBlock;
    for (int i = first; i < headEnd; ++i)
        if (Deviation(m_pValues[i], level, sign) >= best) {
            *pos = i;
            return;
        }
    if (lb + 1 < rb) {
        // The nodes that cover the blocks lb+1 .. rb-1, in order: those met
        // from the left as they are met, those from the right in reverse.
        size_t left[64];
        size_t right[64];
        int nl = 0;
        int nr = 0;
        size_t l = static_cast<size_t>(m_nLeaves + lb + 1);
        size_t r = static_cast<size_t>(m_nLeaves + rb);
        while (l < r) {
            if ((l & 1) != 0)
                left[nl++] = l++;
            if ((r & 1) != 0)
                right[nr++] = --r;
            l >>= 1;
            r >>= 1;
        }
        while (nr > 0)
            left[nl++] = right[--nr];
        for (int k = 0; k < nl; ++k) {
            size_t node = left[k];
            if (!reaches(node))
                continue;
            while (node < static_cast<size_t>(m_nLeaves))
                node = reaches(2 * node) ? 2 * node : 2 * node + 1;
            const int block = static_cast<int>(node) - m_nLeaves;
            for (int i = block * kBlock;; ++i)
                if (Deviation(m_pValues[i], level, sign) >= best) {
                    *pos = i;
                    return;
                }
        }
    }
    for (int i = rb * kBlock; i < stop; ++i)
        if (Deviation(m_pValues[i], level, sign) >= best) {
            *pos = i;
            return;
        }
    *pos = first; // not reached: best is one of the range's deviations
}
