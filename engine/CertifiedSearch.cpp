#include "engine/CertifiedSearch.h"

#include "engine/FastIntervalScanner.h"
#include "engine/JumpStep.h"
#include "engine/LevelTableStack.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

// Why a certified choice is the reference's choice.
//
// Notation. u = 2^-53, the unit roundoff; fl(.) the double nearest to an
// exact result (ties to even). For +, -, sqrt, |fl(x) - x| <= u |x|; for *
// and / the same plus an absolute 2^-1074 when the result is below the normal
// range. Rounding is monotone and symmetric (fl(-x) = -fl(x)).
//
// The gain scanner holds the values v, prefix sums ps[k] = fl(ps[k-1] + v[k])
// (ps[0] = v[0]) and, for a query against level L, computes d_i = fl(v_i - L)
// and t(j) = fl(ps[j] - fl(j L)). The loss scanner holds -v, so its prefix
// sums are -ps exactly, and is asked with -L, so its d and t are exactly -d
// and -t (up to the sign of a zero, which changes no jump and no comparison
// below: x + 0 = x - 0 = x for x != 0, the sums stay 0 otherwise, and a zero
// score never beats a result or a bar, which are at least 0). For an interval (i, j), i <= j, of
// length n = j - i + 1, let e_i = d_i - t(i) and X(i, j) = e_i + t(j), exact real numbers (X(i, i)
// = d_i), and m(i, j) = X(i, j) / sqrt(n), the model score. The loss scanner's model score of (i,
// j) is -m(i, j).
//
// The engine reads of a query only (see CSegmenter::Search): which scan wins
// (the gain when its score sg > sl, the loss scan's score; a tie goes to the
// loss), the winner's begin and end, and whether its score passes (>= the
// threshold and > 0). The level it stores is a mean over (begin, end) taken
// from the prefix sums. A score's bits reach no file.
//
// Lemma 1 (the computed score of an interval). The reference starts at i with
// S = d_i and r = S / sqrt[1] = d_i exactly. Each jump from end j to end j'
// computes S = fl(S - t(j)), then S = fl(S + t(j')) and r = fl(S / sqrt[n]).
// Let E be the computed S minus X(i, j) at the current end. E = 0 at n = 1.
// A jump adds two roundings: of S - t(j), whose exact value is e_i + E, and of
// that plus t(j'), whose exact value is X(i, j') + E + (the first rounding).
// So |E| grows per jump by at most u (2 |e_i| + |t(j')|) (1 + u) + 3u |E|,
// and after J jumps |E| <= J u (2 |e_i| + T) (1 + 2^-20), T the largest |t|
// over the ends landed, as (1 + 3u)^J (1 + u) < 1 + 2^-20 for J < 2^31. A
// walk reaches the end j after at most n - 1 jumps, whatever its path. With
// sqrt[n] = fl(sqrt n), r = fl(S / sqrt[n]) differs from S / sqrt n by at most
// 2.01 u |S / sqrt n| + 2^-1074. Hence every score the reference computes for
// (i, j), on any walk, lies within
//   eps1(i, j) = (n - 1) u (2 |e_i| + T) (1.0001) / sqrt n + 2.02 u |m| + 2^-1073
// of m(i, j), T the largest |t| over i .. j (eps1 = 0 for n = 1).
//
// The least bar Hf of a side: the bar starts at the larger of the threshold
// and the best single deviation, so it is never below Hf = the threshold or,
// for a threshold below 2^-150 (such as 0), that larger value.
//
// Lemma 2 (what a jump steps over). Let the reference be at start i, end j
// (length n, computed S, error E as above), bar H >= Hf >= 2^-150, about to
// jump with A = fl(la[j] - L) (la the look-ahead bound), and let it
// step over the end j + k (1 <= k < step, j + k < stop). Then
//   m(i, j + k) <= H + |E| / sqrt(n + k) + rho + slackC(H).
// (a) The computed S. X(i, j + k) = X(i, j) + t(j + k) - t(j), and X(i, j) <=
// S + |E|.
// (b) The look-ahead. t(m) = ps[m] - m L + tau_m with |tau_m| <= u (|ps[m]| +
// 2.01 |m L|), and ps[j+k] - ps[j] is the exact sum of v over j+1 .. j+k plus
// k roundings of at most 1.01 u P each, P the largest |ps| of the range. la[j] is
// at least fl(tot / k), tot the left-to-right sum of those k values (the
// look-ahead covers every k <= maxStep with j + k < count, and k < step <=
// maxStep), and |tot - k mean| <= (k - 1) u (1 + 2^-20) k V, V the largest
// |value|. With la[j] - L <= A + 1.01 u |A|:
//   t(j + k) - t(j) <= k A + rho_k,
//   rho_k = k u (1.01 |A| + 1.01 k V + 1.01 P) + 2 u (P + 2.01 Lam),
// Lam = stop |L|. As k < maxStep = K and n + k >= k, rho_k / sqrt(n + k) <=
//   rho = sqrt K u (1.01 Amax + 1.01 K V + 1.01 P) + 2 u (P + 2.01 Lam),
// Amax a bound of |A| (la lies between the floor 0.01f and the largest |value|).
// (c) The jump rule in floating point. With G(k) = (S + k A) / sqrt(n + k),
// m(i, j + k) <= G(k) + (|E| + rho_k) / sqrt(n + k) by (a) and (b), and
// slackC bounds G(k) - H:
//   - If S + k A <= 0, G(k) <= 0 < H.
//   - The reference computed fl(S / sqrt[n]) <= H at this end (it raised H to
//     any larger score, and at n = 1, S = d_i <= max(best single, threshold)
//     <= H), so S <= H1 sqrt n with H1 = H (1 + 2.01 u) + 2^-1073.
//   - A < 0 (step maxStep): G(k) < S / sqrt n <= H1.
//   - A = 0, or the root not finite or below 1: step 1, nothing stepped over.
//   - 0 < A < 2^-60 Hf / sqrt K: G(k) <= H1 + sqrt(k) A <= H1 + 2^-60 Hf.
//   - Otherwise (A at least 2^-60 Hf / sqrt K, all of H, |S|, A below
//     2^185, so nothing overflows and the only absolute errors are below
//     2^-1000 of the quantities involved): the computed root q >= k. Write
//     Y = S + k A > 0, R = 2 A Y - H^2, D = H^2 - 4 A S + 4 n A^2 and f(k) =
//     Y^2 - H^2 (n + k); then R^2 - H^2 D = 4 A^2 f(k) exactly. Following the
//     roundings of JumpRoot (each relative, at most u): q >= k gives the
//     computed numerator N >= 2 k A^2 (1 - 2.02 u), hence (1 + u)^4 H
//     sqrt(Dc) >= R - epsN with epsN = 4 u (2 k A^2 + H^2 + 2 |A S|) +
//     2^-1070, and the computed radicand Dc <= D + epsD with epsD = 3.1 u Q +
//     2^-1070, Q = H^2 + 4 |A S| + 4 n A^2. If R > epsN, squaring gives
//     4 A^2 f(k) <= H^2 epsD + 8.01 u H^2 (D + epsD) + 2 R epsN. From R > 0,
//     H^2 < 2 A Y <= 2 A (H1 sqrt n + k A), so (H / A)^2 <= 6.25 (n + k);
//     with lam2 = A sqrt(n + k) and lam3 = |S| / sqrt n (so |A S| <= lam2
//     lam3, n A^2 <= lam2^2, G <= H1 + lam2) this gives f(k) / (n + k) <=
//     210 u Lam^2 (plus terms below 2^-300 H), Lam = max(H, lam2, lam3), and
//     G(k) = sqrt(H^2 + f(k) / (n + k)) <= H + 105 u Lam^2 / H. If R <= epsN,
//     then Y <= (H^2 + epsN) / (2 A) and Y <= H1 sqrt n + k A; the larger of
//     these minima over A is at most max(H1, sqrt(H^2 + epsN)) sqrt(n + k),
//     so G(k) <= H + max(2.01 u H, epsN / (2 H)) <= H + 10 u Lam^2 / H.
//   Doubling the constants for safety: with Lam^2 <= H^2 + Phi,
//     slackC(H) = 264 u H + 256 u Phi / H + 2^-50 Hf + 2^-300,
//   Phi = (Amax sqrt N)^2 + lam3max^2, N = n + k, and lam3 <= sqrt N (V + |L|)
//   (1.0001) + 1.01 (N + 1) u P + 4.1 u Lam + sqrt N u (2 |e_i| + T) 1.01 (from
//   |X(i, j)| <= n (V + |L|) + rounding, plus |E| / sqrt n).
//
// Lemma 3 (certified choice). Let w be a single interval of side s (gain or
// loss) of length N with a lower bound mLo of its model score and lo of every
// score computed for it (Lemma 1), and let U_s', for each side s', bound
// every score computed for every other interval of that side. If
//   (P1) lo >= threshold and lo > 0,
//   (P2) lo > U_gain and lo > U_loss,
//   (P3) N = 1, or mLo > F(Hf) and mLo > F(max(Hf, U_s)), where
//        F(H) = H + eps1(w) + rho + slackC(H),
// then the reference scans give: side s wins with begin, end = w, and w passes.
// Proof. The bar H of side s lies in [Hf, max(Hf, U_s)]: it starts at the
// threshold or the best single deviation (a computed score of a single
// interval, of w itself only when N = 1) and rises only to computed scores.
// Every skipped end of w's start would satisfy mLo <= H + (Lemma 2 terms),
// and H + slackC(H) is convex in H, so its largest value over [Hf,
// max(Hf, U_s)] is at an end: by (P3) no walk steps over w's end (for
// N = 1, every start scores its single interval). So side s computes a score
// r >= lo for w, above every other score it computes (P2): its result is r,
// its begin and end w (the result starts at 0 < r and is replaced only on a
// strictly larger score). The other side's result is at most max(0, U) < lo
// <= r, so side s wins (a tie would go to the loss, but there is none), and r
// passes (P1).
//
// Lemma 4 (certified failure). If every interval's computed score is bounded
// by a number below the threshold, both results are below it: the query
// fails.
//
// Lemma 5 (walking a tie). When no single interval is certified, the ones
// whose bounds reach the bar (the candidates) are settled by walking, for each
// side, the starts of its candidates in increasing order, exactly as the
// reference does (same values, t, look-ahead bounds, JumpStep and roundings).
// The reference's walk of a start depends only on the bar H when it begins
// and on the scores the walk itself computes. When start b begins, H is the
// larger of the starting bar H0 (the threshold or the exact best single
// deviation) and every score computed at an earlier start, so it lies in
// [Hlo, Hhi] with
//   Hlo = max(H0, the scores computed by the walks of earlier starts, and lo
//         of the best interval w of an earlier start when the reference
//         surely computes it: P3 with U the bound of the other intervals
//         before b),
//   Hhi = max(Hlo, the bound of every score of an earlier start: a bound
//         search over the starts before b gives it, taking for an interval of
//         a start already walked up to its end its exact score, or none if
//         the walk stepped over it).
// A score r computed on the walk makes it [max(Hlo, r), max(Hhi, r)], which
// is the reference's H = max(H, r). The computed root is monotone in H (A > 0,
// H >= 0: every operation of JumpRoot is non-decreasing in H and the divisor
// does not depend on it), so if the steps for Hlo and Hhi are equal (both
// roots finite), every H between gives that step (A < 0 gives maxStep and a
// divisor of 0 gives 1 whatever H is); if they differ the walk gives up and
// the exact scans run. A walk thus lands on exactly the reference's ends and
// computes its score bits. A side's result is then known exactly when its
// largest walked candidate score r exceeds U (the bound of every other
// interval of the side) and 0: it is r, with the first candidate of that
// score in the order of the scan; or 0 when every score is at most 0.
// Otherwise it is only bounded by max(0, r, U), which may still decide (the
// gain wins when its lower bound exceeds the loss's upper bound, the loss
// when the gain's upper bound does not exceed the loss's lower bound; no
// pass when the winner's upper bound is below the threshold or not above 0).
//
// Lemma 7 (single intervals). The reference scores the single interval (i, i)
// at the first end of start i, whatever its bar, and exactly: r = fl(d_i /
// sqrt[1]) = d_i. Of the single intervals of a side the search keeps only one
// candidate, (p, p), p the first position of the side's largest deviation D
// (its bounds lo = hi = D), and bounds only the intervals of two values or
// more besides. Every other single interval scores at most D, and one that
// scores D starts after p, so it comes after (p, p) in the order of the scan
// and never replaces a result that was already D or more when it is scored.
// So Lemmas 3 to 5 hold with their bounds U taken over the intervals of two
// values or more and the candidates ruled out:
//   - Lemma 3 with w = (p, p): the other single intervals of the side score
//     at most lo and come later; every other interval is bounded by U_s < lo.
//   - Lemma 3 with a longer w: (p, p) was ruled out, so D <= U_s, which then
//     bounds the single intervals too (for the bar as for P2); likewise D of
//     the other side, when its (p, p) was ruled out, is at most U of it.
//   - Lemma 5: the bar at every start is at least H0 >= D, so the single
//     intervals cannot raise it and the bound searches over earlier starts
//     leave them out. A side's (p, p), when a candidate, is walked like any
//     candidate (its start's first end); when ruled out, D <= U. A result
//     equal to D that the walks find comes from the first candidate of that
//     score in the scan's order, which is (p, p) or an interval before it.
//
// Lemma 6 (a side without a positive score). When the sums of a query are
// exact (CExactSums: every value and the level whole multiples of one power
// of two, and small enough), the reference's running sum at every end it
// reaches is exactly the interval's sum of deviations. If no deviation of a
// side in the range is above 0, no such sum is, nor any score computed from
// it (fl(S / sqrt[n]) <= 0): the side's result stays 0.0, the bar never
// rises. That side is left out of the search, with the result 0.0; when both
// sides are, the loss wins the tie of 0.0 and 0.0, and a score of 0 does not
// pass.

