// Draws the pictures of a SPlotData onto any QPainter: a QImage, an SVG or PDF
// generator, or a widget. Each view is drawn within the area given, with its
// title, axes and legend.
#pragma once

#include <cstdint>

#include <QPointF>
#include <QRectF>
#include <QString>

class QPainter;
struct SPlotData;

enum class EPlotView {
    Genome,     // one sample across the genome
    Chromosome, // one sample on one chromosome run, x in Mb
    Penetrance, // samples with a gain (up) and with a loss (down) across the genome
    Heatmap,    // one row per sample, levels as colour across the genome
};

struct SPlotRequest {
    EPlotView view = EPlotView::Genome;
    int sample = 0; // index into SPlotData::samples (Genome and Chromosome views)
    int run = 0;    // index into SPlotData::runs (Chromosome view)
};

// Draws the requested view in area. An index out of range draws a message
// instead of a plot.
void RenderPlot(QPainter& painter, const QRectF& area, const SPlotData& data,
                const SPlotRequest& request);

// What lies under a point of a drawn view: the chromosome run, the position
// on it and the level there (of the probe nearest to the point), and the
// sample (its row in the heatmap, the requested one otherwise). valid is false
// outside the plotting area. For the penetrance view, level is the number of
// samples with a gain minus the number with a loss at that probe.
struct SPlotHit {
    bool valid = false;
    int runIndex = -1;
    int chromosome = 0;
    std::int64_t position = 0;
    int probe = -1;
    double level = 0.0;
    int sample = -1;
    // Heatmap: the samples the pixel row stands for; of several, sample is
    // the one whose level the row shows there (the largest in size).
    int rowSamples = 1;
};

SPlotHit HitTest(const SPlotData& data, const SPlotRequest& request, const QRectF& area,
                 QPointF point);

// A one-line description of a hit for a status bar or tool tip, such as
// "Chr 7, 55.23 Mb, level 0.512".
QString DescribeHit(const SPlotData& data, const SPlotRequest& request, const SPlotHit& hit);

// The area inside the axes where data are drawn, for a view drawn in area.
QRectF PlotFrame(const SPlotData& data, const SPlotRequest& request, const QRectF& area);
