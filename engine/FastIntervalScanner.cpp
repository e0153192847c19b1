#include "engine/FastIntervalScanner.h"

#include "engine/HugePages.h"
#include "engine/JumpStep.h"
#include "engine/LevelSumKernels.h"
#include "engine/LevelTableStack.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Bands 0 .. kFullBands-1 of a level table have an entry at every position;
// the wider ones are thinned out.
constexpr int kFullBands = 6;

// The most nested level tables a scanner keeps at once.
constexpr size_t kMaxTables = 64;

// Start positions are checked in blocks of kSkipBlock = 2^kNearBands: the
// bands of lengths from kSkipBlock on for the whole block at once, the
// narrower ones start by start.
constexpr int kNearBands = 4;
constexpr int kSkipBlock = 1 << kNearBands;

// A band of lengths that does not stay below the bar as a whole is tried in
// quarters when it spans at least this many lengths.
constexpr int kSplitBand = 16;

// A little below 1: see LengthsBelowBar.
constexpr double kBarShrink = 1.0 - 0x1p-50;

} // namespace

CFastIntervalScanner::CFastIntervalScanner(const double* source, int valueCount, int step, int sign,
                                           double threshold)
    : count(valueCount), maxStep(step < 1 ? 1 : step), scoreThreshold(threshold) {
    Init(source, sign);
    // Bounds of this scanner's own (signed) values: their gain side.
    m_pOwnLookAhead = std::make_unique<CLookAheadCache>();
    m_pOwnLookAhead->Reset(values.data(), static_cast<int>(values.size()), maxStep);
    m_pLookAhead = m_pOwnLookAhead.get();
    m_nSign = 1;
}

CFastIntervalScanner::CFastIntervalScanner(const double* source, int valueCount, int step, int sign,
                                           double threshold, CLookAheadCache* sharedLookAhead)
    : scoreThreshold(threshold) {
    Reset(source, valueCount, step, sign, threshold, sharedLookAhead);
}

CFastIntervalScanner::~CFastIntervalScanner() = default;

void CFastIntervalScanner::Reset(const double* source, int valueCount, int step, int sign,
                                 double threshold, CLookAheadCache* sharedLookAhead) {
    count = valueCount;
    maxStep = step < 1 ? 1 : step;
    scoreThreshold = threshold;
    begin = 0;
    end = 0;
    evaluated = 0;
    skippedStarts = 0;
    endedEarly = 0;
    farBlocks = 0;
    m_tables.clear();
    m_barH = 0.0;
    Init(source, sign);
    m_pOwnLookAhead.reset();
    m_pLookAhead = sharedLookAhead;
    m_nSign = sign;
}