namespace {

constexpr double kU = 0x1p-53;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Positions of a level table summarised together, and blocks in a
// superblock of its sparse table.
constexpr int kBlock = 16;
constexpr int kSuper = 16;
// The most nested level tables kept at once.
constexpr size_t kMaxTables = 64;
// The most single intervals kept as candidates of a near-tie.
constexpr size_t kMaxNear = 32;
// Magnitudes beyond which nothing is certified (see Lemma 2).
constexpr double kMost = 0x1p150;
constexpr double kLeast = 0x1p-150;

// x moved up (Down: down) by more than any rounding of the few operations
// that computed it: relative 2^-50 (several u) and an absolute 2^-1000.
inline double Up(double x) {
    return x + (std::fabs(x) * 0x1p-50 + 0x1p-1000);
}
inline double Down(double x) {
    return x - (std::fabs(x) * 0x1p-50 + 0x1p-1000);
}

// sqrt(k), bit for bit the scanners' sqrtTable[k] (the square root is
// correctly rounded), without a table of the profile's length.
inline double SqrtOf(int k) {
    return std::sqrt(static_cast<double>(k));
}

// The order of the queue of cells: a function object rather than a function,
// so that the heap's steps inline the comparison instead of calling it.
struct SHeapLess {
    bool operator()(const auto& a, const auto& b) const { return a.key < b.key; }
};

} // namespace

