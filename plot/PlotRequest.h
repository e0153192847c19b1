// What a picture shows: the view, the sample and chromosome run, and the
// stretch of the x axis (a zoom), with the ranges that follow from them.
// Shared by the renderer, the views' axes and the window's plot widget.
#pragma once

#include <vector>

struct SPlotData;

enum class EPlotView {
    Genome,     // one sample across the genome
    Chromosome, // one sample on one chromosome run, x in Mb
    Penetrance, // samples with a gain (up) and with a loss (down) across the genome
    Heatmap,    // one row per sample, levels as colour across the genome
};

struct SPlotRequest {
    SPlotRequest() = default;
    SPlotRequest(EPlotView v, int s, int r) : view(v), sample(s), run(r) {}

    EPlotView view = EPlotView::Genome;
    int sample = 0; // index into SPlotData::samples (Genome and Chromosome views)
    int run = 0;    // index into SPlotData::runs (Chromosome view)
    // The stretch of the x axis shown, Genome and Chromosome views: from xLo
    // to xHi in genome-axis units (SPlotRun::xStart) for the genome view, in
    // the table's positions for the chromosome view. xLo >= xHi shows it all.
    double xLo = 0.0;
    double xHi = 0.0;
    // Probes (table indexes) marked on the genome and chromosome views: what
    // a search found.
    std::vector<int> marks;

    bool Zoomed() const { return xLo < xHi; }
};

// The whole x range of a view (genome-axis units or positions, as in
// SPlotRequest), and the range it shows: the request's zoom within the
// whole, or the whole.
void FullViewRange(const SPlotData& data, const SPlotRequest& request, double* lo, double* hi);
void ViewRange(const SPlotData& data, const SPlotRequest& request, double* lo, double* hi);

// The request that shows position range lo..hi (table positions) of run: the
// chromosome view zoomed there.
SPlotRequest RegionRequest(const SPlotData& data, int sample, int run, double lo, double hi);
// The genome view's range lo..hi expressed as the chromosome view of one
// run, when the range lies within that run (same pixels, positional axis);
// otherwise request as it is.
SPlotRequest NarrowToRun(const SPlotData& data, const SPlotRequest& request);
