// The penetrance view: the samples with a gain (up) and with a loss (down)
// at each place across the genome.
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QPolygonF>

#include "plot/PlotAxes.h"

namespace plot_views {

namespace {

// Fills each stretch of equal value in columns (from ReduceColumns) with a
// bar from the zero line at y0 to the value's height.
void FillColumnBars(QPainter& painter, const QRectF& frame, const std::vector<float>& columns,
                    double y0, double pixelsPerUnit, const QColor& color) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    const int width = static_cast<int>(columns.size());
    int c = 0;
    while (c < width) {
        const float v = columns[static_cast<size_t>(c)];
        int end = c + 1;
        while (end < width && columns[static_cast<size_t>(end)] == v)
            ++end;
        if (!std::isnan(v) && v != 0.0f)
            painter.drawRect(QRectF(frame.left() + c, y0 - static_cast<double>(v) * pixelsPerUnit,
                                    end - c, static_cast<double>(v) * pixelsPerUnit)
                                 .normalized());
        c = end;
    }
    painter.setBrush(Qt::NoBrush);
}

} // namespace

void DrawPenetrance(QPainter& painter, const QRectF& area, const SPlotData& data,
                    const SPlotRequest& request) {
    const QRectF frame = FrameOf(data, request, area);
    const int n = data.SampleCount();
    DrawTitle(painter, area,
              QStringLiteral("Penetrance \u2014 samples with a gain (up) and a loss (down), %1 "
                             "sample%2%3")
                  .arg(n)
                  .arg(n == 1 ? QString() : QStringLiteral("s"))
                  .arg(SettingsText(data)));
    if (frame.isEmpty())
        return;
    const std::vector<SRunMap> maps = RunMaps(data, request, frame);
    DrawRunBands(painter, area, frame, data, true, request);
    const double step = std::max(1.0, NiceStep(static_cast<double>(n), 4));
    DrawYAxis(painter, area, frame, -n, n, step, QStringLiteral("samples"), true, n);
    const std::vector<float> gains = ReduceColumns(
        data, maps, frame, [&](int i) { return static_cast<float>(data.GainCount(i)); });
    const std::vector<float> losses = ReduceColumns(
        data, maps, frame, [&](int i) { return -static_cast<float>(data.LossCount(i)); });
    const double perSample = frame.height() / (2.0 * n);
    FillColumnBars(painter, frame, gains, frame.center().y(), perSample, kGainColor);
    FillColumnBars(painter, frame, losses, frame.center().y(), perSample, kLossColor);
    painter.setPen(QPen(QColor(150, 150, 150), 1.0));
    painter.drawLine(QPointF(frame.left(), frame.center().y()),
                     QPointF(frame.right(), frame.center().y()));
    DrawFrameBorder(painter, frame);
}

} // namespace plot_views