double JumpOvershootBound(double H, double phi, double floor) {
    return Up(264.0 * kU * H + 256.0 * kU * phi / H + 0x1p-50 * floor + 0x1p-300);
}

CCertifiedSearch::CCertifiedSearch() = default;
CCertifiedSearch::~CCertifiedSearch() = default;

void CCertifiedSearch::Reset(const double* values, int count, int maxStep, double scoreThreshold,
                             CLookAheadCache* lookAhead) {
    m_pValues = values;
    m_nCount = count > 0 ? count : 0;
    m_nMaxStep = maxStep < 1 ? 1 : maxStep;
    m_threshold = scoreThreshold;
    m_pLookAhead = lookAhead;
    m_tables.clear();
    const size_t n = static_cast<size_t>(m_nCount);
    // The prefix sums exactly as the scanners compute them.
    m_prefixSum.Reserve(n, true);
    double sum = 0.0;
    double most = 0.0;
    bool finite = true;
    for (size_t i = 0; i < n; ++i) {
        sum = sum + values[i];
        m_prefixSum[i] = sum;
        const double a = std::fabs(values[i]);
        finite = finite && a <= std::numeric_limits<double>::max();
        most = std::max(most, a);
    }
    m_pPrefixSum = m_prefixSum.data();
    m_exactSums.Reset(values, m_nCount);
    m_extremes.Reset(values, m_nCount);
    m_maxAbsValue = most;
    m_bModerate = finite && most <= kMost && m_nCount < (1 << 30);
    certified = resolved = undecided = 0;
    cellsPopped = startsWalked = 0;
    overBudget = tooManyTied = walksAmbiguous = 0;
}

// The loss scanner's prefix sum k: the exact negation of the gain's (rounding
// to nearest is symmetric), except at 0. The scanners start their sums at +0
// and add to them, and a sum of two numbers is -0 only when both are -0, so a
// running sum that starts at +0 is never -0: the loss scanner's zero is +0,
// whatever the sign of the gain's.
double CCertifiedSearch::LossPrefixSum(int k) const {
    if (m_pPrefixSum[k] != 0.0)
        return -m_pPrefixSum[k];
    return 0.0;
}

