/*
 * Turns a request into a picture and a pointer position back into data. RenderPlot clips to the
 * area, paints it white, then hands the valid requests to the profile, penetrance or heatmap
 * drawer. An invalid request gets a message instead. HitTest inverts the drawing's x mapping
 * through PlotFrame and ViewRange, so it must receive the same area that was drawn. It then finds
 * the run, the table position, the nearest probe and the sample. DescribeHit formats that hit as
 * one line, using PositionText and GroupedNumber for the numbers.
 */
#include "plot/PlotRenderer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QPainter>

#include "plot/PlotAxes.h"
#include "plot/PlotData.h"

using namespace plot_views;

namespace {

// The probe of run nearest to position (by position; ties to the first).
int NearestProbe(const SPlotData& data, const SPlotRun& run, double position) {
    // A linear scan over the run's probes. With equal distances, the strict < keeps the earlier
    // probe.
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

// A whole number with ',' between groups of three digits: 55,234,100.
QString GroupedNumber(double value) {
    const QString digits = QString::number(std::llround(std::fabs(value)));
    QString text;
    for (qsizetype k = 0; k < digits.size(); ++k) {
        // A comma goes before each digit that leaves a multiple of three digits to its right. For
        // example, "55234100" has 8 digits, so commas go before index 2 and index 5, giving
        // 55,234,100. The value is rounded to a whole number first.
        if (k > 0 && (digits.size() - k) % 3 == 0)
            text += QLatin1Char(',');
        text += digits[k];
    }
    return value < 0.0 ? QLatin1Char('-') + text : text;
}

QString ValueText(double value) {
    return std::isnan(value) ? QStringLiteral("missing") : QString::number(value, 'f', 3);
}

} // namespace

QString PositionText(const SPlotData& data, double position) {
    const double bp = position * data.bpPerUnit;
    // Example with bpPerUnit 1e6: position 55.234 becomes 55,234,000 bp, which prints as "55.23
    // Mb". 812,400 bp is at least 10,000, so it prints as "812.4 kb". 9,500 bp prints as "9,500
    // bp".
    if (std::fabs(bp) >= 1.0e6)
        return QStringLiteral("%1 Mb").arg(bp / 1.0e6, 0, 'f', 2);
    if (std::fabs(bp) >= 1.0e4)
        return QStringLiteral("%1 kb").arg(bp / 1.0e3, 0, 'f', 1);
    return QStringLiteral("%1 bp").arg(GroupedNumber(bp));
}

QRectF PlotFrame(const SPlotData& data, const SPlotRequest& request, const QRectF& area) {
    // An invalid request has an empty frame, which HitTest treats as no hit.
    return RequestValid(data, request) ? FrameOf(data, request, area) : QRectF();
}

void RenderPlot(QPainter& painter, const QRectF& area, const SPlotData& data,
                const SPlotRequest& request) {
    // save and restore bracket the clip and any pen, brush or font the drawers change, so the
    // caller's painter is returned as it was.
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
    // Points on the axes, the title or the margins give an invalid hit.
    if (frame.isEmpty() || !frame.contains(point))
        return hit;
    int runIndex = -1;
    double position = 0.0;
    double lo = 0.0, hi = 0.0;
    ViewRange(data, request, &lo, &hi);
    if (IsGenomeWide(request.view)) {
        // The pointer's x is mapped linearly from the frame's width onto the shown range, so g is
        // in genome-axis units.
        const double g = lo + (point.x() - frame.left()) / frame.width() * (hi - lo);
        auto it = std::upper_bound(data.runs.begin(), data.runs.end(), g,
                                   [](double x, const SPlotRun& run) { return x < run.xStart; });
        // upper_bound finds the first run that starts after g. Stepping back gives the last run
        // that starts at or before g. A g before the first run's start stays on the first run.
        if (it != data.runs.begin())
            --it;
        runIndex = static_cast<int>(it - data.runs.begin());
        const SPlotRun& run = *it;
        // The share across the run's width maps linearly onto its positions. For example, with
        // xStart 100, xWidth 50, minPos 1000 and maxPos 2000, g = 125 gives share 0.5 and position
        // 1500.
        const double share = std::clamp((g - run.xStart) / run.xWidth, 0.0, 1.0);
        position =
            static_cast<double>(run.minPos) + share * static_cast<double>(run.maxPos - run.minPos);
    } else {
        runIndex = request.run;
        // In the chromosome view the x range is already in table positions, so no run lookup is
        // needed.
        position = lo + (point.x() - frame.left()) / frame.width() * (hi - lo);
    }
    const SPlotRun& run = data.runs[static_cast<size_t>(runIndex)];
    hit.valid = true;
    hit.runIndex = runIndex;
    hit.chromosome = run.chromosome;
    hit.position = static_cast<std::int64_t>(std::llround(position));
    hit.probe = NearestProbe(data, run, position);
    switch (request.view) {
    case EPlotView::Genome:
    case EPlotView::Chromosome:
        hit.sample = request.sample;
        hit.level = data.samples[static_cast<size_t>(request.sample)].Level(hit.probe);
        break;
    case EPlotView::Penetrance:
        // For example, 5 samples with a gain and 2 with a loss give 3.
        hit.level = data.GainCount(hit.probe) - data.LossCount(hit.probe);
        break;
    case EPlotView::Heatmap: {
        // The samples of the pixel row, as the heatmap draws it; of several,
        // the one whose level it shows.
        const int height = std::max(1, static_cast<int>(std::ceil(frame.height())));
        // The rows are split with the same sample count and the same whole-pixel height as when
        // drawing, so a pixel row maps to the samples drawn there.
        const SHeatmapRows rows = HeatmapRows(data.SampleCount(), height);
        const size_t r = static_cast<size_t>(
            std::clamp(static_cast<int>(std::floor(point.y() - frame.top())), 0, height - 1));
        hit.sample = rows.first[r];
        hit.rowSamples = rows.last[r] - rows.first[r] + 1;
        // Of the row's samples, the one with the largest absolute level wins. On ties the strict >
        // keeps the earlier sample.
        for (int s = rows.first[r] + 1; s <= rows.last[r]; ++s)
            if (std::fabs(data.samples[static_cast<size_t>(s)].Level(hit.probe)) >
                std::fabs(data.samples[static_cast<size_t>(hit.sample)].Level(hit.probe)))
                hit.sample = s;
        hit.level = data.samples[static_cast<size_t>(hit.sample)].Level(hit.probe);
        break;
    }
    }
    return hit;
}

QString DescribeHit(const SPlotData& data, const SPlotRequest& request, const SPlotHit& hit) {
    if (!hit.valid)
        return QString();
    // The input's name: "chr7" as a cnvkit file writes it, "Chr 7" for a
    // Levelmap table's number.
    const QString chromosome = QString::fromStdString(data.ChromosomeTitle(hit.chromosome, "Chr"));
    // Probe IDs and names are read from the tables that source keeps alive, so without it the
    // place-based text is used instead.
    if ((request.view == EPlotView::Genome || request.view == EPlotView::Chromosome) &&
        hit.probe >= 0 && data.source) {
        // The probe nearest the mouse, by its ID and name, where it is in
        // base pairs, and the sample's value and level there.
        const std::string idView = data.ProbeId(hit.probe);
        const std::string nameView = data.ProbeName(hit.probe);
        const QString id = QString::fromUtf8(idView.data(), static_cast<qsizetype>(idView.size()));
        const QString name =
            QString::fromUtf8(nameView.data(), static_cast<qsizetype>(nameView.size()));
        // The text uses the probe's own position, not the pointer's position, so it matches the ID
        // and value shown.
        const double position = static_cast<double>(data.positions[static_cast<size_t>(hit.probe)]);
        QString text = QStringLiteral("%1, %2 bp: probe %3")
                           .arg(chromosome, GroupedNumber(position * data.bpPerUnit), id);
        // The name is shown only when it adds something beyond the ID.
        if (!name.isEmpty() && name != id)
            text += QStringLiteral(" (%1)").arg(name);
        const SPlotSample& sample = data.samples[static_cast<size_t>(hit.sample)];
        return text + QStringLiteral(", value %1, level %2")
                          .arg(ValueText(static_cast<double>(sample.Value(hit.probe))))
                          .arg(static_cast<double>(sample.Level(hit.probe)), 0, 'f', 3);
    }
    // The other views, and a profile hit without source, describe the pointer's position instead.
    const QString where = QStringLiteral("%1, %2").arg(
        chromosome, PositionText(data, static_cast<double>(hit.position)));
    if (request.view == EPlotView::Penetrance) {
        return where + QStringLiteral(": gain in %1, loss in %2 of %3 samples")
                           .arg(data.GainCount(hit.probe))
                           .arg(data.LossCount(hit.probe))
                           .arg(data.SampleCount());
    }
    QString text = where + QStringLiteral(", level %1").arg(hit.level, 0, 'f', 3);
    if (request.view == EPlotView::Heatmap) {
        QString who = QString::fromStdString(data.samples[static_cast<size_t>(hit.sample)].name);
        if (hit.rowSamples > 1)
            who += QStringLiteral(" (largest of the row's %1 samples)").arg(hit.rowSamples);
        // In the heatmap, the text is prefixed with the sample whose level is shown, and with how
        // many samples share its pixel row.
        text = who + QStringLiteral(": ") + text;
    }
    return text;
}
