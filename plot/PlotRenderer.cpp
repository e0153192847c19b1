#include "plot/PlotRenderer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>

#include "analysis/Parameters.h"
#include "plot/PlotData.h"

namespace {

// The log-ratio range of the genome and chromosome views; points outside it
// are marked at the frame's edge.
constexpr double kLogRatioMax = 2.0;
// Levels of this magnitude or more take the heatmap's strongest colours.
constexpr double kHeatRange = 1.0;
// Up to this many points are drawn as dots; more are drawn as a density.
constexpr int kMaxDirectPoints = 40000;

const QColor kGainColor(196, 30, 38);
const QColor kLossColor(31, 82, 184);
const QColor kZeroColor(64, 64, 64);
const QColor kPointColor(128, 128, 128);
const QColor kShadeColor(236, 239, 243);
const QColor kGridColor(214, 218, 224);
const QColor kAxisColor(40, 40, 40);
const QColor kTextColor(30, 30, 30);
const QColor kMarkColor(90, 90, 90);
const QColor kNoDataColor(225, 225, 225);
const QColor kHeatGain(178, 24, 43);
const QColor kHeatLoss(33, 102, 172);

bool IsGenomeWide(EPlotView view) {
    return view != EPlotView::Chromosome;
}

// Text size in pixels for a view drawn in area.
double FontPx(const QRectF& area) {
    return std::clamp(std::min(area.height() / 34.0, area.width() / 60.0), 7.0, 16.0);
}

QFont MakeFont(double px, bool bold = false) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(px))));
    font.setBold(bold);
    return font;
}

bool RequestValid(const SPlotData& data, const SPlotRequest& request) {
    switch (request.view) {
    case EPlotView::Genome:
        return request.sample >= 0 && request.sample < data.SampleCount() && !data.runs.empty();
    case EPlotView::Chromosome:
        return request.sample >= 0 && request.sample < data.SampleCount() && request.run >= 0 &&
               request.run < static_cast<int>(data.runs.size());
    case EPlotView::Penetrance:
    case EPlotView::Heatmap:
        return data.SampleCount() > 0 && !data.runs.empty();
    }
    return false;
}

double LongestNameWidth(const SPlotData& data, const QFontMetricsF& metrics) {
    double width = 0.0;
    for (const SPlotSample& sample : data.samples)
        width = std::max(width, metrics.horizontalAdvance(QString::fromStdString(sample.name)));
    return width;
}

QRectF FrameOf(const SPlotData& data, const SPlotRequest& request, const QRectF& area) {
    const double f = FontPx(area);
    double left = 5.2 * f;
    double right = 1.5 * f;
    double top = 2.8 * f;
    double bottom = 3.4 * f;
    if (request.view == EPlotView::Penetrance)
        right = 4.8 * f;
    if (request.view == EPlotView::Heatmap) {
        const QFontMetricsF metrics(MakeFont(f));
        left = std::min(LongestNameWidth(data, metrics) + 1.2 * f, area.width() * 0.3);
        left = std::max(left, 2.0 * f);
        right = 6.5 * f;
    }
    const QRectF frame(area.left() + left, area.top() + top, area.width() - left - right,
                       area.height() - top - bottom);
    return frame.width() >= 4.0 && frame.height() >= 4.0 ? frame : QRectF();
}

// x = a + b * position for the probes of one run.
struct SRunMap {
    int run;
    double a;
    double b;
};