double CCertifiedSearch::ItemLevel(int first, int last, bool gain) const {
    // CIntervalScanner::RangeMean on the scanner's own prefix sums.
    const double* ps = m_pPrefixSum;
    if (gain) {
        if (first == 0)
            return ps[last] / (last + 1);
        return (ps[last] - ps[first - 1]) / (last - first + 1);
    }
    if (first == 0)
        return -(LossPrefixSum(last) / (last + 1));
    return -((LossPrefixSum(last) - LossPrefixSum(first - 1)) / (last - first + 1));
}

double CCertifiedSearch::T(int p) const {
    if (p < 0)
        return m_level;
    return m_pPrefixSum[p] - p * m_level;
}

bool CCertifiedSearch::BuildTable(int first, int stop, double level) {
    if (m_tables.size() >= kMaxTables)
        return false;
    const int base = first - 1;
    const int len = stop - base;
    const int blocks = (len + kBlock - 1) / kBlock;
    const int supers = blocks / kSuper;
    const int superLevels = std::bit_width(static_cast<unsigned>(supers));
    const size_t used = m_tables.empty() ? 0 : m_tables.back().offset + m_tables.back().size;
    const size_t need = static_cast<size_t>(blocks) +
                        static_cast<size_t>(supers) * static_cast<size_t>(superLevels);
    // Room for nested tables as well (they are smaller): a pool that grows
    // moves the tables kept.
    if (m_pool.capacity() < used + need)
        m_pool.Grow(std::max(2 * (used + need), m_pool.capacity() + m_pool.capacity() / 2), used,
                    true);
    SMinMax* e = m_pool.data() + used;
    const double saved = m_level;
    m_level = level;
    // T(p) written out, so that the loop keeps its numbers in registers
    // (the call was not inlined); the same operations, the same bits.
    const double* const ps = m_pPrefixSum;
    const auto t = [ps, level](int p) { return p < 0 ? level : ps[p] - p * level; };
    bool finite = true;
    for (int k = 0; k < blocks; ++k) {
        double lo = kInf;
        double hi = -kInf;
        const int from = base + k * kBlock;
        const int to = std::min(from + kBlock, stop);
        for (int p = from; p < to; ++p) {
            const double tp = t(p);
            lo = std::min(lo, tp);
            hi = std::max(hi, tp);
        }
        finite = finite && std::fabs(lo) <= kMost * 0x1p40 && std::fabs(hi) <= kMost * 0x1p40;
        e[k] = {lo, hi};
    }
    m_level = saved;
    if (!finite)
        return false;
    SMinMax* sparse = e + blocks;
    for (int k = 0; k < supers; ++k) {
        SMinMax m = e[k * kSuper];
        for (int x = 1; x < kSuper; ++x)
            m = {std::min(m.lo, e[k * kSuper + x].lo), std::max(m.hi, e[k * kSuper + x].hi)};
        sparse[k] = m;
    }
    for (int c = 1; c < superLevels; ++c) {
        const SMinMax* prev = sparse + static_cast<size_t>(c - 1) * supers;
        SMinMax* next = sparse + static_cast<size_t>(c) * supers;
        const int half = 1 << (c - 1);
        for (int k = 0; k < supers; ++k) {
            if (k + half < supers)
                next[k] = {std::min(prev[k].lo, prev[k + half].lo),
                           std::max(prev[k].hi, prev[k + half].hi)};
            else
                next[k] = prev[k];
        }
    }
    m_tables.push_back({std::bit_cast<std::uint64_t>(level), first, stop, base, blocks, supers,
                        superLevels, used, need});
    return true;
}

const CCertifiedSearch::SLevelTable* CCertifiedSearch::TableFor(int first, int stop, double level) {
    if (const SLevelTable* t = InnermostTableFor(m_tables, first, stop, level))
        return t;
    if (!BuildTable(first, stop, level))
        return nullptr;
    return &m_tables.back();
}

CCertifiedSearch::SMinMax CCertifiedSearch::RangeMinMax(const SLevelTable& table, int lo,
                                                        int hi) const {
    if (hi - lo < 2 * kBlock) {
        // T(p) written out, as in BuildTable.
        const double* const ps = m_pPrefixSum;
        const double level = m_level;
        double a = kInf;
        double b = -kInf;
        for (int p = lo; p <= hi; ++p) {
            const double t = p < 0 ? level : ps[p] - p * level;
            a = std::min(a, t);
            b = std::max(b, t);
        }
        return {a, b};
    }
    // Whole blocks covering lo .. hi: bounds over a few more positions. The
    // blocks outside the whole superblocks one by one, those by the sparse
    // table.
    const int kb = (lo - table.base) / kBlock;
    const int ke = (hi - table.base) / kBlock;
    const SMinMax* e = m_pool.data() + table.offset;
    SMinMax m{kInf, -kInf};
    const auto join = [&m](const SMinMax& x) { m = {std::min(m.lo, x.lo), std::max(m.hi, x.hi)}; };
    if (ke - kb + 1 < 2 * kSuper) {
        for (int k = kb; k <= ke; ++k)
            join(e[k]);
        return m;
    }
    const int sb = (kb + kSuper - 1) / kSuper; // the first whole superblock
    const int se = (ke + 1) / kSuper;          // and one past the last
    for (int k = kb; k < sb * kSuper; ++k)
        join(e[k]);
    for (int k = se * kSuper; k <= ke; ++k)
        join(e[k]);
    const int c = std::bit_width(static_cast<unsigned>(se - sb)) - 1;
    const SMinMax* sparse = e + table.blocks + static_cast<size_t>(c) * table.supers;
    join(sparse[sb]);
    join(sparse[se - (1 << c)]);
    return m;
}

