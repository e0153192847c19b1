// The genome and chromosome views: one sample's measured values as points
// and its levels as a step function, across the genome or along one
// chromosome run.
#include <cstdint>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QPolygonF>

#include "plot/PlotAxes.h"

namespace plot_views {

namespace {

// Up to this many points are drawn as dots; more are drawn as a density.
constexpr int kMaxDirectPoints = 40000;

// The measured values as grey points: dots when few, a density when many.
// Points beyond the frame become small triangles at its top or bottom edge.
// (Long: the dots, the density and the marks beyond the range share one
// pass over the probes and its pixel columns.)
void DrawPoints(QPainter& painter, const QRectF& area, const QRectF& frame, const SPlotData& data,
                const SPlotSample& sample, const std::vector<SRunMap>& maps) {
    const double f = FontPx(area);
    const int width = std::max(1, static_cast<int>(std::ceil(frame.width())));
    const int height = std::max(1, static_cast<int>(std::ceil(frame.height())));
    std::vector<std::uint8_t> beyond(static_cast<size_t>(width), 0); // bit 1 above, bit 2 below
    long long count = 0;
    for (const SRunMap& map : maps) {
        const SPlotRun& run = data.runs[static_cast<size_t>(map.run)];
        for (int i = run.first; i <= run.last; ++i)
            count += std::isnan(sample.Value(i)) ? 0 : 1;
    }
    const double yScale = frame.height() / (2.0 * kLogRatioMax);
    const double yMid = frame.center().y();
    const bool direct = count <= kMaxDirectPoints;
    std::vector<QPointF> dots;
    std::vector<std::uint16_t> density;
    if (direct)
        dots.reserve(static_cast<size_t>(count));
    else
        density.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    for (const SRunMap& map : maps) {
        const SPlotRun& run = data.runs[static_cast<size_t>(map.run)];
        for (int i = run.first; i <= run.last; ++i) {
            const float v = sample.Value(i);
            if (std::isnan(v))
                continue;
            const double x =
                map.a + map.b * static_cast<double>(data.positions[static_cast<size_t>(i)]);
            // Zoomed in, the probes beyond the frame's sides are not drawn.
            if (x < frame.left() - 0.5 || x > frame.right() + 0.5)
                continue;
            const int col = std::clamp(static_cast<int>(x - frame.left()), 0, width - 1);
            if (v > kLogRatioMax) {
                beyond[static_cast<size_t>(col)] |= 1;
                continue;
            }
            if (v < -kLogRatioMax) {
                beyond[static_cast<size_t>(col)] |= 2;
                continue;
            }
            const double y = yMid - static_cast<double>(v) * yScale;
            if (direct) {
                dots.emplace_back(x, y);
            } else {
                const int row = std::clamp(static_cast<int>(y - frame.top()), 0, height - 1);
                std::uint16_t& cell =
                    density[static_cast<size_t>(row) * static_cast<size_t>(width) +
                            static_cast<size_t>(col)];
                if (cell < 0xFFFF)
                    ++cell;
            }
        }
    }
    if (direct) {
        painter.setPen(
            QPen(kPointColor, std::clamp(f * 0.28, 1.5, 3.5), Qt::SolidLine, Qt::RoundCap));
        painter.drawPoints(dots.data(), static_cast<int>(dots.size()));
    } else {
        QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // A lone point is a light grey, the densest pixel a mid grey, on a
        // logarithmic scale between, so that the level lines stay visible on
        // top of the cloud.
        const std::uint16_t densest = *std::max_element(density.begin(), density.end());
        std::vector<QRgb> shade(static_cast<size_t>(densest) + 1, 0);
        for (int n = 1; n <= densest; ++n) {
            const double t = densest > 1 ? std::log(static_cast<double>(n)) /
                                               std::log(static_cast<double>(densest))
                                         : 1.0;
            const int alpha = static_cast<int>(std::lround(90.0 + 165.0 * t));
            const int grey = static_cast<int>(std::lround(175.0 - 45.0 * t));
            shade[static_cast<size_t>(n)] = qPremultiply(qRgba(grey, grey, grey, alpha));
        }
        for (int row = 0; row < height; ++row) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
            const std::uint16_t* cells =
                density.data() + static_cast<size_t>(row) * static_cast<size_t>(width);
            for (int col = 0; col < width; ++col)
                if (cells[col] != 0)
                    line[col] = shade[cells[col]];
        }
        painter.drawImage(frame.topLeft(), image);
    }
    // Marks for the points beyond the range, at most one every few pixels.
    painter.setPen(Qt::NoPen);
    painter.setBrush(kMarkColor);
    const double s = std::clamp(f * 0.35, 2.5, 5.0);
    double lastMark[2] = {-1e300, -1e300};
    for (int col = 0; col < width; ++col) {
        for (int side = 0; side < 2; ++side) {
            if ((beyond[static_cast<size_t>(col)] & (1 << side)) == 0)
                continue;
            const double x = frame.left() + col + 0.5;
            if (x - lastMark[side] < 2.0 * s)
                continue;
            lastMark[side] = x;
            QPolygonF mark;
            if (side == 0)
                mark << QPointF(x, frame.top() + 1.0) << QPointF(x - s, frame.top() + 1.0 + 1.6 * s)
                     << QPointF(x + s, frame.top() + 1.0 + 1.6 * s);
            else
                mark << QPointF(x, frame.bottom() - 1.0)
                     << QPointF(x - s, frame.bottom() - 1.0 - 1.6 * s)
                     << QPointF(x + s, frame.bottom() - 1.0 - 1.6 * s);
            painter.drawPolygon(mark);
        }
    }
    painter.setBrush(Qt::NoBrush);
}

// The step function. Each stretch of equal level at least a pixel wide is a
// horizontal line in the colour of its sign (level 0 dark grey); the jumps
// between stretches are vertical lines of the same width, gain-coloured
// above the zero line and loss-coloured below it; stretches narrower than a
// pixel are gathered per pixel column into one such vertical line, from the
// level before them over all of theirs. So a gain or loss always shows in its
// colour, and a wider one never less than a narrower one of the same level:
// it has the narrow one's vertical line at each of its ends, and its
// horizontal line between them.
// (Long: the lines drawn as described above, pixel column by pixel column,
// in one pass over the segments.)
void DrawLevels(QPainter& painter, const QRectF& area, const QRectF& frame, const SPlotData& data,
                const SPlotSample& sample, const std::vector<SRunMap>& maps) {
    const double f = FontPx(area);
    const double lineWidth = std::clamp(f * 0.22, 1.5, 3.0);
    const double yScale = frame.height() / (2.0 * kLogRatioMax);
    const double yMid = frame.center().y();
    auto yOf = [&](double level) {
        return yMid - std::clamp(level, -kLogRatioMax, kLogRatioMax) * yScale;
    };
    const QPen gainPen(kGainColor, lineWidth, Qt::SolidLine, Qt::FlatCap);
    const QPen lossPen(kLossColor, lineWidth, Qt::SolidLine, Qt::FlatCap);
    const QPen zeroPen(kZeroColor, lineWidth, Qt::SolidLine, Qt::FlatCap);
    // Vertical lines stand on whole pixel columns, an odd number of pixels
    // wide about the column's centre, so that every one is drawn alike
    // wherever it falls.
    const double barWidth = 2.0 * static_cast<double>(std::lround((lineWidth - 1.0) / 2.0)) + 1.0;
    const QPen gainBar(kGainColor, barWidth, Qt::SolidLine, Qt::FlatCap);
    const QPen lossBar(kLossColor, barWidth, Qt::SolidLine, Qt::FlatCap);
    // A vertical line in the pixel column of x over the levels a .. b; each
    // end away from the zero line reaches half a line width further, to close
    // the corner with the horizontal line there.
    auto vertical = [&](double x, double a, double b) {
        const double lo = std::min(a, b);
        const double hi = std::max(a, b);
        const double half = lineWidth / 2.0;
        x = std::floor(x) + 0.5;
        if (hi > 0.0) {
            painter.setPen(gainBar);
            painter.drawLine(QPointF(x, yOf(std::max(lo, 0.0)) + (lo > 0.0 ? half : 0.0)),
                             QPointF(x, yOf(hi) - half));
        }
        if (lo < 0.0) {
            painter.setPen(lossBar);
            painter.drawLine(QPointF(x, yOf(std::min(hi, 0.0)) - (hi < 0.0 ? half : 0.0)),
                             QPointF(x, yOf(lo) + half));
        }
        if (hi <= 0.0 && lo >= 0.0) {
            painter.setPen(zeroPen);
            painter.drawLine(QPointF(x - 0.5, yOf(0.0)), QPointF(x + 0.5, yOf(0.0)));
        }
    };
    painter.save();
    painter.setClipRect(frame.adjusted(0, -lineWidth, 0, lineWidth));
    for (const SRunMap& map : maps) {
        const SPlotRun& run = data.runs[static_cast<size_t>(map.run)];
        auto xOf = [&](int i) {
            return map.a + map.b * static_cast<double>(data.positions[static_cast<size_t>(i)]);
        };
        // Pending column of narrow stretches.
        int column = std::numeric_limits<int>::min();
        double colLo = 0.0, colHi = 0.0;
        bool havePrev = false;
        double prevLevel = 0.0;
        auto flush = [&]() {
            if (column == std::numeric_limits<int>::min())
                return;
            vertical(column, colLo, colHi);
            column = std::numeric_limits<int>::min();
        };
        int start = run.first;
        double startEdge = xOf(run.first);
        for (int i = run.first; i <= run.last; ++i) {
            const float level = sample.Level(i);
            const bool ends = i == run.last || sample.Level(i + 1) != level;
            if (!ends)
                continue;
            // A stretch of bins ends where its last bin ends.
            const double endEdge =
                !data.ends.empty()
                    ? map.a + map.b * static_cast<double>(data.ends[static_cast<size_t>(i)])
                : i == run.last ? xOf(i)
                                : (xOf(i) + xOf(i + 1)) / 2.0;
            const double x0 = std::min(startEdge, endEdge);
            const double x1 = std::max(startEdge, endEdge);
            if (x1 - x0 >= 1.0 || (start == run.first && i == run.last)) {
                flush();
                if (havePrev)
                    vertical(startEdge, prevLevel, level);
                painter.setPen(level > 0.0f ? gainPen : level < 0.0f ? lossPen : zeroPen);
                painter.drawLine(QPointF(x0, yOf(level)),
                                 QPointF(std::max(x1, x0 + 1.0), yOf(level)));
            } else {
                const int c = static_cast<int>(std::floor(x0));
                if (c != column) {
                    flush();
                    column = c;
                    colLo = colHi = havePrev ? prevLevel : static_cast<double>(level);
                }
                colLo = std::min(colLo, static_cast<double>(level));
                colHi = std::max(colHi, static_cast<double>(level));
            }
            havePrev = true;
            prevLevel = level;
            start = i + 1;
            startEdge = endEdge;
        }
        flush();
    }
    painter.restore();
}

// The probes a search found: an orange line across the frame at each and a
// triangle above it, pointing down.
void DrawMarks(QPainter& painter, const QRectF& area, const QRectF& frame, const SPlotData& data,
               const SPlotRequest& request, const std::vector<SRunMap>& maps) {
    if (request.marks.empty())
        return;
    const double f = FontPx(area);
    const double s = std::clamp(f * 0.45, 3.0, 7.0);
    painter.save();
    painter.setClipRect(frame.adjusted(0, -2.0 * s, 0, 0));
    for (const int probe : request.marks) {
        if (probe < 0 || probe >= data.ProbeCount())
            continue;
        const int run = data.RunOfProbe(probe);
        for (const SRunMap& map : maps) {
            if (map.run != run)
                continue;
            const double x =
                map.a + map.b * static_cast<double>(data.positions[static_cast<size_t>(probe)]);
            if (x < frame.left() || x > frame.right())
                continue;
            painter.setPen(QPen(kFoundColor, 2.0));
            painter.drawLine(QPointF(x, frame.top()), QPointF(x, frame.bottom()));
            painter.setPen(Qt::NoPen);
            painter.setBrush(kFoundColor);
            QPolygonF mark;
            mark << QPointF(x, frame.top()) << QPointF(x - s, frame.top() - 1.6 * s)
                 << QPointF(x + s, frame.top() - 1.6 * s);
            painter.drawPolygon(mark);
            painter.setBrush(Qt::NoBrush);
        }
    }
    painter.restore();
}

void DrawLegendItems(QPainter& painter, const QRectF& area, const QRectF& frame) {
    const double f = FontPx(area);
    painter.setFont(MakeFont(f * 0.85));
    const QFontMetricsF metrics(painter.font());
    struct SItem {
        QColor color;
        QString text;
        bool dot;
    };
    const SItem items[] = {{kPointColor, QStringLiteral("log ratio"), true},
                           {kGainColor, QStringLiteral("gain"), false},
                           {kLossColor, QStringLiteral("loss"), false},
                           {kZeroColor, QStringLiteral("level 0"), false}};
    double x = frame.right();
    const double y = area.top() + 1.2 * f;
    for (int k = 3; k >= 0; --k) {
        const double w = metrics.horizontalAdvance(items[k].text);
        x -= w;
        painter.setPen(kTextColor);
        painter.drawText(QRectF(x, y - 0.6 * f, w, 1.2 * f), Qt::AlignLeft | Qt::AlignVCenter,
                         items[k].text);
        x -= 0.4 * f;
        if (items[k].dot) {
            painter.setPen(QPen(items[k].color, 5.0, Qt::SolidLine, Qt::RoundCap));
            painter.drawPoint(QPointF(x - 0.6 * f, y));
            x -= 1.2 * f;
        } else {
            painter.setPen(QPen(items[k].color, 2.5, Qt::SolidLine, Qt::FlatCap));
            painter.drawLine(QPointF(x - 1.6 * f, y), QPointF(x, y));
            x -= 1.6 * f;
        }
        x -= 1.0 * f;
    }
}

} // namespace