std::vector<SRunMap> RunMaps(const SPlotData& data, const SPlotRequest& request,
                             const QRectF& frame) {
    std::vector<SRunMap> maps;
    if (IsGenomeWide(request.view)) {
        const double scale = frame.width() / data.genomeWidth;
        for (size_t r = 0; r < data.runs.size(); ++r) {
            const SPlotRun& run = data.runs[r];
            const double start = frame.left() + run.xStart * scale;
            const double width = run.xWidth * scale;
            const double span = static_cast<double>(run.maxPos - run.minPos);
            if (span > 0.0) {
                const double b = width / span;
                maps.push_back(
                    {static_cast<int>(r), start - static_cast<double>(run.minPos) * b, b});
            } else {
                maps.push_back({static_cast<int>(r), start + width / 2.0, 0.0});
            }
        }
    } else {
        const SPlotRun& run = data.runs[static_cast<size_t>(request.run)];
        const double span = static_cast<double>(run.maxPos - run.minPos);
        if (span > 0.0) {
            // A little room at both ends so the first and last probe are not on the frame.
            const double lo = static_cast<double>(run.minPos) - span * 0.01;
            const double b = frame.width() / (span * 1.02);
            maps.push_back({request.run, frame.left() - lo * b, b});
        } else {
            maps.push_back({request.run, frame.center().x(), 0.0});
        }
    }
    return maps;
}

// The chromosome view's x range in positions.
void ChromosomeRange(const SPlotRun& run, double* lo, double* hi) {
    const double span = static_cast<double>(run.maxPos - run.minPos);
    if (span > 0.0) {
        *lo = static_cast<double>(run.minPos) - span * 0.01;
        *hi = static_cast<double>(run.maxPos) + span * 0.01;
    } else {
        *lo = static_cast<double>(run.minPos) - 0.5;
        *hi = static_cast<double>(run.minPos) + 0.5;
    }
}

double NiceStep(double span, int targetTicks) {
    if (!(span > 0.0))
        return 1.0;
    const double raw = span / std::max(1, targetTicks);
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double residual = raw / magnitude;
    const double nice = residual < 1.5 ? 1.0 : residual < 3.0 ? 2.0 : residual < 7.0 ? 5.0 : 10.0;
    return nice * magnitude;
}

// Positions shown in the unit that suits the span: Mb, kb or plain.
struct SPosUnit {
    double divisor;
    QString name;
};

SPosUnit UnitForSpan(double span) {
    if (span >= 1.0e6)
        return {1.0e6, QStringLiteral("Mb")};
    if (span >= 1.0e3)
        return {1.0e3, QStringLiteral("kb")};
    return {1.0, QString()};
}

QString NumberText(double value, int decimals) {
    return QString::number(value, 'f', decimals);
}

int DecimalsForStep(double step) {
    if (step >= 1.0)
        return 0;
    return std::clamp(static_cast<int>(std::ceil(-std::log10(step) - 1e-9)), 0, 6);
}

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

void DrawMessage(QPainter& painter, const QRectF& area, const QString& text) {
    painter.setFont(MakeFont(FontPx(area)));
    painter.setPen(kTextColor);
    painter.drawText(area, Qt::AlignCenter, text);
}

void DrawTitle(QPainter& painter, const QRectF& area, const QString& title) {
    const double f = FontPx(area);
    painter.setFont(MakeFont(f * 1.1, true));
    painter.setPen(kTextColor);
    const QRectF box(area.left() + 0.6 * f, area.top() + 0.3 * f, area.width() - 1.2 * f, 1.8 * f);
    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, title);
}

QString SettingsText(const SPlotData& data) {
    QString text;
    if (data.threshold)
        text +=
            QStringLiteral(", threshold %1").arg(static_cast<double>(*data.threshold), 0, 'g', 4);
    if (data.minDiff)
        text += QStringLiteral(", minDiff %1").arg(static_cast<double>(*data.minDiff), 0, 'g', 4);
    return text;
}

QString SampleTitle(const SPlotData& data, const SPlotSample& sample) {
    return QStringLiteral("%1 \u2014 noise %2%3")
        .arg(QString::fromStdString(sample.name))
        .arg(static_cast<double>(sample.noise), 0, 'g', 3)
        .arg(SettingsText(data));
}