// The upper bounds of a cell (normalised first: starts without room for
// length a and lengths beyond the range dropped). False when it holds no
// interval. e_i = d_i - t(i) is within m_epsE of -t(i - 1) (t(-1) = level),
// so the largest X over the cell is at most -min t over i0-1 .. i1-2 (gain)
// plus m_epsE plus max t over the ends; the loss side mirrors it. A model
// score is at most X / sqrt(a) when X >= 0 and X / sqrt(b) otherwise, and a
// computed score at most that plus eps1 (Lemma 1) over the cell.
bool CCertifiedSearch::Bound(const SLevelTable& table, SCell& cell) const {
    cell.i1 = std::min(cell.i1, m_nStop - cell.a + 1);
    if (cell.i1 <= cell.i0)
        return false;
    cell.b = std::min(cell.b, m_nStop - cell.i0);
    if (cell.b < cell.a)
        return false;
    const SMinMax E = RangeMinMax(table, cell.i0 - 1, cell.i1 - 2);
    const int endLo = cell.i0 + cell.a - 1;
    const int endHi = std::min(cell.i1 - 1 + cell.b - 1, m_nStop - 1);
    const SMinMax J = RangeMinMax(table, endLo, endHi);
    const double sqa = SqrtOf(cell.a);
    const double sqb = SqrtOf(cell.b);
    const double err = sqb * m_cellErr;
    for (int side = 0; side < 2; ++side) {
        if (cell.ub[side] == -kInf)
            continue;
        // Three terms summed: at most 3 roundings of u times their sizes.
        const double x = side == 0 ? (-E.lo + m_epsE) + J.hi : (E.hi + m_epsE) - J.lo;
        const double size = side == 0 ? std::fabs(E.lo) + m_epsE + std::fabs(J.hi)
                                      : std::fabs(E.hi) + m_epsE + std::fabs(J.lo);
        const double X = x + 5.0 * kU * size;
        const double m = Up(X >= 0.0 ? X / sqa : X / sqb);
        cell.ub[side] = Up(m + 2.02 * kU * std::fabs(m) + err + 0x1p-1070);
    }
    cell.key = std::max(cell.ub[0], cell.ub[1]);
    return true;
}

void CCertifiedSearch::Push(const SCell& cell) {
    if (cell.key < m_bar) {
        for (int side = 0; side < 2; ++side)
            m_ruledOut[side] = std::max(m_ruledOut[side], cell.ub[side]);
        return;
    }
    m_heap.push_back(cell);
    std::push_heap(m_heap.begin(), m_heap.end(), SHeapLess{});
}

// The model score of (i, j) and its enclosure, and the bounds of Lemma 1,
// for the sides still alive.
void CCertifiedSearch::Evaluate(const SLevelTable& table, int i, int j, const bool alive[2]) {
    const int n = j - i + 1;
    const double d = m_pValues[i] - m_level;
    SCandidate c{};
    c.i = i;
    c.j = j;
    c.walked = false;
    double mLo = d;
    double mHi = d;
    double eps1 = 0.0;
    if (n > 1) {
        const double ec = d - T(i);
        const double xc = ec + T(j);
        const double sq = SqrtOf(n);
        const double mc = xc / sq;
        // |xc - X| <= 1.01 u (|ec| + |xc|); the division adds 2.01 u |mc|.
        const double dm = Up(1.02 * kU * (std::fabs(ec) + std::fabs(xc)) / sq +
                             2.03 * kU * std::fabs(mc) + 0x1p-1072);
        mLo = Down(mc - dm);
        mHi = Up(mc + dm);
        const SMinMax tt = RangeMinMax(table, i, j);
        c.T = std::max(std::fabs(tt.lo), std::fabs(tt.hi));
        c.absE = std::fabs(ec) * (1.0 + 2.0 * kU);
        eps1 = Up((n - 1) / sq * kU * (2.0 * c.absE + c.T) * 1.0001 +
                  2.02 * kU * std::max(std::fabs(mLo), std::fabs(mHi)) + 0x1p-1072);
    } else {
        c.T = std::fabs(d);
        c.absE = 0.0;
    }
    c.eps1 = eps1;
    for (int side = 0; side < 2; ++side) {
        if (!alive[side])
            continue;
        c.side = side;
        c.mLo = side == 0 ? mLo : -mHi;
        c.mHi = side == 0 ? mHi : -mLo;
        c.lo = eps1 == 0.0 ? c.mLo : Down(c.mLo - eps1);
        c.hi = eps1 == 0.0 ? c.mHi : Up(c.mHi + eps1);
        Consider(c);
    }
}

// The allowance below a best candidate that the bar keeps, so that the
// certificate (P3) can hold: what its walk may step over, twice.
double CCertifiedSearch::Margin(const SCandidate& c) const {
    return 2.0 * WalkSlack(c, std::max(m_barFloor[c.side], c.mHi));
}

// eps1(w) + rho + slackC(H) of Lemma 2 for the candidate w = c.
double CCertifiedSearch::WalkSlack(const SCandidate& c, double H) const {
    const int N = c.j - c.i + 1;
    const double sqN = SqrtOf(N) * 1.0001;
    const double V = m_maxAbsValue;
    const double L = std::fabs(m_level);
    const double lam2 = m_aBound * sqN;
    const double lam3 = sqN * (V + L) * 1.0001 + 1.01 * (N + 1.0) * kU * m_prefixMag +
                        4.1 * kU * m_levelMag + sqN * kU * (2.0 * c.absE + c.T) * 1.01;
    const double phi = lam2 * lam2 + lam3 * lam3;
    return Up((c.eps1 + m_walkRho + JumpOvershootBound(H, phi, m_barFloor[c.side])) * 1.0001);
}

void CCertifiedSearch::Consider(const SCandidate& c) {
    if (c.hi < m_bar) {
        m_ruledOut[c.side] = std::max(m_ruledOut[c.side], c.hi);
        return;
    }
    m_near.push_back(c);
    const int index = static_cast<int>(m_near.size()) - 1;
    if (m_nBest >= 0 && !(c.lo > m_near[static_cast<size_t>(m_nBest)].lo))
        return;
    m_nBest = index;
    const SCandidate best = c;
    const double bar = std::max(m_threshold, best.lo - Margin(best));
    if (!(bar > m_bar))
        return;
    m_bar = bar;
    // Candidates now below the bar are ruled out.
    size_t kept = 0;
    for (size_t k = 0; k < m_near.size(); ++k) {
        const SCandidate& x = m_near[k];
        if (static_cast<int>(k) == m_nBest || !(x.hi < m_bar)) {
            if (static_cast<int>(k) == m_nBest)
                m_nBest = static_cast<int>(kept);
            m_near[kept++] = x;
        } else {
            m_ruledOut[x.side] = std::max(m_ruledOut[x.side], x.hi);
        }
    }
    m_near.resize(kept);
}

