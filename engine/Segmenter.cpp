#include "engine/Segmenter.h"

#include "engine/HugePages.h"

#include <algorithm>
#include <cmath>

CSegmenter::CSegmenter(const double* profile, int n) {
    SetProfile(profile, n);
}

CSegmenter::CSegmenter() : values(nullptr), valueCount(0) {}

void CSegmenter::SetProfile(const double* profile, int n) {
    values = profile;
    valueCount = n;
    const size_t size = n > 0 ? static_cast<size_t>(n) : 0;
    ResizeWorkArray(validValues, size);
    ResizeWorkArray(indexMap, size);
    int m = 0;
    for (int j = 0; j < n; ++j) {
        if (profile[j] != kMissingValue) {
            validValues[static_cast<size_t>(m)] = profile[j];
            indexMap[static_cast<size_t>(m)] = j;
            ++m;
        }
    }
    validCount = m;
}

CSegmenter::~CSegmenter() = default;

int CSegmenter::Run(double thresholdFactor, double noise, double minDiffValue, CInterval* segments,
                    int maxIntervals, EScanKernel kernel) {
    std::vector<CInterval> found;
    const int k = Run(thresholdFactor, noise, minDiffValue, found, maxIntervals, kernel);
    std::copy(found.begin(), found.end(), segments);
    return k;
}

int CSegmenter::Run(double thresholdFactor, double noise, double minDiffValue,
                    std::vector<CInterval>& segments, int maxIntervals, EScanKernel kernel) {
    scoreThreshold = thresholdFactor * noise;
    minDiff = minDiffValue;
    capacity = maxIntervals > 0 ? maxIntervals : 0;
    segmentLimit = capacity;
    count = 0;
    storeFull = false;
    segmentsCut = false;
    // The store grows with the items found; capacity only caps it.
    items.clear();

    const int maxStep = static_cast<int>(std::sqrt(static_cast<double>(validCount)));
    m_nMaxStep = maxStep;
    // The one place where the kernel is chosen.
    gainScanner.reset();
    lossScanner.reset();
    m_bFastKernel = kernel != EScanKernel::Reference;
    m_bFastScannersReady = false;
    if (!m_bFastKernel) {
        fastGainScanner.reset();
        fastLossScanner.reset();
        gainScanner = std::make_unique<CIntervalScanner>(validValues.data(), validCount, maxStep,
                                                         +1, scoreThreshold);
        lossScanner = std::make_unique<CIntervalScanner>(validValues.data(), validCount, maxStep,
                                                         -1, scoreThreshold);
    } else {
        // The look-ahead bounds are filled where a walk first needs them;
        // the fast scanners wait until a range is left to them.
        lookAheadCache.Reset(validValues.data(), validCount, maxStep);
        certifiedSearch.Reset(validValues.data(), validCount, maxStep, scoreThreshold,
                              &lookAheadCache);
    }

    FindIntervals(0, validCount, 0.0, 0);

    int cursor = 0;
    segments.clear();
    const int k = Flatten(CInterval{0, valueCount - 1, 0, 0.0}, cursor, segments);
    count = k;
    return k;
}

namespace {
// A pending step of the interval search. A search frame searches the valid
// positions first .. stop-1 against level. A store frame stores item, found at
// valid positions b .. e of the range first .. stop-1, once the part to its
// left is done, and then schedules the item's inside and the part to its
// right.
struct SSearchFrame {
    bool store;
    int first;
    int stop;
    double level;
    int depth;
    int b;
    int e;
    CInterval item;
};
} // namespace

void CSegmenter::FindIntervals(int first, int stop, double level, int depth) {
    Search(first, stop, level, depth);
}

void CSegmenter::PrepareFastScanners() {
    if (m_bFastScannersReady)
        return;
    // Scanners of an earlier profile are started over, keeping their memory.
    if (fastGainScanner && fastLossScanner) {
        fastGainScanner->Reset(validValues.data(), validCount, m_nMaxStep, +1, scoreThreshold,
                               &lookAheadCache);
        fastLossScanner->Reset(validValues.data(), validCount, m_nMaxStep, -1, scoreThreshold,
                               &lookAheadCache);
    } else {
        fastGainScanner = std::make_unique<CFastIntervalScanner>(
            validValues.data(), validCount, m_nMaxStep, +1, scoreThreshold, &lookAheadCache);
        fastLossScanner = std::make_unique<CFastIntervalScanner>(
            validValues.data(), validCount, m_nMaxStep, -1, scoreThreshold, &lookAheadCache);
    }
    m_bFastScannersReady = true;
}