// Alternate shading of the runs (when shade is set) and the chromosome labels
// below the frame, staggered on two rows where they would touch.
void DrawRunBands(QPainter& painter, const QRectF& area, const QRectF& frame, const SPlotData& data,
                  bool shade) {
    const double f = FontPx(area);
    const double scale = frame.width() / data.genomeWidth;
    painter.setPen(Qt::NoPen);
    for (size_t r = 0; r < data.runs.size() && shade; ++r) {
        if (r % 2 == 1) {
            const SPlotRun& run = data.runs[r];
            painter.fillRect(QRectF(frame.left() + run.xStart * scale, frame.top(),
                                    run.xWidth * scale, frame.height()),
                             kShadeColor);
        }
    }
    painter.setFont(MakeFont(f * 0.9));
    painter.setPen(kTextColor);
    const QFontMetricsF metrics(painter.font());
    double rowEnd[2] = {-1e300, -1e300};
    for (const SPlotRun& run : data.runs) {
        const QString label = QString::fromStdString(ChromosomeLabel(run.chromosome));
        const double w = metrics.horizontalAdvance(label);
        const double centre = frame.left() + (run.xStart + run.xWidth / 2.0) * scale;
        const double x0 = centre - w / 2.0;
        for (int row = 0; row < 2; ++row) {
            if (x0 >= rowEnd[row] + 0.25 * f) {
                const double y = frame.bottom() + 0.35 * f + row * 1.1 * f;
                painter.drawText(QRectF(x0, y, w, 1.2 * f), Qt::AlignCenter, label);
                rowEnd[row] = x0 + w;
                break;
            }
        }
    }
    painter.setFont(MakeFont(f * 0.9));
    painter.drawText(QRectF(frame.left(), frame.bottom() + 2.3 * f, frame.width(), 1.1 * f),
                     Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("Chromosome"));
}

double YOf(const QRectF& frame, double value, double lo, double hi) {
    return frame.bottom() - (value - lo) / (hi - lo) * frame.height();
}

// Horizontal grid and labelled ticks of a y axis from lo to hi.
void DrawYAxis(QPainter& painter, const QRectF& area, const QRectF& frame, double lo, double hi,
               double step, const QString& title, bool percentRight, int total) {
    const double f = FontPx(area);
    painter.setFont(MakeFont(f * 0.85));
    const int decimals = DecimalsForStep(step);
    for (double v = std::ceil(lo / step - 1e-9) * step; v <= hi + step * 1e-6; v += step) {
        const double value = std::fabs(v) < step * 1e-6 ? 0.0 : v;
        const double y = YOf(frame, value, lo, hi);
        painter.setPen(QPen(value == 0.0 ? QColor(150, 150, 150) : kGridColor, 1.0));
        painter.drawLine(QPointF(frame.left(), y), QPointF(frame.right(), y));
        painter.setPen(QPen(kAxisColor, 1.0));
        painter.drawLine(QPointF(frame.left() - 0.3 * f, y), QPointF(frame.left(), y));
        painter.setPen(kTextColor);
        painter.drawText(QRectF(frame.left() - 4.5 * f, y - 0.6 * f, 4.0 * f, 1.2 * f),
                         Qt::AlignRight | Qt::AlignVCenter,
                         NumberText(percentRight ? std::fabs(value) : value, decimals));
        if (percentRight && total > 0) {
            painter.setPen(QPen(kAxisColor, 1.0));
            painter.drawLine(QPointF(frame.right(), y), QPointF(frame.right() + 0.3 * f, y));
            painter.setPen(kTextColor);
            painter.drawText(
                QRectF(frame.right() + 0.5 * f, y - 0.6 * f, 4.0 * f, 1.2 * f),
                Qt::AlignLeft | Qt::AlignVCenter,
                QStringLiteral("%1%").arg(std::lround(std::fabs(value) * 100.0 / total)));
        }
    }
    painter.save();
    painter.setFont(MakeFont(f * 0.9));
    painter.translate(area.left() + 0.9 * f, frame.center().y());
    painter.rotate(-90.0);
    painter.drawText(QRectF(-frame.height() / 2.0, -0.7 * f, frame.height(), 1.4 * f),
                     Qt::AlignCenter, title);
    painter.restore();
}

void DrawFrameBorder(QPainter& painter, const QRectF& frame) {
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(kAxisColor, 1.0));
    painter.drawRect(frame);
}