// The bound search over the intervals of the range first .. stop-1 of at
// least two values whose start lies before startStop, on the sides in sides
// (bit 0 the gain, bit 1 the loss), and with singles, the single interval
// m_nSingleAt of each side (Lemma 7). Leaves the candidates at or above the
// bar in m_near (the best at m_nBest, -1 when none reached the threshold) and,
// per side, a bound of every computed score of the intervals ruled out in
// m_ruledOut. False when the search went over its budget or kept too many
// candidates.
// (Long: follows the argument written beside it step by step; split, the
// steps would part from the lemmas they rely on.)
bool CCertifiedSearch::Search(const SLevelTable& table, int first, int stop, int startStop,
                              unsigned sides, bool singles) {
    const int range = stop - first;
    m_heap.clear();
    m_near.clear();
    m_nBest = -1;
    m_bar = m_threshold;
    m_ruledOut[0] = m_ruledOut[1] = -kInf;
    if (singles)
        for (int side = 0; side < 2; ++side)
            if ((sides & (1u << side)) != 0) {
                const bool alive[2] = {side == 0, side == 1};
                Evaluate(table, m_nSingleAt[side], m_nSingleAt[side], alive);
            }
    // One cell per band of lengths [2^c, 2^(c+1) - 1], every start.
    for (long long a = 2; a <= range; a *= 2) {
        SCell cell{0.0,
                   {(sides & 1) != 0 ? 0.0 : -kInf, (sides & 2) != 0 ? 0.0 : -kInf},
                   first,
                   startStop,
                   static_cast<int>(a),
                   static_cast<int>(std::min<long long>(2 * a - 1, range))};
        if (Bound(table, cell))
            Push(cell);
    }
    const double budget = cellBudgetPerValue * range + cellBudgetBase;
    double popped = 0;
    SCell cell{};
    bool held = false; // cell holds the next cell, taken without the queue
    while (held || (!m_heap.empty() && !(m_heap.front().key < m_bar))) {
        if (!held) {
            std::pop_heap(m_heap.begin(), m_heap.end(), SHeapLess{});
            cell = m_heap.back();
            m_heap.pop_back();
        }
        held = false;
        ++cellsPopped;
        if (++popped > budget) {
            ++overBudget;
            return false;
        }
        if (m_near.size() > kMaxNear) {
            ++tooManyTied;
            return false;
        }
        bool alive[2];
        for (int side = 0; side < 2; ++side) {
            alive[side] = !(cell.ub[side] < m_bar);
            if (!alive[side]) {
                m_ruledOut[side] = std::max(m_ruledOut[side], cell.ub[side]);
                cell.ub[side] = -kInf;
            }
        }
        const int starts = cell.i1 - cell.i0;
        const int lengths = cell.b - cell.a + 1;
        if (starts == 1 && lengths == 1) {
            Evaluate(table, cell.i0, cell.i0 + cell.a - 1, alive);
            continue;
        }
        // Halve the wider side of the cell: its starts or its lengths.
        SCell x = cell;
        SCell y = cell;
        if (starts > lengths) {
            const int mid = cell.i0 + starts / 2;
            x.i1 = mid;
            y.i0 = mid;
        } else {
            const int mid = cell.a + lengths / 2;
            x.b = mid - 1;
            y.a = mid;
        }
        const bool hasX = Bound(table, x);
        const bool hasY = Bound(table, y);
        // The better child goes on at once when nothing queued beats it (the
        // order of a best-first search, without a trip through the queue).
        SCell* better = hasX && (!hasY || x.key >= y.key) ? &x : (hasY ? &y : nullptr);
        SCell* other = better == &x ? (hasY ? &y : nullptr) : (hasX ? &x : nullptr);
        if (other != nullptr)
            Push(*other);
        if (better != nullptr) {
            if (!(better->key < m_bar) && (m_heap.empty() || !(better->key < m_heap.front().key))) {
                cell = *better;
                held = true;
            } else {
                Push(*better);
            }
        }
    }
    if (m_near.size() > kMaxNear) {
        ++tooManyTied;
        return false;
    }
    // The cells left all lie below the bar.
    if (!m_heap.empty())
        for (int side = 0; side < 2; ++side)
            m_ruledOut[side] = std::max(m_ruledOut[side], m_heap.front().key);
    return true;
}

// Whether the reference surely computes a score for w (Lemma 3, P3), when U
// bounds every score its side computes before w.
bool CCertifiedSearch::SurelyEvaluated(const SCandidate& w, double U) const {
    if (w.j == w.i)
        return true;
    const double floor = m_barFloor[w.side];
    if (!(floor >= kLeast))
        return false; // Lemma 2 needs a bar of at least 2^-150
    const double Hb = std::max(floor, U);
    return w.mLo > Up(floor + WalkSlack(w, floor)) && w.mLo > Up(Hb + WalkSlack(w, Hb));
}