// The two scans of a range: whether the better score passes and, if so,
// which scan wins and its interval. False when it does not pass.
bool CSegmenter::ScanRange(int first, int stop, double level, bool* isGain, int* b, int* e) {
    double score = 0.0;
    const auto scan = [&](auto& gain, auto& loss) {
        const double sg = gain.FindBestInterval(first, stop, level);
        const double sl = loss.FindBestInterval(first, stop, -level);
        // A tie goes to the loss.
        *isGain = sg > sl;
        score = *isGain ? sg : sl;
        *b = *isGain ? gain.begin : loss.begin;
        *e = *isGain ? gain.end : loss.end;
    };
    if (m_bFastKernel) {
        PrepareFastScanners();
        scan(*fastGainScanner, *fastLossScanner);
    } else {
        scan(*gainScanner, *lossScanner);
    }
    // Equality with the threshold passes; a score that is not a number
    // fails. A score of 0 never passes: with a threshold of 0 it would find
    // the same position inside itself at every depth and fill the store with
    // copies.
    return score >= scoreThreshold && score > 0.0;
}

// The mean of validValues[b .. e] as the winning scanner gives it.
double CSegmenter::ItemLevel(int b, int e, bool isGain) {
    if (m_bFastKernel)
        return certifiedSearch.ItemLevel(b, e, isGain);
    return isGain ? gainScanner->RangeMean(b, e) : -lossScanner->RangeMean(b, e);
}

void CSegmenter::Search(int first, int stop, double level, int depth) {
    // Depth-first search with an explicit stack, so that no profile can
    // exhaust the call stack. Items are stored in the same pre-order as the
    // recursive form: left part, item, inside, right part.
    std::vector<SSearchFrame> stack;
    stack.push_back({false, first, stop, level, depth, 0, 0, {}});
    while (!stack.empty()) {
        const SSearchFrame f = stack.back();
        stack.pop_back();
        if (f.store) {
            if (count == capacity) {
                // Every later search would return without storing anything.
                storeFull = true;
                return;
            }
            items.push_back(f.item);
            ++count;
            // The right part comes after the inside: push it first.
            stack.push_back({false, f.e + 1, f.stop, f.level, f.depth, 0, 0, {}});
            stack.push_back({false, f.b, f.e + 1, f.item.level, f.depth + 1, 0, 0, {}});
            continue;
        }
        if (f.first == f.stop)
            continue;

        // What the two scans decide. The fast kernel's certified search
        // proves it for most ranges; the others are scanned.
        const SCertifiedChoice choice =
            m_bFastKernel ? certifiedSearch.Decide(f.first, f.stop, f.level) : SCertifiedChoice{};
        if (choice.outcome == ECertified::Fail)
            continue;
        bool isGain = choice.gain;
        int b = choice.begin;
        int e = choice.end;
        if (choice.outcome == ECertified::Undecided &&
            !ScanRange(f.first, f.stop, f.level, &isGain, &b, &e))
            continue;
        if (count == capacity) {
            storeFull = true;
            return;
        }
        const double g = ItemLevel(b, e, isGain);
        const CInterval item{indexMap[static_cast<size_t>(b)], indexMap[static_cast<size_t>(e)],
                             f.depth + 1, g};
        stack.push_back({true, f.first, f.stop, f.level, f.depth, b, e, item});
        stack.push_back({false, f.first, b, f.level, f.depth, 0, 0, {}});
    }
}

void CSegmenter::AppendSegment(std::vector<CInterval>& segments, int first, int last,
                               int parentDepth) {
    if (segments.size() >= static_cast<size_t>(segmentLimit)) {
        segmentsCut = true;
        return;
    }
    const double level = parentDepth == 0 ? 0.0 : MeanOfRange(first, last);
    segments.push_back(CInterval{first, last, 0, level});
}

