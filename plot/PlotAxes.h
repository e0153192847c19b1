// What the views of the pictures share: colours, text sizes, the frame and
// its axes, the mapping of probe positions to x, and the per-column
// reduction. Internal to plot/; the public interface is PlotRenderer.h.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

#include "plot/PlotData.h"
#include "plot/PlotRequest.h"

class QPainter;

namespace plot_views {

// The log-ratio range of the genome and chromosome views; points outside it
// are marked at the frame's edge.
inline constexpr double kLogRatioMax = 2.0;
// Levels of this magnitude or more take the heatmap's strongest colours.
inline constexpr double kHeatRange = 1.0;

inline const QColor kGainColor(196, 30, 38);
inline const QColor kLossColor(31, 82, 184);
inline const QColor kZeroColor(64, 64, 64);
inline const QColor kPointColor(128, 128, 128);
inline const QColor kShadeColor(236, 239, 243);
inline const QColor kGridColor(214, 218, 224);
inline const QColor kAxisColor(40, 40, 40);
inline const QColor kTextColor(30, 30, 30);
inline const QColor kMarkColor(90, 90, 90);
inline const QColor kNoDataColor(225, 225, 225);
inline const QColor kHeatGain(178, 24, 43);
inline const QColor kHeatLoss(33, 102, 172);
inline const QColor kFoundColor(230, 120, 0);

// True for the views that show the whole genome on their x axis.
bool IsGenomeWide(EPlotView view);
// Text size in pixels for a view drawn in area.
double FontPx(const QRectF& area);
QFont MakeFont(double px, bool bold = false);
// Whether the request names something to draw in data.
bool RequestValid(const SPlotData& data, const SPlotRequest& request);
// The area inside the axes of a view drawn in area; empty when too small.
QRectF FrameOf(const SPlotData& data, const SPlotRequest& request, const QRectF& area);

// x = a + b * position for the probes of one run.
struct SRunMap {
    int run;
    double a;
    double b;
};

// The maps of the runs drawn: the runs within the range shown for the
// genome-wide views, the requested one for the chromosome view.
std::vector<SRunMap> RunMaps(const SPlotData& data, const SPlotRequest& request,
                             const QRectF& frame);
// A round step for about targetTicks ticks over span.
double NiceStep(double span, int targetTicks);

// Positions shown in the unit that suits the span: Mb, kb or plain.
struct SPosUnit {
    double divisor;
    QString name;
};

// The unit for a span of base pairs: Mb from 1 Mb, kb from 1 kb, bp below.
SPosUnit UnitForSpan(double spanBp);
QString NumberText(double value, int decimals);
int DecimalsForStep(double step);

// For each pixel column of the frame, the value of largest magnitude among
// the probes whose stretch covers it (from half way to the previous probe to
// half way to the next, within their run; a bin's own stretch where the
// probes are bins with ends); NaN where no probe covers it.
template <typename ValueOf>
std::vector<float> ReduceColumns(const SPlotData& data, const std::vector<SRunMap>& maps,
                                 const QRectF& frame, ValueOf valueOf) {
    const int width = std::max(1, static_cast<int>(std::ceil(frame.width())));
    std::vector<float> columns(static_cast<size_t>(width), std::numeric_limits<float>::quiet_NaN());
    const double left = frame.left();
    auto cover = [&](double x0, double x1, float value) {
        int c0 = static_cast<int>(std::floor(x0 - left));
        int c1 = static_cast<int>(std::ceil(x1 - left)) - 1;
        c1 = std::max(c0, c1);
        c0 = std::max(c0, 0);
        c1 = std::min(c1, width - 1);
        for (int c = c0; c <= c1; ++c) {
            float& slot = columns[static_cast<size_t>(c)];
            if (std::isnan(slot) || std::fabs(value) > std::fabs(slot))
                slot = value;
        }
    };
    for (const SRunMap& map : maps) {
        const SPlotRun& run = data.runs[static_cast<size_t>(map.run)];
        double prevX =
            map.a + map.b * static_cast<double>(data.positions[static_cast<size_t>(run.first)]);
        double leftEdge = prevX;
        for (int i = run.first; i <= run.last; ++i) {
            const double x = prevX;
            double rightEdge = x;
            if (i < run.last) {
                const double next =
                    map.a + map.b * static_cast<double>(data.positions[static_cast<size_t>(i) + 1]);
                rightEdge = (x + next) / 2.0;
                prevX = next;
            }
            if (!data.ends.empty()) {
                // A bin covers its own stretch, from its start to its end.
                leftEdge = x;
                rightEdge = map.a + map.b * static_cast<double>(data.ends[static_cast<size_t>(i)]);
            }
            const float value = valueOf(i);
            if (!std::isnan(value))
                cover(std::min(leftEdge, rightEdge), std::max(leftEdge, rightEdge), value);
            leftEdge = rightEdge;
        }
    }
    return columns;
}

void DrawMessage(QPainter& painter, const QRectF& area, const QString& text);
void DrawTitle(QPainter& painter, const QRectF& area, const QString& title);
// ", threshold T, minDiff M" for the settings known, or nothing.
QString SettingsText(const SPlotData& data);
QString SampleTitle(const SPlotData& data, const SPlotSample& sample);
// Alternate shading of the runs (when shade is set) and the chromosome labels
// below the frame, staggered on two rows where they would touch.
void DrawRunBands(QPainter& painter, const QRectF& area, const QRectF& frame, const SPlotData& data,
                  bool shade, const SPlotRequest& request);
double YOf(const QRectF& frame, double value, double lo, double hi);
// Horizontal grid and labelled ticks of a y axis from lo to hi.
void DrawYAxis(QPainter& painter, const QRectF& area, const QRectF& frame, double lo, double hi,
               double step, const QString& title, bool percentRight, int total);
void DrawFrameBorder(QPainter& painter, const QRectF& frame);

// The views, each drawn in area with its title, axes and legend.
// Genome and Chromosome: one sample's values and levels.
void DrawProfile(QPainter& painter, const QRectF& area, const SPlotData& data,
                 const SPlotRequest& request);
void DrawPenetrance(QPainter& painter, const QRectF& area, const SPlotData& data,
                    const SPlotRequest& request);
void DrawHeatmap(QPainter& painter, const QRectF& area, const SPlotData& data,
                 const SPlotRequest& request);

// Which samples each pixel row of a heatmap height pixels high shows: with
// no more samples than rows, each sample fills whole rows (one or more); with
// more, each row stands for several samples in table order (the samples
// first[r] to last[r]) and shows their level of largest size.
struct SHeatmapRows {
    std::vector<int> first; // per pixel row, the first sample it shows
    std::vector<int> last;  // and the last
    int most = 0;           // the most samples any row stands for
};
SHeatmapRows HeatmapRows(int samples, int height);

} // namespace plot_views