// (Long: follows the argument written beside it step by step; split, the
// steps would part from the lemmas they rely on.)
SCertifiedChoice CCertifiedSearch::Decide(int first, int stop, double level) {
    SCertifiedChoice undecidedChoice;
    const double thr = m_threshold;
    const int range = stop - first;
    if (!m_bModerate || range <= 0 || !(thr >= 0.0 && thr <= kMost) ||
        !(std::fabs(level) <= kMost) || !(std::fabs(level) * stop <= kMost)) {
        ++undecided;
        return undecidedChoice;
    }
    const SLevelTable* table = TableFor(first, stop, level);
    if (table == nullptr) {
        ++undecided;
        return undecidedChoice;
    }
    m_level = level;
    m_nStop = stop;
    // The least bar of each side: the threshold, or the best single deviation
    // where that is larger, which matters only for a threshold too small for
    // Lemma 2 (below 2^-150, as 0).
    m_barFloor[0] = m_barFloor[1] = thr;
    // The sides searched: a side without a score above 0 (Lemma 6) is left
    // out.
    unsigned sides = 3u;
    const bool exact = m_exactSums.Exact(level);
    for (int side = 0; side < 2; ++side) {
        // The best single deviation, which the reference's single-position
        // pass finds (it starts from -100).
        double single;
        m_extremes.BestDeviation(first, stop, level, side == 0 ? 1 : -1, &single,
                                 &m_nSingleAt[side]);
        const double best1 = single > -100.0 ? single : -100.0;
        if (thr < kLeast)
            m_barFloor[side] = best1 > thr ? best1 : thr;
        if (exact && !(best1 > 0.0))
            sides &= ~(1u << side);
    }
    if (sides == 0u) {
        // Both results are 0.0: the loss wins the tie with a score of 0,
        // which does not pass.
        ++certified;
        return SCertifiedChoice{ECertified::Fail, false, 0, 0};
    }

    // The magnitudes of the error bounds (see the proof above).
    const SMinMax all = RangeMinMax(*table, first - 1, stop - 1);
    const double TQ = std::max(std::fabs(all.lo), std::fabs(all.hi));
    const double V = m_maxAbsValue;
    const double L = std::fabs(level);
    m_levelMag = Up(L * stop);
    m_prefixMag = Up(1.01 * (TQ + 1.01 * m_levelMag));
    m_epsE = Up(1.01 * kU * (V + L + 3.0 * m_prefixMag + 4.02 * m_levelMag));
    m_cellErr = Up(kU * (3.0 * TQ + 2.0 * m_epsE) * 1.0001);
    m_aBound = Up((std::max(0.0101, 1.0001 * V) + L) * 1.0001);
    const double K = m_nMaxStep;
    const double sqK = std::sqrt(K) * 1.0001;
    m_walkRho = Up(sqK * kU * (1.01 * m_aBound + 1.01 * K * V + 1.01 * m_prefixMag) +
                   2.0 * kU * (m_prefixMag + 2.01 * m_levelMag));

    if (!Search(*table, first, stop, stop, sides, true)) {
        ++undecided;
        return undecidedChoice;
    }
    SCertifiedChoice choice;
    if (m_nBest < 0) {
        // Nothing reached the bar, which is the threshold (Lemma 4).
        choice.outcome = ECertified::Fail;
        ++certified;
        return choice;
    }
    const SCandidate& best = m_near[static_cast<size_t>(m_nBest)];
    if (m_near.size() == 1) {
        const double Us = m_ruledOut[best.side];
        const double Uo = m_ruledOut[1 - best.side];
        const bool p1 = best.lo >= thr && best.lo > 0.0;
        const bool p2 = best.lo > Us && best.lo > Uo;
        if (p1 && p2 && SurelyEvaluated(best, Us)) {
            choice.outcome = ECertified::Pass;
            choice.gain = best.side == 0;
            choice.begin = best.i;
            choice.end = best.j;
            ++certified;
            return choice;
        }
    }
    choice = Resolve(*table, first, stop);
    if (choice.outcome == ECertified::Undecided)
        ++undecided;
    else
        ++resolved;
    return choice;
}

// Walks start b of one side as the reference does (Lemma 5), with its bar in
// [Hlo, Hhi] when the start begins, up to the last candidate end lastEnd;
// records the exact scores of the candidates landed on and raises walkedMax
// to every score computed. False when the walk cannot be reproduced.
bool CCertifiedSearch::WalkStart(int side, int b, int lastEnd, int stop, double Hlo, double Hhi,
                                 double& walkedMax) {
    const double sign = side == 0 ? 1.0 : -1.0;
    const double* v = m_pValues;
    const double* ps = m_pPrefixSum;
    const double L = sign * m_level; // the level this side's scanner is asked
    CLookAheadCache& cache = *m_pLookAhead;
    const double* la = cache.Bounds(side == 0 ? 1 : -1);
    const int K = m_nMaxStep;
    ++startsWalked;
    auto record = [&](int end, double score) {
        for (SCandidate& c : m_contenders)
            if (c.side == side && c.i == b && c.j == end) {
                c.walked = true;
                c.exact = score;
            }
        walkedMax = std::max(walkedMax, score);
        // The reference's H = max(H, score), for every H in [Hlo, Hhi].
        if (score > Hhi)
            Hlo = Hhi = score;
        else if (score > Hlo)
            Hlo = score;
    };
    int j = b;
    int n = 1;
    double S = sign * v[b] - L;
    double tj = sign * ps[b] - b * L;
    record(j, S / SqrtOf(1));
    while (j < lastEnd) {
        cache.Ensure(j);
        const double A = la[j] - L;
        int step;
        if (Hlo == Hhi) {
            step = JumpStep(S, A, Hlo, n, K);
        } else if (A < 0) {
            step = K;
        } else if (2.0 * (A * A) == 0.0) {
            step = 1; // the root is not finite whatever H is
        } else {
            const double qlo = JumpRoot(S, A, Hlo, n);
            const double qhi = JumpRoot(S, A, Hhi, n);
            if (!std::isfinite(qlo) || !std::isfinite(qhi)) {
                ++walksAmbiguous;
                return false;
            }
            step = StepOfRoot(qlo, K);
            if (StepOfRoot(qhi, K) != step) {
                ++walksAmbiguous;
                return false;
            }
        }
        S = S - tj;
        j = j + step;
        n = n + step;
        if (j >= stop)
            break;
        tj = sign * ps[j] - j * L;
        S = S + tj;
        record(j, S / SqrtOf(n));
    }
    return true;
}