void DrawProfile(QPainter& painter, const QRectF& area, const SPlotData& data,
                 const SPlotRequest& request) {
    const QRectF frame = FrameOf(data, request, area);
    const SPlotSample& sample = data.samples[static_cast<size_t>(request.sample)];
    const double f = FontPx(area);
    const bool genome = request.view == EPlotView::Genome;
    QString title = SampleTitle(data, sample);
    if (!genome) {
        const SPlotRun& run = data.runs[static_cast<size_t>(request.run)];
        title =
            QStringLiteral("%1 \u2014 %2")
                .arg(QString::fromStdString(sample.name),
                     QString::fromStdString(data.ChromosomeTitle(run.chromosome, "chromosome"))) +
            QStringLiteral(" \u2014 noise %1%2")
                .arg(static_cast<double>(sample.noise), 0, 'g', 3)
                .arg(SettingsText(data));
    }
    DrawTitle(painter, area, title);
    if (frame.isEmpty())
        return;
    DrawLegendItems(painter, area, frame);
    const std::vector<SRunMap> maps = RunMaps(data, request, frame);
    if (genome) {
        DrawRunBands(painter, area, frame, data, true, request);
    } else {
        const SPlotRun& run = data.runs[static_cast<size_t>(request.run)];
        double lo = 0.0, hi = 0.0;
        ViewRange(data, request, &lo, &hi);
        // Ticks in Mb, kb or bp, as suits the span shown; the table's
        // positions are data.bpPerUnit base pairs each.
        const double toBp = data.bpPerUnit;
        const SPosUnit unit = UnitForSpan((hi - lo) * toBp);
        const double perTick = unit.divisor / toBp; // table units per axis unit
        const double step = NiceStep((hi - lo) / perTick, 8);
        const int decimals = DecimalsForStep(step);
        painter.setFont(MakeFont(f * 0.85));
        const double first = std::ceil(lo / perTick / step - 1e-9);
        for (double k = first; (k * step) * perTick <= hi + 1e-9 * (hi - lo); k += 1.0) {
            const double v = k * step;
            const double x = frame.left() + (v * perTick - lo) / (hi - lo) * frame.width();
            painter.setPen(QPen(kGridColor, 1.0));
            painter.drawLine(QPointF(x, frame.top()), QPointF(x, frame.bottom()));
            painter.setPen(QPen(kAxisColor, 1.0));
            painter.drawLine(QPointF(x, frame.bottom()), QPointF(x, frame.bottom() + 0.3 * f));
            painter.setPen(kTextColor);
            painter.drawText(QRectF(x - 3.0 * f, frame.bottom() + 0.4 * f, 6.0 * f, 1.2 * f),
                             Qt::AlignCenter, NumberText(v, decimals));
        }
        painter.setFont(MakeFont(f * 0.9));
        const QString axis =
            QStringLiteral("Position on %1 (%2)")
                .arg(QString::fromStdString(data.ChromosomeTitle(run.chromosome, "chromosome")),
                     unit.name);
        painter.drawText(QRectF(frame.left(), frame.bottom() + 1.8 * f, frame.width(), 1.2 * f),
                         Qt::AlignCenter, axis);
    }
    DrawYAxis(painter, area, frame, -kLogRatioMax, kLogRatioMax, 0.5, QStringLiteral("log ratio"),
              false, 0);
    painter.setRenderHint(QPainter::Antialiasing, true);
    DrawPoints(painter, area, frame, data, sample, maps);
    DrawLevels(painter, area, frame, data, sample, maps);
    painter.setRenderHint(QPainter::Antialiasing, false);
    DrawMarks(painter, area, frame, data, request, maps);
    DrawFrameBorder(painter, frame);
}

} // namespace plot_views
