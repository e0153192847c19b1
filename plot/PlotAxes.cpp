#include "plot/PlotAxes.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPen>

namespace plot_views {

namespace {

double LongestNameWidth(const SPlotData& data, const QFontMetricsF& metrics) {
    double width = 0.0;
    for (const SPlotSample& sample : data.samples)
        width = std::max(width, metrics.horizontalAdvance(QString::fromStdString(sample.name)));
    return width;
}

} // namespace

bool IsGenomeWide(EPlotView view) {
    return view != EPlotView::Chromosome;
}

// Text size in pixels for a view drawn in area.
double FontPx(const QRectF& area) {
    return std::clamp(std::min(area.height() / 34.0, area.width() / 60.0), 7.0, 16.0);
}

QFont MakeFont(double px, bool bold) {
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

std::vector<SRunMap> RunMaps(const SPlotData& data, const SPlotRequest& request,
                             const QRectF& frame) {
    std::vector<SRunMap> maps;
    double lo = 0.0, hi = 0.0;
    ViewRange(data, request, &lo, &hi);
    if (IsGenomeWide(request.view)) {
        const double scale = frame.width() / (hi - lo);
        for (size_t r = 0; r < data.runs.size(); ++r) {
            const SPlotRun& run = data.runs[r];
            // Runs wholly outside the range shown are left out.
            if (run.xStart > hi || run.xStart + run.xWidth < lo)
                continue;
            const double start = frame.left() + (run.xStart - lo) * scale;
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
        const double b = frame.width() / (hi - lo);
        maps.push_back({request.run, frame.left() - lo * b, b});
    }
    return maps;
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

SPosUnit UnitForSpan(double spanBp) {
    if (spanBp >= 1.0e6)
        return {1.0e6, QStringLiteral("Mb")};
    if (spanBp >= 1.0e3)
        return {1.0e3, QStringLiteral("kb")};
    return {1.0, QStringLiteral("bp")};
}

QString NumberText(double value, int decimals) {
    return QString::number(value, 'f', decimals);
}

int DecimalsForStep(double step) {
    if (step >= 1.0)
        return 0;
    return std::clamp(static_cast<int>(std::ceil(-std::log10(step) - 1e-9)), 0, 6);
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
// below the frame, staggered on two rows where they would touch. Only the
// part of the genome the request shows is drawn; a label stands in the middle
// of its run's visible part.
void DrawRunBands(QPainter& painter, const QRectF& area, const QRectF& frame, const SPlotData& data,
                  bool shade, const SPlotRequest& request) {
    const double f = FontPx(area);
    double lo = 0.0, hi = 0.0;
    ViewRange(data, request, &lo, &hi);
    const double scale = frame.width() / (hi - lo);
    auto xOf = [&](double g) { return frame.left() + (g - lo) * scale; };
    painter.save();
    painter.setClipRect(frame);
    painter.setPen(Qt::NoPen);
    for (size_t r = 0; r < data.runs.size() && shade; ++r) {
        if (r % 2 == 1) {
            const SPlotRun& run = data.runs[r];
            painter.fillRect(
                QRectF(xOf(run.xStart), frame.top(), run.xWidth * scale, frame.height()),
                kShadeColor);
        }
    }
    painter.restore();
    painter.setFont(MakeFont(f * 0.9));
    painter.setPen(kTextColor);
    const QFontMetricsF metrics(painter.font());
    double rowEnd[2] = {-1e300, -1e300};
    for (const SPlotRun& run : data.runs) {
        const double x0Run = std::max(xOf(run.xStart), frame.left());
        const double x1Run = std::min(xOf(run.xStart + run.xWidth), frame.right());
        if (x1Run <= x0Run)
            continue;
        const QString label = QString::fromStdString(data.ChromosomeName(run.chromosome));
        const double w = metrics.horizontalAdvance(label);
        const double centre = (x0Run + x1Run) / 2.0;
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

} // namespace plot_views