// The largest score the reference can compute for a candidate of the start
// being settled: its exact score where its start was walked up to its end
// (none, -infinity, if the walk stepped over it), otherwise its bound.
double CCertifiedSearch::KnownScoreBound(const SCandidate& x) const {
    for (const std::pair<int, int>& w : m_walked)
        if (w.first == x.i && x.j <= w.second) {
            for (const SCandidate& c : m_contenders)
                if (c.side == x.side && c.i == x.i && c.j == x.j)
                    return c.walked ? c.exact : -kInf;
            return x.hi; // not a candidate: not recorded by the walk
        }
    return x.hi;
}

// (Long: follows the argument written beside it step by step; split, the
// steps would part from the lemmas they rely on.)
SCertifiedChoice CCertifiedSearch::Resolve(const SLevelTable& table, int first, int stop) {
    SCertifiedChoice undecidedChoice;
    // The candidates in the order of the scan (by start, then end), and the
    // bounds of everything else, before the searches below replace them.
    m_contenders = m_near;
    std::sort(m_contenders.begin(), m_contenders.end(),
              [](const SCandidate& a, const SCandidate& b) {
                  return a.i != b.i ? a.i < b.i : (a.j != b.j ? a.j < b.j : a.side < b.side);
              });
    const double ruledOut[2] = {m_ruledOut[0], m_ruledOut[1]};
    const double thr = m_threshold;
    // Per side: the result's enclosure [lo, hi]; exact (lo == hi) with its
    // begin and end when known.
    double lo[2];
    double hi[2];
    bool exact[2] = {false, false};
    int begin[2] = {0, 0};
    int end[2] = {0, 0};
    for (int side = 0; side < 2; ++side) {
        const double U = ruledOut[side];
        bool any = false;
        for (const SCandidate& c : m_contenders)
            any = any || c.side == side;
        if (!any) {
            lo[side] = 0.0;
            hi[side] = std::max(0.0, U);
            exact[side] = hi[side] == 0.0;
            continue;
        }
        // The starting bar: the threshold or the best single deviation.
        const double sign = side == 0 ? 1.0 : -1.0;
        const double L = sign * m_level;
        double best1 = -100.0;
        for (int i = first; i < stop; ++i) {
            const double dev = sign * m_pValues[i] - L;
            if (dev > best1)
                best1 = dev;
        }
        const double H0 = best1 > thr ? best1 : thr;
        double walkedMax = -kInf;
        // The starts walked so far on this side, each up to its last end.
        m_walked.clear();
        for (const SCandidate& c : m_contenders) {
            if (c.side != side || (!m_walked.empty() && m_walked.back().first == c.i))
                continue;
            const int b = c.i;
            int lastEnd = c.j;
            for (const SCandidate& x : m_contenders)
                if (x.side == side && x.i == b)
                    lastEnd = std::max(lastEnd, x.j);
            // The bar when the reference begins start b: at least the exact
            // scores walked and the best interval of an earlier start when
            // that is surely computed; at most the bound of every score of
            // an earlier start (or its exact score, or none, where walked).
            double Hlo = std::max(H0, walkedMax);
            double Hhi = Hlo;
            if (b > first) {
                if (!Search(table, first, stop, b, side == 0 ? 1u : 2u, false))
                    return undecidedChoice;
                double Uprefix = m_ruledOut[side];
                for (size_t x = 0; x < m_near.size(); ++x)
                    if (static_cast<int>(x) != m_nBest)
                        Uprefix = std::max(Uprefix, KnownScoreBound(m_near[x]));
                Hhi = std::max(Hhi, Uprefix);
                if (m_nBest >= 0) {
                    const SCandidate& w = m_near[static_cast<size_t>(m_nBest)];
                    Hhi = std::max(Hhi, KnownScoreBound(w));
                    if (m_near.size() == 1 && SurelyEvaluated(w, Uprefix))
                        Hlo = std::max(Hlo, w.lo);
                }
            }
            if (!WalkStart(side, b, lastEnd, stop, Hlo, Hhi, walkedMax))
                return undecidedChoice;
            m_walked.push_back({b, lastEnd});
        }
        bool found = false;
        double rMax = 0.0;
        for (const SCandidate& c : m_contenders)
            if (c.side == side && c.walked && (!found || c.exact > rMax)) {
                found = true;
                rMax = c.exact;
                begin[side] = c.i;
                end[side] = c.j;
            }
        if (found && rMax > U && rMax > 0.0) {
            lo[side] = hi[side] = rMax;
            exact[side] = true;
        } else if ((!found || rMax <= 0.0) && U <= 0.0) {
            lo[side] = hi[side] = 0.0;
            exact[side] = true;
        } else {
            lo[side] = found ? std::max(0.0, rMax) : 0.0;
            hi[side] = std::max(lo[side], U);
        }
    }
    SCertifiedChoice choice;
    // Below the threshold, or not above 0, whichever side wins: no pass.
    if ((hi[0] < thr && hi[1] < thr) || (hi[0] <= 0.0 && hi[1] <= 0.0)) {
        choice.outcome = ECertified::Fail;
        return choice;
    }
    int winner = -1;
    if (lo[0] > hi[1])
        winner = 0; // sg > sl whatever the scores within their bounds
    else if (hi[0] <= lo[1])
        winner = 1; // sg <= sl: the loss wins, ties included
    if (winner < 0)
        return undecidedChoice;
    if (!exact[winner]) {
        if (hi[winner] < thr || hi[winner] <= 0.0) {
            choice.outcome = ECertified::Fail;
            return choice;
        }
        return undecidedChoice;
    }
    const double score = lo[winner];
    if (!(score >= thr) || !(score > 0.0)) {
        choice.outcome = ECertified::Fail;
        return choice;
    }
    choice.outcome = ECertified::Pass;
    choice.gain = winner == 0;
    choice.begin = begin[winner];
    choice.end = end[winner];
    return choice;
}