// The measured values as grey points: dots when few, a density when many.
// Points beyond the frame become small triangles at its top or bottom edge.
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
            count += std::isnan(sample.values[static_cast<size_t>(i)]) ? 0 : 1;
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
            const float v = sample.values[static_cast<size_t>(i)];
            if (std::isnan(v))
                continue;
            const double x =
                map.a + map.b * static_cast<double>(data.positions[static_cast<size_t>(i)]);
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

QColor LevelColor(double level) {
    if (level > 0.0)
        return kGainColor;
    if (level < 0.0)
        return kLossColor;
    return kZeroColor;
}

// The step function: each stretch of equal level as a horizontal line in the
// colour of its sign, joined by thin vertical lines. Stretches narrower than
// a pixel are gathered per pixel column into one vertical line.
void DrawLevels(QPainter& painter, const QRectF& area, const QRectF& frame, const SPlotData& data,
                const SPlotSample& sample, const std::vector<SRunMap>& maps) {
    const double f = FontPx(area);
    const double lineWidth = std::clamp(f * 0.22, 1.5, 3.0);
    const double yScale = frame.height() / (2.0 * kLogRatioMax);
    const double yMid = frame.center().y();
    auto yOf = [&](double level) {
        return yMid - std::clamp(level, -kLogRatioMax, kLogRatioMax) * yScale;
    };
    const QPen joinPen(QColor(120, 120, 120), 1.0);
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
            const double x = column + 0.5;
            const double extreme = std::fabs(colHi) >= std::fabs(colLo) ? colHi : colLo;
            painter.setPen(QPen(LevelColor(extreme), lineWidth, Qt::SolidLine, Qt::FlatCap));
            painter.drawLine(QPointF(x, yOf(colLo)), QPointF(x, yOf(colHi)));
            column = std::numeric_limits<int>::min();
        };
        int start = run.first;
        double startEdge = xOf(run.first);
        for (int i = run.first; i <= run.last; ++i) {
            const float level = sample.levels[static_cast<size_t>(i)];
            const bool ends = i == run.last || sample.levels[static_cast<size_t>(i) + 1] != level;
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
                if (havePrev) {
                    painter.setPen(joinPen);
                    painter.drawLine(QPointF(startEdge, yOf(prevLevel)),
                                     QPointF(startEdge, yOf(level)));
                }
                painter.setPen(QPen(LevelColor(level), lineWidth, Qt::SolidLine, Qt::FlatCap));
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

void DrawProfile(QPainter& painter, const QRectF& area, const SPlotData& data,
                 const SPlotRequest& request) {
    const QRectF frame = FrameOf(data, request, area);
    const SPlotSample& sample = data.samples[static_cast<size_t>(request.sample)];
    const double f = FontPx(area);
    const bool genome = request.view == EPlotView::Genome;
    QString title = SampleTitle(data, sample);
    if (!genome) {
        const SPlotRun& run = data.runs[static_cast<size_t>(request.run)];
        title = QStringLiteral("%1 \u2014 chromosome %2")
                    .arg(QString::fromStdString(sample.name),
                         QString::fromStdString(ChromosomeLabel(run.chromosome))) +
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
        DrawRunBands(painter, area, frame, data, true);
    } else {
        const SPlotRun& run = data.runs[static_cast<size_t>(request.run)];
        double lo = 0.0, hi = 0.0;
        ChromosomeRange(run, &lo, &hi);
        const SPosUnit unit = UnitForSpan(hi - lo);
        const double step = NiceStep((hi - lo) / unit.divisor, 8);
        const int decimals = DecimalsForStep(step);
        painter.setFont(MakeFont(f * 0.85));
        for (double v = std::ceil(lo / unit.divisor / step) * step; v * unit.divisor <= hi;
             v += step) {
            const double x = frame.left() + (v * unit.divisor - lo) / (hi - lo) * frame.width();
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
            unit.name.isEmpty()
                ? QStringLiteral("Position on chromosome %1")
                      .arg(QString::fromStdString(ChromosomeLabel(run.chromosome)))
                : QStringLiteral("Position on chromosome %1 (%2)")
                      .arg(QString::fromStdString(ChromosomeLabel(run.chromosome)), unit.name);
        painter.drawText(QRectF(frame.left(), frame.bottom() + 1.8 * f, frame.width(), 1.2 * f),
                         Qt::AlignCenter, axis);
    }
    DrawYAxis(painter, area, frame, -kLogRatioMax, kLogRatioMax, 0.5, QStringLiteral("log ratio"),
              false, 0);
    painter.setRenderHint(QPainter::Antialiasing, true);
    DrawPoints(painter, area, frame, data, sample, maps);
    DrawLevels(painter, area, frame, data, sample, maps);
    painter.setRenderHint(QPainter::Antialiasing, false);
    DrawFrameBorder(painter, frame);
}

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
    DrawRunBands(painter, area, frame, data, true);
    const double step = std::max(1.0, NiceStep(static_cast<double>(n), 4));
    DrawYAxis(painter, area, frame, -n, n, step, QStringLiteral("samples"), true, n);
    const std::vector<float> gains = ReduceColumns(data, maps, frame, [&](int i) {
        return static_cast<float>(data.gainCount[static_cast<size_t>(i)]);
    });
    const std::vector<float> losses = ReduceColumns(data, maps, frame, [&](int i) {
        return -static_cast<float>(data.lossCount[static_cast<size_t>(i)]);
    });
    const double perSample = frame.height() / (2.0 * n);
    FillColumnBars(painter, frame, gains, frame.center().y(), perSample, kGainColor);
    FillColumnBars(painter, frame, losses, frame.center().y(), perSample, kLossColor);
    painter.setPen(QPen(QColor(150, 150, 150), 1.0));
    painter.drawLine(QPointF(frame.left(), frame.center().y()),
                     QPointF(frame.right(), frame.center().y()));
    DrawFrameBorder(painter, frame);
}

QRgb HeatColor(double level) {
    const double t = std::clamp(level / kHeatRange, -1.0, 1.0);
    const QColor& end = t >= 0.0 ? kHeatGain : kHeatLoss;
    const double a = std::fabs(t);
    auto mix = [&](int c) { return static_cast<int>(std::lround(255.0 + (c - 255.0) * a)); };
    return qRgb(mix(end.red()), mix(end.green()), mix(end.blue()));
}

void DrawHeatmap(QPainter& painter, const QRectF& area, const SPlotData& data,
                 const SPlotRequest& request) {
    const QRectF frame = FrameOf(data, request, area);
    const double f = FontPx(area);
    const int n = data.SampleCount();
    DrawTitle(painter, area,
              QStringLiteral("Levels of %1 sample%2 across the genome%3")
                  .arg(n)
                  .arg(n == 1 ? QString() : QStringLiteral("s"))
                  .arg(SettingsText(data)));
    if (frame.isEmpty())
        return;
    const std::vector<SRunMap> maps = RunMaps(data, request, frame);
    const int width = std::max(1, static_cast<int>(std::ceil(frame.width())));
    // Drawn at its full size, one image row per pixel row: a small image
    // stretched would be smoothed across the rows by SVG and PDF viewers.
    const int height = std::max(1, static_cast<int>(std::ceil(frame.height())));
    QImage image(width, height, QImage::Format_RGB32);
    int row = 0;
    for (int s = 0; s < n; ++s) {
        const SPlotSample& sample = data.samples[static_cast<size_t>(s)];
        const std::vector<float> columns = ReduceColumns(
            data, maps, frame, [&](int i) { return sample.levels[static_cast<size_t>(i)]; });
        const int rowEnd =
            s + 1 == n ? height
                       : std::min(height, static_cast<int>(std::lround(height * (s + 1.0) / n)));
        if (row >= rowEnd)
            continue;
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
        for (int c = 0; c < width; ++c) {
            const float v = columns[static_cast<size_t>(c)];
            line[c] = std::isnan(v) ? kNoDataColor.rgb() : HeatColor(v);
        }
        for (int r = row + 1; r < rowEnd; ++r)
            std::copy(line, line + width, reinterpret_cast<QRgb*>(image.scanLine(r)));
        row = rowEnd;
    }
    painter.drawImage(frame.topLeft(), image);
    // Chromosome boundaries and labels.
    DrawRunBands(painter, area, frame, data, false);
    const double scale = frame.width() / data.genomeWidth;
    painter.setPen(QPen(QColor(90, 90, 90), 1.0));
    for (size_t r = 1; r < data.runs.size(); ++r) {
        const double x = frame.left() + data.runs[r].xStart * scale;
        painter.drawLine(QPointF(x, frame.top()), QPointF(x, frame.bottom()));
    }
    // Sample names, as many as fit.
    const double rowHeight = frame.height() / n;
    painter.setFont(MakeFont(f * 0.85));
    const QFontMetricsF metrics(painter.font());
    const int every = std::max(1, static_cast<int>(std::ceil(1.1 * f / rowHeight)));
    painter.setPen(kTextColor);
    for (int s = 0; s < n; s += every) {
        const double y = frame.top() + (s + 0.5) * rowHeight;
        const QString name =
            metrics.elidedText(QString::fromStdString(data.samples[static_cast<size_t>(s)].name),
                               Qt::ElideMiddle, frame.left() - area.left() - 0.8 * f);
        painter.drawText(
            QRectF(area.left(), y - 0.6 * f, frame.left() - area.left() - 0.5 * f, 1.2 * f),
            Qt::AlignRight | Qt::AlignVCenter, name);
    }
    if (rowHeight >= 3.0) {
        painter.setPen(QPen(Qt::white, 1.0));
        for (int s = 1; s < n; ++s) {
            const double y = frame.top() + s * rowHeight;
            painter.drawLine(QPointF(frame.left(), y), QPointF(frame.right(), y));
        }
    }
    DrawFrameBorder(painter, frame);
    // Colour legend on the right.
    const QRectF bar(frame.right() + 1.2 * f, frame.top() + 2.2 * f, 1.0 * f,
                     std::max(2.0 * f, frame.height() - 2.9 * f));
    QImage ramp(1, 256, QImage::Format_RGB32);
    for (int k = 0; k < 256; ++k)
        ramp.setPixel(0, k, HeatColor(kHeatRange * (1.0 - 2.0 * k / 255.0)));
    painter.drawImage(bar, ramp);
    painter.setPen(QPen(kAxisColor, 1.0));
    painter.drawRect(bar);
    painter.setFont(MakeFont(f * 0.8));
    for (int k = -2; k <= 2; ++k) {
        const double v = kHeatRange * k / 2.0;
        const double y = bar.bottom() - (v + kHeatRange) / (2.0 * kHeatRange) * bar.height();
        painter.drawLine(QPointF(bar.right(), y), QPointF(bar.right() + 0.3 * f, y));
        const QString text = (k == 2    ? QStringLiteral("\u2265")
                              : k == -2 ? QStringLiteral("\u2264")
                                        : QString()) +
                             NumberText(v, 1);
        painter.drawText(QRectF(bar.right() + 0.4 * f, y - 0.6 * f, 4.0 * f, 1.2 * f),
                         Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    painter.setFont(MakeFont(f * 0.85));
    painter.drawText(QRectF(bar.left(), frame.top(), 5.0 * f, 1.4 * f),
                     Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("level"));
}

// The probe of run nearest to position (by position; ties to the first).
int NearestProbe(const SPlotData& data, const SPlotRun& run, double position) {
    int best = run.first;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (int i = run.first; i <= run.last; ++i) {
        const double d =
            std::fabs(static_cast<double>(data.positions[static_cast<size_t>(i)]) - position);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

QString PositionText(std::int64_t position) {
    const double p = static_cast<double>(position);
    if (std::llabs(position) >= 1000000)
        return QStringLiteral("%1 Mb").arg(p / 1.0e6, 0, 'f', 2);
    return QString::number(position);
}

} // namespace

QRectF PlotFrame(const SPlotData& data, const SPlotRequest& request, const QRectF& area) {
    return RequestValid(data, request) ? FrameOf(data, request, area) : QRectF();
}

void RenderPlot(QPainter& painter, const QRectF& area, const SPlotData& data,
                const SPlotRequest& request) {
    painter.save();
    painter.setClipRect(area);
    painter.fillRect(area, Qt::white);
    if (!RequestValid(data, request)) {
        DrawMessage(painter, area,
                    data.ProbeCount() == 0 ? QStringLiteral("No probes to show")
                                           : QStringLiteral("Nothing to show for this choice"));
        painter.restore();
        return;
    }
    switch (request.view) {
    case EPlotView::Genome:
    case EPlotView::Chromosome:
        DrawProfile(painter, area, data, request);
        break;
    case EPlotView::Penetrance:
        DrawPenetrance(painter, area, data, request);
        break;
    case EPlotView::Heatmap:
        DrawHeatmap(painter, area, data, request);
        break;
    }
    painter.restore();
}

SPlotHit HitTest(const SPlotData& data, const SPlotRequest& request, const QRectF& area,
                 QPointF point) {
    SPlotHit hit;
    const QRectF frame = PlotFrame(data, request, area);
    if (frame.isEmpty() || !frame.contains(point))
        return hit;
    int runIndex = -1;
    double position = 0.0;
    if (IsGenomeWide(request.view)) {
        const double g = (point.x() - frame.left()) / frame.width() * data.genomeWidth;
        auto it = std::upper_bound(data.runs.begin(), data.runs.end(), g,
                                   [](double x, const SPlotRun& run) { return x < run.xStart; });
        if (it != data.runs.begin())
            --it;
        runIndex = static_cast<int>(it - data.runs.begin());
        const SPlotRun& run = *it;
        const double share = std::clamp((g - run.xStart) / run.xWidth, 0.0, 1.0);
        position =
            static_cast<double>(run.minPos) + share * static_cast<double>(run.maxPos - run.minPos);
    } else {
        runIndex = request.run;
        double lo = 0.0, hi = 0.0;
        ChromosomeRange(data.runs[static_cast<size_t>(runIndex)], &lo, &hi);
        position = lo + (point.x() - frame.left()) / frame.width() * (hi - lo);
    }
    const SPlotRun& run = data.runs[static_cast<size_t>(runIndex)];
    hit.valid = true;
    hit.runIndex = runIndex;
    hit.chromosome = run.chromosome;
    hit.position = static_cast<std::int64_t>(std::llround(position));
    hit.probe = NearestProbe(data, run, position);
    const size_t probe = static_cast<size_t>(hit.probe);
    switch (request.view) {
    case EPlotView::Genome:
    case EPlotView::Chromosome:
        hit.sample = request.sample;
        hit.level = data.samples[static_cast<size_t>(request.sample)].levels[probe];
        break;
    case EPlotView::Penetrance:
        hit.level = data.gainCount[probe] - data.lossCount[probe];
        break;
    case EPlotView::Heatmap: {
        const int n = data.SampleCount();
        hit.sample =
            std::clamp(static_cast<int>((point.y() - frame.top()) / frame.height() * n), 0, n - 1);
        hit.level = data.samples[static_cast<size_t>(hit.sample)].levels[probe];
        break;
    }
    }
    return hit;
}

QString DescribeHit(const SPlotData& data, const SPlotRequest& request, const SPlotHit& hit) {
    if (!hit.valid)
        return QString();
    const QString where = QStringLiteral("Chr %1, %2")
                              .arg(QString::fromStdString(ChromosomeLabel(hit.chromosome)),
                                   PositionText(hit.position));
    if (request.view == EPlotView::Penetrance) {
        const size_t probe = static_cast<size_t>(hit.probe);
        return where + QStringLiteral(": gain in %1, loss in %2 of %3 samples")
                           .arg(data.gainCount[probe])
                           .arg(data.lossCount[probe])
                           .arg(data.SampleCount());
    }
    QString text = where + QStringLiteral(", level %1").arg(hit.level, 0, 'f', 3);
    if (request.view == EPlotView::Heatmap)
        text = QString::fromStdString(data.samples[static_cast<size_t>(hit.sample)].name) +
               QStringLiteral(": ") + text;
    return text;
}