void CFastIntervalScanner::Init(const double* source, int sign) {
    const int n = count > 0 ? count : 0;
    ResizeWorkArray(values, static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        values[static_cast<size_t>(i)] = sign * source[i];
    m_exactSums.Reset(values.data(), n);
    ResizeWorkArray(prefixSum, static_cast<size_t>(n));
    double s = 0.0;
    for (int i = 0; i < n; ++i) {
        s = s + values[static_cast<size_t>(i)];
        prefixSum[static_cast<size_t>(i)] = s;
    }
    // sqrt(k) does not depend on the profile: a longer table is extended.
    const size_t want = static_cast<size_t>(n) + 1;
    const size_t had = want > sqrtTable.capacity() ? 0 : sqrtTable.size();
    if (had < want) {
        ResizeWorkArray(sqrtTable, want);
        for (size_t k = had; k <= static_cast<size_t>(n); ++k)
            sqrtTable[k] = std::sqrt(static_cast<double>(k));
    }
    // Room for the table of the whole profile and its nested tables, about
    // three times the outermost one (at most kFullBands + 1 floats a value).
    m_poolLimit = 3 * static_cast<size_t>(n) * (kFullBands + 1);
}

double CFastIntervalScanner::LookAhead(int i) {
    m_pLookAhead->Ensure(i);
    return m_pLookAhead->Bounds(m_nSign)[i];
}

namespace {
// The larger of two floats, as std::max gives it.
inline float Larger(float a, float b) {
    return a < b ? b : a;
}

inline int FloorLog2(int x) {
    return std::bit_width(static_cast<unsigned>(x)) - 1;
}
} // namespace

namespace {
// The stride of band c of a level table.
inline int BandStride(int c) {
    return c < kFullBands ? 1 : 1 << (c - kFullBands + 1);
}

// The entries of band c over len positions.
inline size_t BandEntries(int len, int c) {
    const int stride = BandStride(c);
    return static_cast<size_t>((len + stride - 1) / stride);
}
} // namespace

bool CFastIntervalScanner::BuildTable(int start, int stop, double level) {
    const int len = stop - start;
    const int bands = FloorLog2(len) + 1;
    size_t need = 0;
    for (int c = 0; c < bands; ++c)
        need += BandEntries(len, c);
    const size_t used = m_tables.empty() ? 0 : m_tables.back().offset + m_tables.back().size;
    if (m_tables.size() >= kMaxTables || used + need > m_poolLimit)
        return false;
    if (m_poolSize < used + need) {
        // Grows (a new level over a range larger than any before); the
        // floats of the tables kept move along. Room for twice as much, so
        // that nested tables rarely move the outer ones; pages that are never
        // written cost no memory.
        const size_t size = std::min(m_poolLimit, 2 * std::max(m_poolSize, used + need));
        std::unique_ptr<float[]> pool(new float[size]);
        AdviseHugePages(pool.get(), size * sizeof(float));
        if (used > 0)
            std::memcpy(pool.get(), m_pool.get(), used * sizeof(float));
        m_pool = std::move(pool);
        m_poolSize = size;
    }

    SLevelTable table{std::bit_cast<std::uint64_t>(level), start, stop, bands, 0.0, used, need, {}};
    size_t offset = 0;
    for (int c = 0; c < bands; ++c) {
        table.bandOffset[c] = offset;
        offset += BandEntries(len, c);
    }

    float* pool = m_pool.get() + used;
    double maxAbs = 0.0;
    if (!FillLevelSums(prefixSum.data(), start, len, level, pool, &maxAbs))
        return false; // no bound without finite sums: scan every start
    table.maxAbs = maxAbs;
    // Band c from band c - 1 (windows w = 2^(c-1) + s - 1 at stride s):
    // full bands join the windows at x and x + 2^(c-1); a thinned band (stride
    // 2s) joins those at x, x + 2^(c-1) and x + 2^(c-1) + s, which reach
    // x + 2^c + 2s - 2. A window that would pass the end is cut there.
    for (int c = 1; c < bands; ++c) {
        const float* prev = pool + table.bandOffset[c - 1];
        float* next = pool + table.bandOffset[c];
        const int half = 1 << (c - 1);
        const int prevStride = BandStride(c - 1);
        const int stride = BandStride(c);
        if (stride == 1) {
            // Entry x joins entries x and x + half of the band before.
            const int joined = std::max(len - half, 0);
            for (int x = 0; x < joined; ++x)
                next[x] = Larger(prev[x], prev[x + half]);
            for (int x = joined; x < len; ++x)
                next[x] = prev[x];
            continue;
        }
        // Entry k (position k * stride) joins entries 2k, 2k + h and
        // 2k + h + 1 of the band before, h = half / prevStride.
        const int h = half / prevStride;
        const int entries = static_cast<int>(BandEntries(len, c));
        const int prevEntries = static_cast<int>(BandEntries(len, c - 1));
        int k = 0;
        for (; k < entries && 2 * k + h + 1 < prevEntries && k * stride + half + prevStride < len;
             ++k)
            next[k] = Larger(Larger(prev[2 * k], prev[2 * k + h]), prev[2 * k + h + 1]);
        for (; k < entries; ++k) {
            const int x = k * stride;
            float m = prev[x / prevStride];
            if (x + half < len)
                m = Larger(m, prev[(x + half) / prevStride]);
            if (x + half + prevStride < len)
                m = Larger(m, prev[(x + half + prevStride) / prevStride]);
            next[k] = m;
        }
    }
    m_tables.push_back(table);
    return true;
}

// An upper bound of t over the table positions lo .. hi (relative to the
// table's first position; lo <= hi < the table's length): two windows of the
// band 2^c <= hi - lo + 1 < 2^(c+1), started at or before lo and at or before
// hi - 2^c + 1, cover the range.
float CFastIntervalScanner::RangeBound(const SLevelTable& table, int lo, int hi) const {
    const int c = FloorLog2(hi - lo + 1);
    const int stride = BandStride(c);
    const float* band = m_pool.get() + table.offset + table.bandOffset[c];
    return std::max(band[lo / stride], band[(hi - (1 << c) + 1) / stride]);
}

const CFastIntervalScanner::SLevelTable* CFastIntervalScanner::TableFor(int start, int stop,
                                                                        double level) {
    // Reuse the innermost table of the level that covers the range; a new
    // level gets a new table (see InnermostTableFor).
    if (const SLevelTable* t = InnermostTableFor(m_tables, start, stop, level))
        return t;
    if (!BuildTable(start, stop, level))
        return nullptr;
    return &m_tables.back();
}

// Why leaving scores out cannot change the result.
//
// For a start i the scan computes d = fl(v[i] - level) and then, jump by jump,
// S = fl(S - t(j)) and S = fl(S + t(j')) with t(j) = fl(ps[j] - j * level),
// and scores r = fl(S / sqrt[n]) at every end j it reaches, n = j - i + 1.
// Without rounding S would be d - t(i) + t(j). Each of its at most 2 (stop - i)
// additions is off by at most 2^-53 of its exact result, whose size is at
// most |d| + 3T + (errors so far), T the largest |t| of the table; so the
// computed S exceeds d - t(i) + t(j) by at most (2m + 8) 2^-52 (|d| + 3T),
// m = stop - start, which also covers the roundings in forming the bound
// itself (a tiny absolute term covers numbers so small that products lose
// precision). For the lengths a .. b of a band (the octaves 2^c .. 2^(c+1) - 1
// or parts of them), t(j) is at most the table's range maximum M over the
// band's ends, so S <= B = d - t(i) + M + margin, and because rounding is
// monotone and sqrt[n] >= sqrt[a], r <= fl(B / sqrt[a]) = U when B > 0, and
// r <= 0 otherwise. If U < H for every band (H > 0), every score of the
// start is below H. The same holds for the lengths from n + 1 on once a
// scanned start has reached length n, the first band then starting at n + 1.
// For a block of starts, the largest d - t(i) and margin of the block, with M
// over the ends of all its starts, bound each start's B (rounding is
// monotone), so one test covers the block.
//
// Such a start, or the rest of it, never raises H (the scan raises it only
// on r > H), and no other start depends on its running sum, so every
// start scanned afterwards sees the same H and makes the same jumps with the
// same roundings as in the full scan. The full scan's result R is at least
// every H it had whenever R >= scoreThreshold (H is the largest of the
// threshold, the single largest deviation, which the scan scores at n = 1,
// and scores seen), so the first interval that scores R lies in a scanned
// start and is met first here too: same score bits, same begin and end. The
// scores computed here are a subset of the full scan's, so a result below the
// threshold stays below it. begin and end set by the single-position pass are
// identical too, as that pass is unchanged.
bool CFastIntervalScanner::LengthsBelowBar(const SLevelTable& table, int first, int last, int a,
                                           int b, int stop, double E, double G, double H) const {
    // The ends of the lengths a .. b from the starts first .. last-1.
    const int lo = first + a - 1;
    if (lo > stop - 1)
        return true; // no such interval
    const int hi = std::min(last - 1 + b - 1, stop - 1);
    const double M = RangeBound(table, lo - table.first, hi - table.first);
    const double B = (E + M) + G;
    // fl(fl(H * s) * kBarShrink) < H * s * (1 - 2^-51), so B below it gives
    // B / s < H (1 - 2^-51) and fl(B / s) < H. The caller keeps H within
    // [2^-900, 2^900], so the products are normal numbers.
    return B < (H * sqrtTable[static_cast<size_t>(a)]) * kBarShrink;
}

bool CFastIntervalScanner::BandBelowBar(const SLevelTable& table, int first, int last, int a, int b,
                                        int stop, double E, double G, double H) const {
    if (LengthsBelowBar(table, first, last, a, b, stop, E, G, H))
        return true;
    // The whole band divides by sqrt of its shortest length, which is up to
    // sqrt 2 too little for its longest: its quarters give a tighter bound.
    const int span = b - a + 1;
    if (span < kSplitBand)
        return false;
    const int q = span / 4;
    for (int k = 0; k < 4; ++k) {
        const int pa = a + k * q;
        const int pb = k == 3 ? b : pa + q - 1;
        if (!LengthsBelowBar(table, first, last, pa, pb, stop, E, G, H))
            return false;
    }
    return true;
}

bool CFastIntervalScanner::CannotReachBar(const SLevelTable& table, int i, int firstLength,
                                          int stop, double level, double H,
                                          double marginScale) const {
    const double d = values[static_cast<size_t>(i)] - level;
    const double ti = prefixSum[static_cast<size_t>(i)] - i * level;
    const double e = d - ti;
    const double margin = marginScale * (std::fabs(d) + 3.0 * table.maxAbs) + 0x1p-960;
    const int reach = stop - i; // the longest interval from i
    // Lengths firstLength .. reach in bands [w, 2w - 1], w a power of two
    // (the first band may start inside).
    long long shortest = firstLength;
    while (shortest <= reach) {
        const int w = 1 << FloorLog2(static_cast<int>(shortest));
        if (!BandBelowBar(table, i, i + 1, static_cast<int>(shortest), 2 * w - 1, stop, e, margin,
                          H))
            return false;
        shortest = 2LL * w;
    }
    return true;
}

void CFastIntervalScanner::SetBars(const SLevelTable& table, double H) {
    // As in LengthsBelowBar.
    for (int c = 0; c < table.bands; ++c)
        m_bar[c] = (H * sqrtTable[static_cast<size_t>(1) << c]) * kBarShrink;
    m_barH = H;
}

// The bound of CannotReachBar for the lengths of a start in bands 0 ..
// bands-1 (firstLength 1), which begin at powers of two, with the divisions
// replaced by the bars of SetBars.
bool CFastIntervalScanner::StartCannotReachBar(const SLevelTable& table, int i, int stop,
                                               double level, double marginScale, int bands) const {
    const double d = values[static_cast<size_t>(i)] - level;
    const double ti = prefixSum[static_cast<size_t>(i)] - i * level;
    const double e = d - ti;
    const double margin = marginScale * (std::fabs(d) + 3.0 * table.maxAbs) + 0x1p-960;
    const float* pool = m_pool.get() + table.offset;
    const int reach = stop - i;
    const int rel = i - table.first;
    for (int c = 0; c < bands && (1 << c) <= reach; ++c) {
        // One window of band c, started at or before the band's first end
        // and reaching at least 2^c positions on (cut at the table's end),
        // covers every end of the band (and maybe more: a maximum over more
        // positions still bounds).
        const int lo = rel + (1 << c) - 1;
        const double M = pool[table.bandOffset[c] + static_cast<size_t>(lo / BandStride(c))];
        const double B = (e + M) + margin;
        if (!(B < m_bar[c]))
            return false;
    }
    return true;
}

// The bound of StartCannotReachBar for the bands from kNearBands on, for all
// start positions first .. last-1 at once. With e, M and the margin of each
// start replaced by their largest values over the block (E, the bound of t
// over the ends of a band of every start, G), the block's B is at least each
// start's B, as rounding is monotone: B below the bar holds for every start.
// The ends of band c of the block's starts lie in [first + 2^c - 1,
// last - 1 + 2^(c+1) - 2], less than 2^(c+1) positions when the block is at
// most 2^kNearBands long, which band c covers with two windows.
bool CFastIntervalScanner::BlockCannotReachBar(const SLevelTable& table, int first, int last,
                                               int stop, double level, double H,
                                               double marginScale) const {
    double E = -std::numeric_limits<double>::infinity();
    double dMax = 0.0;
    bool finite = true;
    for (int i = first; i < last; ++i) {
        const double d = values[static_cast<size_t>(i)] - level;
        const double ti = prefixSum[static_cast<size_t>(i)] - i * level;
        const double e = d - ti;
        finite = finite && std::isfinite(e) && std::isfinite(d);
        E = std::max(E, e);
        dMax = std::max(dMax, std::fabs(d));
    }
    if (!finite)
        return false;
    // The largest margin of the block: the margin grows with |d|.
    const double G = marginScale * (dMax + 3.0 * table.maxAbs) + 0x1p-960;
    const int reach = stop - first;
    for (int c = kNearBands; c < table.bands && (1 << c) <= reach; ++c)
        if (!BandBelowBar(table, first, last, 1 << c, (2 << c) - 1, stop, E, G, H))
            return false;
    return true;
}

// (Long: one hot loop over the start positions; its bar and bounds stay in
// registers throughout.)
double CFastIntervalScanner::FindBestInterval(int start, int stop, double level) {
    if (start >= stop)
        return 0.0;

    const double* v = values.data();
    const double* ps = prefixSum.data();
    CLookAheadCache& cache = *m_pLookAhead;
    const double* la = cache.Bounds(m_nSign);
    const double* sq = sqrtTable.data();

    double best1 = -100.0;
    for (int i = start; i < stop; ++i) {
        const double dev = v[i] - level;
        if (dev > best1) {
            best1 = dev;
            begin = i;
            end = i;
        }
    }

    // No deviation above 0 and every sum exact (CExactSums): every interval
    // sums to at most 0, so every score is at most 0 and replaces neither the
    // result, which stays 0.0, nor the bar. The reference's walk would change
    // nothing that the single-position pass set.
    if (!(best1 > 0.0) && m_exactSums.Exact(level))
        return 0.0;

    double H = best1 > scoreThreshold ? best1 : scoreThreshold;
    double result = 0.0;
    std::uint64_t scored = 0;

    const SLevelTable* table =
        stop - start >= minTableRange && H >= 0x1p-900 ? TableFor(start, stop, level) : nullptr;
    m_barH = 0.0; // the bars follow this query's H
    const double marginScale = (2.0 * (stop - start) + 8.0) * 0x1p-52;

    // The starts are checked in blocks of kSkipBlock: the wide bands once for
    // the whole block, the narrow ones start by start. A block whose wide
    // bands cannot reach the bar stays so when H rises within it.
    int blockEnd = start;
    bool blockFar = false;
    for (int i = start; i < stop; ++i) {
        if (table != nullptr && H <= 0x1p900) {
            if (H != m_barH)
                SetBars(*table, H);
            if (i >= blockEnd) {
                blockEnd = std::min(i + kSkipBlock, stop);
                blockFar = BlockCannotReachBar(*table, i, blockEnd, stop, level, H, marginScale);
                farBlocks += blockFar ? 1 : 0;
            }
            if (StartCannotReachBar(*table, i, stop, level, marginScale,
                                    blockFar ? kNearBands : table->bands)) {
                ++skippedStarts;
                continue;
            }
        }
        // From here on exactly the reference scan of one start position,
        // except that it ends once no longer interval from i can reach the
        // bar (checked each time the length passes a power of two): the
        // scores it leaves out are below H, like those of a skipped start.
        long long nextCheck = std::max(firstCheckLength, 2);
        int j = i;
        int n = 1;
        double S = v[i] - level;
        // t(j) = ps[j] - j * level at the current end: the scan subtracts
        // at each jump the very value it added at the jump before.
        double tj = ps[i] - i * level;
        cache.Ensure(i);
        double A = la[i] - level;
        double r = S / sq[1];
        ++scored;
        if (r > result) {
            result = r;
            begin = i;
            end = i;
        }
        for (;;) {
            const int step = JumpStep(S, A, H, n, maxStep);
            S = S - tj;
            j = j + step;
            n = n + step;
            if (j >= stop)
                break;
            tj = ps[j] - j * level;
            S = S + tj;
            r = S / sq[n];
            ++scored;
            if (r > result) {
                result = r;
                begin = i;
                end = j;
            }
            if (r > H) [[unlikely]] {
                // A branch rather than a maximum, so that the next jump
                // need not wait for this score's division (H rarely rises).
                H = r;
                asm("" : "+x"(H));
            }
            cache.Ensure(j);
            A = la[j] - level;
            if (n >= nextCheck && table != nullptr && H <= 0x1p900) {
                while (nextCheck <= n)
                    nextCheck += std::max(nextCheck / 4, 1LL);
                if (CannotReachBar(*table, i, n + 1, stop, level, H, marginScale)) {
                    ++endedEarly;
                    break;
                }
            }
        }
    }
    evaluated += scored;
    return result;
}

double CFastIntervalScanner::RangeMean(int first, int last) const {
    if (first == 0)
        return prefixSum[static_cast<size_t>(last)] / (last + 1);
    return (prefixSum[static_cast<size_t>(last)] - prefixSum[static_cast<size_t>(first - 1)]) /
           (last - first + 1);
}
