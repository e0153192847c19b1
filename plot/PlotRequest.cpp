#include "plot/PlotRequest.h"

#include <cmath>

#include "plot/PlotData.h"

namespace {

// The chromosome view's x range in positions.
void ChromosomeRange(const SPlotRun& run, double* lo, double* hi) {
    const double span = static_cast<double>(run.maxPos - run.minPos);
    if (span > 0.0) {
        // A little room at both ends so the first and last probe are not on the frame.
        *lo = static_cast<double>(run.minPos) - span * 0.01;
        *hi = static_cast<double>(run.maxPos) + span * 0.01;
    } else {
        *lo = static_cast<double>(run.minPos) - 0.5;
        *hi = static_cast<double>(run.minPos) + 0.5;
    }
}

} // namespace

void FullViewRange(const SPlotData& data, const SPlotRequest& request, double* lo, double* hi) {
    if (request.view == EPlotView::Chromosome && request.run >= 0 &&
        request.run < static_cast<int>(data.runs.size())) {
        ChromosomeRange(data.runs[static_cast<size_t>(request.run)], lo, hi);
        return;
    }
    *lo = 0.0;
    *hi = data.genomeWidth > 0.0 ? data.genomeWidth : 1.0;
}

void ViewRange(const SPlotData& data, const SPlotRequest& request, double* lo, double* hi) {
    FullViewRange(data, request, lo, hi);
    // The heatmap and the penetrance always show the whole genome.
    const bool zooms = request.view == EPlotView::Genome || request.view == EPlotView::Chromosome;
    if (zooms && request.Zoomed() && std::isfinite(request.xLo) && std::isfinite(request.xHi)) {
        *lo = request.xLo;
        *hi = request.xHi;
    }
}

SPlotRequest RegionRequest(const SPlotData& data, int sample, int run, double lo, double hi) {
    SPlotRequest request;
    request.view = EPlotView::Chromosome;
    request.sample = sample;
    request.run = run;
    double fullLo = 0.0, fullHi = 0.0;
    FullViewRange(data, request, &fullLo, &fullHi);
    if (lo < hi && (lo > fullLo || hi < fullHi)) {
        request.xLo = lo;
        request.xHi = hi;
    }
    return request;
}

SPlotRequest NarrowToRun(const SPlotData& data, const SPlotRequest& request) {
    if (request.view != EPlotView::Genome || !request.Zoomed())
        return request;
    for (size_t r = 0; r < data.runs.size(); ++r) {
        const SPlotRun& run = data.runs[r];
        const double span = static_cast<double>(run.maxPos - run.minPos);
        if (request.xLo < run.xStart || request.xHi > run.xStart + run.xWidth || !(span > 0.0))
            continue;
        // The same x mapping as the genome view's for this run.
        const double perUnit = span / run.xWidth;
        SPlotRequest narrowed =
            RegionRequest(data, request.sample, static_cast<int>(r),
                          static_cast<double>(run.minPos) + (request.xLo - run.xStart) * perUnit,
                          static_cast<double>(run.minPos) + (request.xHi - run.xStart) * perUnit);
        // Zoomed at least to the chromosome's own range: keep it zoomed.
        if (!narrowed.Zoomed()) {
            narrowed.xLo = static_cast<double>(run.minPos) + (request.xLo - run.xStart) * perUnit;
            narrowed.xHi = static_cast<double>(run.minPos) + (request.xHi - run.xStart) * perUnit;
        }
        narrowed.marks = request.marks;
        return narrowed;
    }
    return request;
}
