// Draws the pictures of a SPlotData onto any QPainter: a QImage, an SVG or PDF
// generator, or a widget. Each view is drawn within the area given, with its
// title, axes and legend.
#pragma once

#include <cstdint>

#include <QPointF>
#include <QRectF>
#include <QString>

#include "plot/PlotRequest.h"

class QPainter;
struct SPlotData;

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

// A one-line description of a hit for a status bar or tool tip. Genome and
// chromosome views name the probe nearest the mouse: "chr7, 55,234,100 bp:
// probe A_14_P1 (EGFR), value 0.431, level 0.512"; the others the place:
// "chr7, 55.23 Mb, level 0.512". The chromosome is named as the input names
// it ("chr7", a dog's "chr23"), a Levelmap table's number as "Chr 7".
QString DescribeHit(const SPlotData& data, const SPlotRequest& request, const SPlotHit& hit);

// A position given in the table's units as text in base pairs, kilobases or
// megabases, whichever suits it: "55.23 Mb", "812.4 kb", "950 bp".
QString PositionText(const SPlotData& data, double position);

// The area inside the axes where data are drawn, for a view drawn in area.
QRectF PlotFrame(const SPlotData& data, const SPlotRequest& request, const QRectF& area);
