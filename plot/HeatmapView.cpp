// The heatmap view: one row per sample, each level as a colour across the
// genome.
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QPolygonF>

#include "plot/PlotAxes.h"

namespace plot_views {

namespace {

QRgb HeatColor(double level) {
    const double t = std::clamp(level / kHeatRange, -1.0, 1.0);
    const QColor& end = t >= 0.0 ? kHeatGain : kHeatLoss;
    const double a = std::fabs(t);
    auto mix = [&](int c) { return static_cast<int>(std::lround(255.0 + (c - 255.0) * a)); };
    return qRgb(mix(end.red()), mix(end.green()), mix(end.blue()));
}

} // namespace

SHeatmapRows HeatmapRows(int samples, int height) {
    SHeatmapRows rows;
    rows.first.resize(static_cast<size_t>(std::max(height, 0)));
    rows.last.resize(rows.first.size());
    if (samples <= 0 || height <= 0)
        return rows;
    if (samples <= height) {
        // Sample s fills the rows from round(height * s / samples) on, at
        // least one each.
        int s = 0;
        for (int r = 0; r < height; ++r) {
            while (s + 1 < samples && r >= static_cast<int>(std::lround(
                                               static_cast<double>(height) * (s + 1) / samples)))
                ++s;
            rows.first[static_cast<size_t>(r)] = rows.last[static_cast<size_t>(r)] = s;
        }
        rows.most = 1;
        return rows;
    }
    // Row r stands for the samples from floor(samples * r / height) to before
    // floor(samples * (r + 1) / height), at least one each.
    for (int r = 0; r < height; ++r) {
        const auto at = [&](int k) {
            return static_cast<int>(static_cast<long long>(samples) * k / height);
        };
        rows.first[static_cast<size_t>(r)] = at(r);
        rows.last[static_cast<size_t>(r)] = at(r + 1) - 1;
        rows.most = std::max(rows.most, at(r + 1) - at(r));
    }
    return rows;
}

// (Long: the picture's layers drawn in order: image, chromosome boundaries,
// sample names, legend, all placed by the same frame and row sizes.)
void DrawHeatmap(QPainter& painter, const QRectF& area, const SPlotData& data,
                 const SPlotRequest& request) {
    const QRectF frame = FrameOf(data, request, area);
    const double f = FontPx(area);
    const int n = data.SampleCount();
    // Drawn at its full size, one image row per pixel row: a small image
    // stretched would be smoothed across the rows by SVG and PDF viewers.
    const int height =
        frame.isEmpty() ? 0 : std::max(1, static_cast<int>(std::ceil(frame.height())));
    const SHeatmapRows rows = HeatmapRows(n, height);
    QString title = QStringLiteral("Levels of %1 sample%2 across the genome")
                        .arg(n)
                        .arg(n == 1 ? QString() : QStringLiteral("s"));
    if (rows.most > 1)
        title += QStringLiteral(", up to %1 samples per pixel row").arg(rows.most);
    DrawTitle(painter, area, title + SettingsText(data));
    if (frame.isEmpty())
        return;
    const std::vector<SRunMap> maps = RunMaps(data, request, frame);
    const int width = std::max(1, static_cast<int>(std::ceil(frame.width())));
    QImage image(width, height, QImage::Format_RGB32);
    std::vector<float> combined(static_cast<size_t>(width));
    for (int r = 0; r < height; ++r) {
        const int first = rows.first[static_cast<size_t>(r)];
        const int last = rows.last[static_cast<size_t>(r)];
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(r));
        if (r > 0 && first == rows.first[static_cast<size_t>(r) - 1] &&
            last == rows.last[static_cast<size_t>(r) - 1]) {
            const auto* above = reinterpret_cast<const QRgb*>(image.constScanLine(r - 1));
            std::copy(above, above + width, line);
            continue;
        }
        // The samples of the row combined column by column: the level of
        // largest size (the first sample's on a tie), as the columns combine
        // the probes.
        std::fill(combined.begin(), combined.end(), std::numeric_limits<float>::quiet_NaN());
        for (int s = first; s <= last; ++s) {
            const SPlotSample& sample = data.samples[static_cast<size_t>(s)];
            const std::vector<float> columns =
                ReduceColumns(data, maps, frame, [&](int i) { return sample.Level(i); });
            for (size_t c = 0; c < combined.size(); ++c) {
                const float v = columns[c];
                float& slot = combined[c];
                if (!std::isnan(v) && (std::isnan(slot) || std::fabs(v) > std::fabs(slot)))
                    slot = v;
            }
        }
        for (int c = 0; c < width; ++c) {
            const float v = combined[static_cast<size_t>(c)];
            line[c] = std::isnan(v) ? kNoDataColor.rgb() : HeatColor(v);
        }
    }
    painter.drawImage(frame.topLeft(), image);
    // Chromosome boundaries and labels.
    DrawRunBands(painter, area, frame, data, false, request);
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
    // Colour legend on the right; when rows combine samples, what a row
    // shows is said below it.
    const double noteHeight = rows.most > 1 ? 5.0 * f : 0.0;
    const QRectF bar(frame.right() + 1.2 * f, frame.top() + 2.2 * f, 1.0 * f,
                     std::max(2.0 * f, frame.height() - 2.9 * f - noteHeight));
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
    if (rows.most > 1) {
        painter.setFont(MakeFont(f * 0.75));
        painter.drawText(
            QRectF(frame.right() + 0.5 * f, bar.bottom() + 0.9 * f,
                   area.right() - frame.right() - 0.7 * f, noteHeight),
            Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
            QStringLiteral("a row of several samples shows their level of largest size"));
    }
}

} // namespace plot_views
