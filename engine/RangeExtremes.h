// The best single deviation of a range, as the interval scans find it.
#pragma once

#include "engine/HugePages.h"

// The largest and least value over blocks of a profile's values, in a binary
// tree over the blocks, so that the best single deviation of any range from
// any level, and the first position that has it, take logarithmic time.
class CRangeExtremes {
public:
    // values: count doubles, read (not copied) while the object is used. The
    // memory of earlier profiles is kept.
    void Reset(const double* values, int count);

    // Over the positions first .. stop-1 (first < stop): the largest
    // deviation of the gain scan (sign > 0: values[i] - level) or of the loss
    // scan (sign < 0: -values[i] - -level), computed as the scans compute
    // it, in *dev, and the first position where it is reached in *pos. The
    // values must be finite.
    void BestDeviation(int first, int stop, double level, int sign, double* dev, int* pos) const;

private:
    static constexpr int kBlock = 32;
    void Extremes(int first, int stop, double* lo, double* hi) const;
    const double* m_pValues = nullptr;
    int m_nCount = 0;
    int m_nLeaves = 1; // a power of two, at least the number of blocks
    // Node k (1 .. 2 m_nLeaves - 1) covers the blocks of its leaves; leaf b
    // is node m_nLeaves + b. Padding leaves hold -inf (largest) and +inf
    // (least).
    TWorkBuffer<double> m_max;
    TWorkBuffer<double> m_min;
};
