// When the sums of the interval scans are free of rounding.
#pragma once

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>

// The exponent of the lowest set bit of a finite, non-zero x: x is a whole
// multiple of 2^LowestBitExponent(x).
inline int LowestBitExponent(double x) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    const int field = static_cast<int>((bits >> 52) & 0x7ff);
    std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    int exponent = -1074; // of the lowest mantissa bit of a subnormal number
    if (field != 0) {
        mantissa |= std::uint64_t{1} << 52;
        exponent = field - 1075;
    }
    return exponent + std::countr_zero(mantissa);
}

// Whether the scans of a profile against a level compute every sum exactly.
//
// Let every value and the level be whole multiples of q = 2^b (b the lowest
// bit exponent over all of them). Every quantity a scan adds or subtracts is
// then a whole multiple of q: the prefix sums ps[j], the products j * level,
// t(j) = ps[j] - j * level, the deviations d_i = values[i] - level and the
// running sum S of an interval, which is always one of d_i, -t(i - 1) and
// t(j) - t(i - 1) (the sum of the deviations over i .. j). None of them is
// larger than 2 M, M = sum |values| + (count + 1) |level|. A whole multiple of
// q below 2^53 q in size is a double, so when 2 M < 2^53 q every one of these
// operations has an exact result that is representable, and is exact: the
// running sum at every end is exactly the interval's sum of deviations,
// whatever the path of jumps that reached it. (The check below asks for M
// at most 2^50 q, far inside, so that the rounding of M's own sum, at most a
// relative count * 2^-53, cannot matter.) Products j * level are exact too:
// j is a whole number below 2^31, level = m 2^e with e >= b, so the product
// m j 2^e is a multiple of q below 2^53 q, whose integer part m j then has at
// most 53 bits.
class CExactSums {
public:
    // values: count doubles (the loss scanner's negated values give the same
    // answers: negation keeps the bits that matter here).
    void Reset(const double* values, int count) {
        m_nCount = count > 0 ? count : 0;
        m_nLowBit = INT_MAX;
        m_mass = 0.0;
        m_bFinite = true;
        for (int i = 0; i < m_nCount; ++i) {
            const double x = values[i];
            if (!std::isfinite(x)) {
                m_bFinite = false;
                return;
            }
            if (x != 0.0) {
                const int low = LowestBitExponent(x);
                m_nLowBit = low < m_nLowBit ? low : m_nLowBit;
            }
            m_mass = m_mass + std::fabs(x);
        }
    }

    // Whether every sum that a scan of the profile against level forms is
    // exact (see above).
    bool Exact(double level) const {
        if (!m_bFinite || !std::isfinite(level))
            return false;
        int low = m_nLowBit;
        if (level != 0.0) {
            const int own = LowestBitExponent(level);
            low = own < low ? own : low;
        }
        if (low == INT_MAX)
            return true; // every value and the level are 0
        const double mass = m_mass + (m_nCount + 1.0) * std::fabs(level);
        return mass <= std::ldexp(1.0, low + 50 < 1023 ? low + 50 : 1023);
    }

private:
    int m_nCount = 0;
    int m_nLowBit = INT_MAX; // over the non-zero values; INT_MAX when none
    double m_mass = 0.0;     // sum of |values|, added from left to right
    bool m_bFinite = true;
};