int CSegmenter::Flatten(CInterval parent, int& cursor, CInterval* segments, int& segmentCount) {
    std::vector<CInterval> all(segments, segments + segmentCount);
    Flatten(parent, cursor, all);
    std::copy(all.begin() + segmentCount, all.end(), segments + segmentCount);
    segmentCount = static_cast<int>(all.size());
    return segmentCount;
}

int CSegmenter::Flatten(CInterval parent, int& cursor, std::vector<CInterval>& segments) {
    // Nesting is followed with an explicit stack of open parents; each keeps
    // the first position not yet covered by its segments.
    struct SOpen {
        CInterval parent;
        int cur;
    };
    std::vector<SOpen> open;
    open.push_back({parent, parent.begin});
    while (!open.empty()) {
        SOpen& top = open.back();
        if (cursor < count && items[static_cast<size_t>(cursor)].depth > top.parent.depth) {
            const CInterval q = items[static_cast<size_t>(cursor)];
            ++cursor;
            // Dropped items leave their nested items to be judged at this
            // level; a difference that is not a number drops too.
            if (!(std::fabs(q.level - top.parent.level) >= minDiff))
                continue;
            if (q.begin > top.cur)
                AppendSegment(segments, top.cur, q.begin - 1, top.parent.depth);
            top.cur = q.end + 1;
            open.push_back({q, q.begin});
            continue;
        }
        if (top.cur <= top.parent.end)
            AppendSegment(segments, top.cur, top.parent.end, top.parent.depth);
        open.pop_back();
    }
    return static_cast<int>(segments.size());
}

double CSegmenter::MeanOfRange(int first, int last) const {
    if (last < first)
        return 0.0;
    double sum = 0.0;
    int n = 0;
    for (int p = first; p <= last; ++p) {
        if (values[p] != kMissingValue) {
            sum = sum + values[p];
            ++n;
        }
    }
    if (n == 0)
        return 0.0;
    return sum / n;
}

void CSegmenter::FillLevels(const CInterval* segments, double* levels) const {
    for (int k = 0; k < count; ++k)
        for (int p = segments[k].begin; p <= segments[k].end; ++p)
            levels[p] = segments[k].level;
}

SSegmentReport SegmentProfileReport(const double* values, int valueCount, const SSegmentParams& params,
                                    double* out, int maxIntervals, double* levels,
                                    EScanKernel kernel) {
    CSegmenter segmenter;
    return SegmentProfileReport(segmenter, values, valueCount, params, out, maxIntervals, levels,
                                kernel);
}

SSegmentReport SegmentProfileReport(CSegmenter& segmenter, const double* values, int valueCount,
                                    const SSegmentParams& params, double* out, int maxIntervals,
                                    double* levels, EScanKernel kernel) {
    std::vector<CInterval> segments;
    const SSegmentReport report = SegmentProfileReport(segmenter, values, valueCount, params,
                                                       segments, maxIntervals, levels, kernel);
    const int k = report.segmentCount;
    out[0] = k;
    for (int i = 0; i < k; ++i) {
        out[1 + 3 * i] = segments[static_cast<size_t>(i)].begin;
        out[2 + 3 * i] = segments[static_cast<size_t>(i)].end;
        out[3 + 3 * i] = segments[static_cast<size_t>(i)].level;
    }
    return report;
}

SSegmentReport SegmentProfileReport(CSegmenter& segmenter, const double* values, int valueCount,
                                    const SSegmentParams& params, std::vector<CInterval>& segments,
                                    int maxIntervals, double* levels, EScanKernel kernel) {
    segmenter.SetProfile(values, valueCount);
    const int k = segmenter.Run(params.thresholdFactor, params.noise, params.minDiff, segments,
                                 maxIntervals, kernel);
    if (levels != nullptr && valueCount > 0 && levels[0] != -1.0)
        segmenter.FillLevels(segments.data(), levels);
    SSegmentReport report;
    report.segmentCount = k;
    report.storeFull = segmenter.storeFull;
    report.segmentsCut = segmenter.segmentsCut;
    return report;
}

void SegmentProfile(const double* values, const int* valueCount, const SSegmentParams& params, double* out,
                    const int* maxIntervals, double* levels) {
    SegmentProfileReport(values, *valueCount, params, out, *maxIntervals, levels);
}
