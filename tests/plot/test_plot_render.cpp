// The pictures, checked as a person would look at them: colours at known
// gains and losses, labels, bar heights, heatmap colours, what lies under the
// mouse, and the files of each format.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include "PlotFixture.h"
#include "TestUtil.h"
#include "analysis/GenomeRegion.h"
#include "analysis/StepFile.h"
#include "data/LevelTable.h"
#include "data/ProbeTable.h"
#include "plot/PlotData.h"
#include "plot/PlotExport.h"
#include "plot/PlotRenderer.h"
#include "tests/support/LoadedTable.h"

namespace {

const QSize kSize(900, 420);

// The picture of request drawn from data on a white image of size.
QImage RenderImage(const SPlotData& data, const SPlotRequest& request, QSize size = kSize) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    RenderPlot(painter, QRectF(QPointF(0, 0), size), data, request);
    painter.end();
    return image;
}

class PlotTest : public testing::Test {
protected:
    void SetUp() override {
        WritePlotFixture(m_dir, "fixture");
        ASSERT_TRUE(
            std::static_pointer_cast<CLoadedTable>(m_input)->Load(m_dir.Path("fixture.txt")));
        std::string error;
        std::unique_ptr<CLevelTable> levels;
        ASSERT_TRUE(LoadStepFile(m_dir.Path("fixture.step.txt"), m_input, &levels, &error))
            << error;
        m_data = MakePlotData(std::move(levels), 8.0f, 0.1f);
        ASSERT_EQ(m_data.runs.size(), 3u);
    }

    QImage Render(const SPlotRequest& request, QSize size = kSize) const {
        return RenderImage(m_data, request, size);
    }
    QRectF Frame(const SPlotRequest& request) const {
        return PlotFrame(m_data, request, QRectF(QPointF(0, 0), kSize));
    }
    // x of the middle of run r in a genome-wide view.
    double RunCentre(const QRectF& frame, int r) const {
        const SPlotRun& run = m_data.runs[static_cast<size_t>(r)];
        return frame.left() + (run.xStart + run.xWidth / 2.0) / m_data.genomeWidth * frame.width();
    }
    // y of a log ratio in the genome and chromosome views (axis -2 .. 2).
    static double LogRatioY(const QRectF& frame, double value) {
        return frame.center().y() - value / 2.0 * frame.height() / 2.0;
    }

    CTempDir m_dir;
    std::shared_ptr<CLoadedTable> m_input = std::make_shared<CLoadedTable>();
    SPlotData m_data;
};

bool IsRed(QColor c) {
    return c.red() > 150 && c.green() < 90 && c.blue() < 90;
}
bool IsBlue(QColor c) {
    return c.blue() > 140 && c.red() < 90;
}
bool IsDarkGrey(QColor c) {
    return c.red() < 110 && std::abs(c.red() - c.green()) < 12 && std::abs(c.red() - c.blue()) < 12;
}

// True when a pixel within a few pixels of (x, y) passes test.
bool Near(const QImage& image, double x, double y, const std::function<bool(QColor)>& test,
          int reach = 2) {
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
            const int px = static_cast<int>(std::lround(x)) + dx;
            const int py = static_cast<int>(std::lround(y)) + dy;
            if (image.rect().contains(px, py) && test(image.pixelColor(px, py)))
                return true;
        }
    return false;
}

int CountInColumn(const QImage& image, int x, int y0, int y1,
                  const std::function<bool(QColor)>& test) {
    int count = 0;
    for (int y = std::max(0, y0); y <= std::min(image.height() - 1, y1); ++y)
        count += test(image.pixelColor(x, y)) ? 1 : 0;
    return count;
}

// The grey of the points (darker than the grid lines, not coloured).
bool IsPointGrey(QColor c) {
    return c.red() < 200 && std::abs(c.red() - c.green()) < 12 && std::abs(c.red() - c.blue()) < 12;
}

bool Close(QColor c, int r, int g, int b, int tolerance = 8) {
    return std::abs(c.red() - r) <= tolerance && std::abs(c.green() - g) <= tolerance &&
           std::abs(c.blue() - b) <= tolerance;
}

} // namespace

TEST_F(PlotTest, GenomeViewColoursTheStepFunctionBySign) {
    const SPlotRequest request{EPlotView::Genome, 0, 0};
    const QImage image = Render(request);
    const QRectF frame = Frame(request);
    ASSERT_FALSE(frame.isEmpty());
    EXPECT_TRUE(Near(image, RunCentre(frame, 1), LogRatioY(frame, 1.0), IsRed)) << "gain on 2";
    EXPECT_TRUE(Near(image, RunCentre(frame, 2), LogRatioY(frame, -1.0), IsBlue)) << "loss on X";
    EXPECT_TRUE(Near(image, RunCentre(frame, 0), LogRatioY(frame, 0.0), IsDarkGrey)) << "level 0";
    // Nothing red or blue where sample A has level 0, nothing red at its loss.
    EXPECT_FALSE(Near(image, RunCentre(frame, 0), LogRatioY(frame, 1.0), IsRed, 4));
    EXPECT_FALSE(Near(image, RunCentre(frame, 0), LogRatioY(frame, -1.0), IsBlue, 4));
    EXPECT_FALSE(Near(image, RunCentre(frame, 2), LogRatioY(frame, 1.0), IsRed, 4));
    // Sample B's gain is half as high.
    const QImage b = Render({EPlotView::Genome, 1, 0});
    EXPECT_TRUE(Near(b, RunCentre(frame, 1), LogRatioY(frame, 0.5), IsRed));
    EXPECT_FALSE(Near(b, RunCentre(frame, 1), LogRatioY(frame, 1.0), IsRed, 4));
}

// The view of a table made in memory: probe i on chromosome chr(i) at
// position pos(i); sample s (named S1, S2, ...) has value value(s, i) (NaN:
// missing) and level level(s, i).
SPlotData TableView(int probes, int samples, const std::function<int(int)>& chr,
                    const std::function<int(int)>& pos, const std::function<float(int, int)>& value,
                    const std::function<float(int, int)>& level) {
    auto table = std::make_shared<CLoadedTable>();
    table->m_nSamples = samples;
    for (int s = 0; s < samples; ++s)
        table->m_sampleNames.push_back("S" + std::to_string(s + 1));
    for (int i = 0; i < probes; ++i) {
        const CProbe probe = table->AppendProbe();
        ++table->m_nProbes;
        probe.m_nChr = chr(i);
        probe.m_nPos = pos(i);
        for (int s = 0; s < samples; ++s) {
            const float v = value(s, i);
            probe.m_valid[static_cast<size_t>(s)] = std::isnan(v) ? 0 : 1;
            probe.m_values[static_cast<size_t>(s)] = std::isnan(v) ? 0.0f : v;
        }
    }
    auto levels = std::make_unique<CLevelTable>(table);
    for (int s = 0; s < samples; ++s)
        for (int i = 0; i < probes; ++i)
            levels->SampleLevels(s)[i] = level(s, i);
    return MakePlotData(std::move(levels));
}

// One sample on one chromosome of 2000 probes 1 kb apart, level 0 but for
// width probes at level from probe 1000 on; no measured values, so that only
// the levels are drawn.
SPlotData OneSegment(int width, float level) {
    return TableView(
        2000, 1, [](int) { return 11; }, [](int i) { return 1000 * (i + 1); },
        [](int, int) { return std::numeric_limits<float>::quiet_NaN(); },
        [=](int, int i) { return i >= 1000 && i < 1000 + width ? level : 0.0f; });
}

int CountPixels(const QImage& image, const std::function<bool(QColor)>& test) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += test(image.pixelColor(x, y)) ? 1 : 0;
    return count;
}

// A segment whose level is not 0 shows in the colour of its sign, and a wider
// one never less than a narrower one: from one probe (a fraction of a pixel)
// over one and two pixels to 120 probes, the coloured pixels never shrink.
// (Drawn with a grey jump and a dot of colour, a segment of one or two pixels
// once showed far less than a single probe's bar.)
TEST(PlotLevels, AWiderSegmentIsNeverDrawnLessThanANarrowerOne) {
    const QRectF area(QPointF(0, 0), kSize);
    const SPlotRequest request{EPlotView::Genome, 0, 0};
    for (const float level : {-0.8f, 0.8f}) {
        const auto coloured = level < 0.0f ? IsBlue : IsRed;
        int narrowest = -1;
        int previous = 0;
        for (const int width : {1, 2, 3, 5, 8, 15, 40, 120}) {
            const SPlotData data = OneSegment(width, level);
            const QRectF frame = PlotFrame(data, request, area);
            if (width == 1) {
                ASSERT_LT(frame.width() / 2000.0, 0.5) << "a probe is narrower than a pixel";
            }
            const QImage image = RenderImage(data, request);
            const int count = CountPixels(image.copy(frame.toAlignedRect()), coloured);
            EXPECT_GE(count, previous) << "level " << level << ", " << width << " probes";
            // Even one probe reaches from the zero line to its level.
            EXPECT_GT(count, static_cast<int>(0.8 / 4.0 * frame.height())) << width;
            if (narrowest < 0)
                narrowest = count;
            previous = count;
        }
        EXPECT_GT(previous, narrowest * 3 / 2) << level;
    }
}

TEST_F(PlotTest, GenomeViewMarksAPointBeyondTheAxisAtTheTop) {
    const SPlotRequest request{EPlotView::Genome, 0, 0};
    const QImage image = Render(request);
    const QRectF frame = Frame(request);
    const SPlotRun& run = m_data.runs[0];
    auto xOfProbe = [&](int k) {
        const double pos = 1000.0 * (k + 1);
        return frame.left() +
               (run.xStart + (pos - static_cast<double>(run.minPos)) /
                                 static_cast<double>(run.maxPos - run.minPos) * run.xWidth) /
                   m_data.genomeWidth * frame.width();
    };
    auto isMark = [](QColor c) { return IsDarkGrey(c) && c.red() > 60; };
    EXPECT_TRUE(Near(image, xOfProbe(kFixtureOutlier), frame.top() + 4.0, isMark));
    EXPECT_FALSE(Near(image, xOfProbe(15), frame.top() + 4.0, isMark));
    EXPECT_FALSE(Near(image, xOfProbe(kFixtureOutlier), frame.bottom() - 4.0, isMark));
}

TEST_F(PlotTest, ChromosomeViewDrawsOneRunAcrossTheWholeFrame) {
    const SPlotRequest request{EPlotView::Chromosome, 0, 1};
    const QImage image = Render(request);
    const QRectF frame = Frame(request);
    for (const double share : {0.1, 0.5, 0.9})
        EXPECT_TRUE(Near(image, frame.left() + share * frame.width(), LogRatioY(frame, 1.0), IsRed))
            << share;
    const QImage loss = Render({EPlotView::Chromosome, 0, 2});
    EXPECT_TRUE(Near(loss, frame.center().x(), LogRatioY(frame, -1.0), IsBlue));
}

TEST_F(PlotTest, PenetranceBarsRiseWithGainsAndFallWithLosses) {
    const SPlotRequest request{EPlotView::Penetrance, 0, 0};
    const QImage image = Render(request);
    const QRectF frame = Frame(request);
    const int centre = static_cast<int>(std::lround(frame.center().y()));
    const int half = static_cast<int>(std::lround(frame.height() / 2.0));
    // Chromosome 2: both samples gained, a bar to the top; X: one of two lost,
    // a bar half way down; chromosome 1: no bar.
    const int x2 = static_cast<int>(RunCentre(frame, 1));
    const int xX = static_cast<int>(RunCentre(frame, 2));
    const int x1 = static_cast<int>(RunCentre(frame, 0));
    EXPECT_NEAR(CountInColumn(image, x2, centre - half, centre, IsRed), half, 3);
    EXPECT_EQ(CountInColumn(image, x2, centre + 2, centre + half, IsBlue), 0);
    EXPECT_NEAR(CountInColumn(image, xX, centre, centre + half, IsBlue), half / 2, 3);
    EXPECT_EQ(CountInColumn(image, xX, centre - half, centre - 2, IsRed), 0);
    EXPECT_EQ(CountInColumn(image, x1, centre - half, centre + half, IsRed), 0);
    EXPECT_EQ(CountInColumn(image, x1, centre - half, centre + half, IsBlue), 0);
}

TEST_F(PlotTest, PenetranceCountsFromLevelsWhenTheFileHasNone) {
    // The same table without #Amp and #Del: the counts come from the levels.
    const SPlotData counted = MakePlotData(CLevelTable::OfValues(m_input));
    EXPECT_FALSE(counted.countsFromFile);
    EXPECT_TRUE(m_data.countsFromFile);
    const int firstOnX = m_data.runs[2].first;
    const int firstOn2 = m_data.runs[1].first;
    EXPECT_EQ(m_data.GainCount(firstOn2), 2);
    EXPECT_EQ(m_data.LossCount(firstOnX), 1);
    // The input's own values: A is -1 on X, B is 0 there.
    EXPECT_EQ(counted.LossCount(firstOnX), 1);
    EXPECT_EQ(counted.GainCount(firstOn2), 2);
}

TEST_F(PlotTest, HeatmapShowsEachSamplesLevelsAsColour) {
    const SPlotRequest request{EPlotView::Heatmap, 0, 0};
    const QImage image = Render(request);
    const QRectF frame = Frame(request);
    const int rowA = static_cast<int>(frame.top() + frame.height() * 0.25);
    const int rowB = static_cast<int>(frame.top() + frame.height() * 0.75);
    auto at = [&](int r, int row) {
        return image.pixelColor(static_cast<int>(RunCentre(frame, r)), row);
    };
    EXPECT_TRUE(Close(at(1, rowA), 178, 24, 43)) << at(1, rowA).name().toStdString();
    EXPECT_TRUE(Close(at(1, rowB), 217, 140, 149)) << at(1, rowB).name().toStdString();
    EXPECT_TRUE(Close(at(2, rowA), 33, 102, 172)) << at(2, rowA).name().toStdString();
    EXPECT_TRUE(Close(at(0, rowA), 255, 255, 255)) << at(0, rowA).name().toStdString();
    EXPECT_TRUE(Close(at(2, rowB), 255, 255, 255)) << at(2, rowB).name().toStdString();
}

// More samples than pixel rows: each row combines its samples and shows
// their level of largest size, so every other sample gained on chromosome 2
// makes one red band, not stripes, and a loss in every third sample on X
// shows in every row; the title says that rows were combined.
TEST(PlotHeatmap, RowsOfSeveralSamplesShowTheirLevelOfLargestSize) {
    constexpr int kSamples = 20000;
    const int chromosomes[] = {1, 2, 23};
    SPlotData d = TableView(
        60, kSamples, [&](int i) { return chromosomes[i / 20]; },
        [](int i) { return 1000 * (i % 20 + 1); }, [](int, int) { return 0.0f; },
        [](int s, int i) {
            if (i >= 20 && i < 40)
                return s % 2 == 0 ? 1.0f : 0.0f;
            if (i >= 40)
                return s % 3 == 0 ? -0.6f : 0.0f;
            return 0.0f;
        });
    ASSERT_EQ(d.runs.size(), 3u);
    EXPECT_DOUBLE_EQ(d.runs[1].xStart, 19000.0);
    const QRectF area(QPointF(0, 0), kSize);
    const SPlotRequest request{EPlotView::Heatmap, 0, 0};
    const QRectF frame = PlotFrame(d, request, area);
    ASSERT_LT(frame.height(), kSamples / 10.0);
    const QImage image = RenderImage(d, request);
    auto centre = [&](int r) {
        return static_cast<int>(frame.left() + (r + 0.5) / 3.0 * frame.width());
    };
    int red = 0, loss = 0, white = 0;
    const int top = static_cast<int>(std::ceil(frame.top())) + 1;
    const int bottom = static_cast<int>(std::floor(frame.bottom())) - 1;
    for (int y = top; y <= bottom; ++y) {
        red += Close(image.pixelColor(centre(1), y), 178, 24, 43) ? 1 : 0;
        // -0.6 of the way from white to the loss colour.
        loss += Close(image.pixelColor(centre(2), y), 122, 163, 205, 10) ? 1 : 0;
        white += Close(image.pixelColor(centre(0), y), 255, 255, 255) ? 1 : 0;
    }
    EXPECT_EQ(red, bottom - top + 1);
    EXPECT_EQ(loss, bottom - top + 1);
    EXPECT_EQ(white, bottom - top + 1);

    // Under the mouse: the sample whose level the row shows.
    const SPlotHit hit = HitTest(d, request, area, QPointF(centre(1), frame.center().y()));
    ASSERT_TRUE(hit.valid);
    EXPECT_GT(hit.rowSamples, 1);
    EXPECT_EQ(hit.sample % 2, 0);
    EXPECT_DOUBLE_EQ(hit.level, 1.0);
    EXPECT_NE(DescribeHit(d, request, hit).indexOf(QStringLiteral("largest of the row's")), -1);

    // The title and the legend say so; a heatmap of few samples does not.
    QBuffer svg;
    svg.open(QIODevice::WriteOnly);
    QString error;
    ASSERT_TRUE(WritePlot(svg, EPlotFormat::Svg, kSize, d, request, &error)) << error.toStdString();
    const QString text = QString::fromUtf8(svg.data());
    EXPECT_NE(text.indexOf(QStringLiteral("samples per pixel row")), -1);
    // (The legend's note is wrapped into lines.)
    EXPECT_NE(text.indexOf(QStringLiteral("largest")), -1);
    d.samples.resize(5);
    QBuffer few;
    few.open(QIODevice::WriteOnly);
    ASSERT_TRUE(WritePlot(few, EPlotFormat::Svg, kSize, d, request, &error));
    EXPECT_EQ(QString::fromUtf8(few.data()).indexOf(QStringLiteral("per pixel row")), -1);
}

TEST_F(PlotTest, HitTestTellsChromosomePositionLevelAndSample) {
    const QRectF area(QPointF(0, 0), kSize);
    const SPlotRequest genome{EPlotView::Genome, 0, 0};
    const QRectF frame = Frame(genome);
    const SPlotHit hit =
        HitTest(m_data, genome, area, QPointF(RunCentre(frame, 1), frame.center().y()));
    ASSERT_TRUE(hit.valid);
    EXPECT_EQ(hit.runIndex, 1);
    EXPECT_EQ(hit.chromosome, 2);
    EXPECT_NEAR(static_cast<double>(hit.position), 10500.0, 600.0);
    EXPECT_DOUBLE_EQ(hit.level, 1.0);
    EXPECT_EQ(hit.sample, 0);
    EXPECT_NE(DescribeHit(m_data, genome, hit).indexOf(QStringLiteral("Chr 2")), -1);
    const SPlotHit onX =
        HitTest(m_data, genome, area, QPointF(RunCentre(frame, 2), frame.top() + 5));
    EXPECT_EQ(onX.chromosome, 23);
    EXPECT_NE(DescribeHit(m_data, genome, onX).indexOf(QStringLiteral("Chr X")), -1);
    EXPECT_FALSE(HitTest(m_data, genome, area, QPointF(2, 2)).valid);

    const SPlotRequest heatmap{EPlotView::Heatmap, 0, 0};
    const QRectF heatFrame = Frame(heatmap);
    const SPlotHit row =
        HitTest(m_data, heatmap, area,
                QPointF(RunCentre(heatFrame, 1), heatFrame.top() + heatFrame.height() * 0.75));
    EXPECT_EQ(row.sample, 1);
    EXPECT_DOUBLE_EQ(row.level, 0.5);

    const SPlotRequest chromosome{EPlotView::Chromosome, 0, 2};
    const QRectF chrFrame = Frame(chromosome);
    const SPlotHit first =
        HitTest(m_data, chromosome, area, QPointF(chrFrame.left() + 1, chrFrame.center().y()));
    EXPECT_EQ(first.chromosome, 23);
    EXPECT_EQ(first.probe, m_data.runs[2].first);
    EXPECT_DOUBLE_EQ(first.level, -1.0);
}

TEST_F(PlotTest, ARequestOutOfRangeDrawsAMessageNotAPlot) {
    for (const SPlotRequest& request :
         {SPlotRequest{EPlotView::Genome, 2, 0}, SPlotRequest{EPlotView::Chromosome, 0, 3},
          SPlotRequest{EPlotView::Chromosome, -1, 0}}) {
        EXPECT_TRUE(Frame(request).isEmpty());
        EXPECT_FALSE(
            HitTest(m_data, request, QRectF(QPointF(0, 0), kSize), QPointF(450, 200)).valid);
        const QImage image = Render(request);
        EXPECT_FALSE(image.isNull());
    }
}

TEST_F(PlotTest, NoLevelsOrNoProbesGiveNothingToDraw) {
    const SPlotData none = MakePlotData(nullptr);
    EXPECT_EQ(none.ProbeCount(), 0);
    EXPECT_EQ(none.SampleCount(), 0);
    EXPECT_TRUE(
        PlotFrame(none, {EPlotView::Heatmap, 0, 0}, QRectF(QPointF(0, 0), kSize)).isEmpty());
    WriteFile(m_dir.Path("header.txt"), "ID\tName\tChr\tPos\tA\n");
    auto header = std::make_shared<CLoadedTable>();
    ASSERT_TRUE(header->Load(m_dir.Path("header.txt")));
    const SPlotData empty = MakePlotData(std::make_unique<CLevelTable>(header));
    EXPECT_EQ(empty.ProbeCount(), 0);
    EXPECT_TRUE(empty.runs.empty());
}

TEST_F(PlotTest, TheViewReadsTheTablesItKeepsAlive) {
    // The values and levels are read where the tables keep them, and the
    // view keeps both tables alive when every other holder has let go.
    const std::weak_ptr<CProbeTable> input = m_input;
    m_input.reset();
    ASSERT_FALSE(input.expired());
    ASSERT_TRUE(m_data.source);
    const CProbeTable& table = m_data.source->Probes();
    for (int s = 0; s < m_data.SampleCount(); ++s)
        for (int i = 0; i < m_data.ProbeCount(); ++i) {
            const CProbe& probe = *table.m_probes[static_cast<size_t>(i)];
            const SPlotSample& sample = m_data.samples[static_cast<size_t>(s)];
            if (probe.m_valid[static_cast<size_t>(s)] != 0)
                EXPECT_EQ(sample.Value(i), probe.m_values[static_cast<size_t>(s)]);
            else
                EXPECT_TRUE(std::isnan(sample.Value(i)));
            EXPECT_EQ(sample.Level(i), m_data.source->Level(i, s));
        }
    m_data = SPlotData();
    EXPECT_TRUE(input.expired());
}

TEST(PlotManyProbes, ManyPointsAreDrawnAsADensity) {
    // More points than are drawn one by one: they still show where they lie.
    CTempDir dir;
    std::string input = "ID\tName\tChr\tPos\tS\n";
    std::string step = "pID\tName\tChr\tPos\tS\n";
    for (int k = 0; k < 60000; ++k) {
        const std::string head = "p" + std::to_string(k) + "\tn\t1\t" + std::to_string(k * 10);
        input += head + "\t1.5\n";
        step += head + "\t0.000000\n";
    }
    WriteFile(dir.Path("big.txt"), input);
    WriteFile(dir.Path("big.step.txt"), step);
    auto table = std::make_shared<CLoadedTable>();
    ASSERT_TRUE(table->Load(dir.Path("big.txt")));
    std::unique_ptr<CLevelTable> levels;
    std::string error;
    ASSERT_TRUE(LoadStepFile(dir.Path("big.step.txt"), table, &levels, &error)) << error;
    const SPlotData data = MakePlotData(std::move(levels));
    const SPlotRequest request{EPlotView::Genome, 0, 0};
    const QImage image = RenderImage(data, request);
    const QRectF frame = PlotFrame(data, request, QRectF(QPointF(0, 0), kSize));
    const double y = frame.center().y() - 1.5 / 2.0 * frame.height() / 2.0;
    const double yOpposite = frame.center().y() + 1.25 / 2.0 * frame.height() / 2.0;
    for (const double share : {0.2, 0.5, 0.8}) {
        const double x = frame.left() + share * frame.width();
        EXPECT_TRUE(Near(image, x, y, IsPointGrey, 1)) << share;
        EXPECT_TRUE(Near(
            image, x, yOpposite, [](QColor c) { return c == QColor(Qt::white); }, 0));
    }
}

// The files of each format.
TEST_F(PlotTest, SavedFilesAreValidPngSvgAndPdf) {
    const SPlotRequest request{EPlotView::Genome, 0, 0};
    QString error;
    const QString png = QString::fromStdString(m_dir.Path("out.png"));
    ASSERT_TRUE(SavePlot(png, EPlotFormat::Png, QSize(640, 300), m_data, request, &error))
        << error.toStdString();
    const QImage loaded(png);
    ASSERT_FALSE(loaded.isNull());
    EXPECT_EQ(loaded.size(), QSize(640, 300));

    const QString svg = QString::fromStdString(m_dir.Path("out.svg"));
    ASSERT_TRUE(SavePlot(svg, EPlotFormat::Svg, QSize(640, 300), m_data, request, &error))
        << error.toStdString();
    QFile svgFile(svg);
    ASSERT_TRUE(svgFile.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&svgFile);
    QString root;
    QStringList texts;
    int shapes = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (root.isEmpty())
            root = xml.name().toString();
        if (xml.name() == QLatin1String("text"))
            texts << xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        else if (xml.name() == QLatin1String("path") || xml.name() == QLatin1String("polyline"))
            ++shapes;
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(root, QStringLiteral("svg"));
    EXPECT_GT(shapes, 0);
    // One label per chromosome, 23 shown as X, and the sample in the title.
    EXPECT_EQ(texts.count(QStringLiteral("1")), 1);
    EXPECT_EQ(texts.count(QStringLiteral("2")), 1);
    EXPECT_EQ(texts.count(QStringLiteral("X")), 1);
    EXPECT_EQ(texts.count(QStringLiteral("23")), 0);
    EXPECT_EQ(texts.filter(QRegularExpression(QStringLiteral("^A \u2014 noise"))).size(), 1)
        << texts.join(QLatin1Char('|')).toStdString();

    const QString pdf = QString::fromStdString(m_dir.Path("out.pdf"));
    ASSERT_TRUE(SavePlot(pdf, EPlotFormat::Pdf, QSize(640, 300), m_data, {EPlotView::Heatmap, 0, 0},
                         &error))
        << error.toStdString();
    QFile pdfFile(pdf);
    ASSERT_TRUE(pdfFile.open(QIODevice::ReadOnly));
    const QByteArray bytes = pdfFile.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF-"));
    const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?!s)"));
    EXPECT_EQ(QString::fromLatin1(bytes).count(page), 1);
}

TEST_F(PlotTest, AFailedSaveNamesTheFileAndKeepsAnOldOne) {
    const SPlotRequest request{EPlotView::Genome, 0, 0};
    QString error;
    const QString missing = QString::fromStdString(m_dir.Path("no/such/folder/out.png"));
    EXPECT_FALSE(SavePlot(missing, EPlotFormat::Png, QSize(300, 200), m_data, request, &error));
    EXPECT_TRUE(error.startsWith(missing)) << error.toStdString();

    const std::string old = m_dir.Path("old.svg");
    WriteFile(old, "earlier picture");
    EXPECT_FALSE(SavePlot(QString::fromStdString(old), EPlotFormat::Svg, QSize(0, 200), m_data,
                          request, &error));
    EXPECT_NE(error.indexOf(QStringLiteral("empty")), -1) << error.toStdString();
    EXPECT_EQ(ReadFile(old), "earlier picture");
}

TEST(PlotFormat, FollowsTheExtension) {
    EPlotFormat format = EPlotFormat::Png;
    EXPECT_TRUE(PlotFormatFromPath(QStringLiteral("/a/b.SVG"), &format));
    EXPECT_EQ(format, EPlotFormat::Svg);
    EXPECT_TRUE(PlotFormatFromPath(QStringLiteral("c.pdf"), &format));
    EXPECT_EQ(format, EPlotFormat::Pdf);
    EXPECT_TRUE(PlotFormatFromPath(QStringLiteral("d.png"), &format));
    EXPECT_EQ(format, EPlotFormat::Png);
    EXPECT_FALSE(PlotFormatFromPath(QStringLiteral("e.jpg"), &format));
    EXPECT_FALSE(PlotFormatFromPath(QStringLiteral("png"), &format));
}

// Bins with ends: a run spans to its last bin's end, and a bin's level is
// drawn over the bin, not from half way to the next bin's start. Two bins of
// 10 kb on chromosome 1: level 0, then a gain of 1.0.
TEST(PlotBins, StretchesReachTheBinsEnds) {
    CTempDir dir;
    const std::string path = dir.Path("bins.tsv");
    WriteFile(path, "feature\tchromosome\tstart\tend\tS\n"
                    "1:1-10000\t1\t1\t10000\t0.0\n"
                    "1:10001-20000\t1\t10001\t20000\t1.0\n");
    auto input = std::make_shared<CLoadedTable>();
    ASSERT_TRUE(input->Load(path));
    ASSERT_EQ(input->m_ends, (std::vector<std::int32_t>{10000, 20000}));
    const SPlotData data = MakePlotData(CLevelTable::OfValues(input)); // the values as levels
    ASSERT_EQ(data.runs.size(), 1u);
    EXPECT_EQ(data.runs[0].minPos, 1);
    EXPECT_EQ(data.runs[0].maxPos, 20000);
    EXPECT_EQ(data.ends, (std::vector<std::int32_t>{10000, 20000}));
    const QSize size(900, 420);
    for (const SPlotRequest& request :
         {SPlotRequest{EPlotView::Chromosome, 0, 0}, SPlotRequest{EPlotView::Genome, 0, 0}}) {
        const QImage image = RenderImage(data, request, size);
        const QRectF frame = PlotFrame(data, request, QRectF(QPointF(0, 0), size));
        const double gainY = frame.center().y() - 1.0 / 2.0 * frame.height() / 2.0;
        // The gain covers the second half of the axis, to its end.
        for (double share : {0.6, 0.75, 0.9})
            EXPECT_TRUE(Near(image, frame.left() + share * frame.width(), gainY, IsRed))
                << static_cast<int>(request.view) << " at " << share;
        EXPECT_FALSE(Near(image, frame.left() + 0.3 * frame.width(), gainY, IsRed, 4))
            << static_cast<int>(request.view);
    }
}

// A zoomed chromosome view draws its stretch across the frame: a point beyond
// the axis is marked where it stands inside the stretch, and not at all (not
// piled at an edge) when it lies outside; what lies under the mouse follows
// the stretch, and marked probes are drawn in orange.
TEST_F(PlotTest, ZoomedChromosomeViewShowsItsStretchOnly) {
    auto isMark = [](QColor c) { return IsDarkGrey(c) && c.red() > 60; };
    auto marksAtTop = [&](const SPlotRequest& request) {
        const QImage image = Render(request);
        const QRectF frame = Frame(request);
        return CountPixels(
            image.copy(QRectF(frame.left(), frame.top() + 1.0, frame.width(), 6.0).toAlignedRect()),
            isMark);
    };
    SPlotRequest inside = RegionRequest(m_data, 0, 0, 4000.0, 8000.0);
    ASSERT_TRUE(inside.Zoomed());
    SPlotRequest outside = RegionRequest(m_data, 0, 0, 8000.0, 20000.0);
    EXPECT_GT(marksAtTop(inside), 0);
    EXPECT_EQ(marksAtTop(outside), 0);
    const QRectF frame = Frame(inside);
    // The outlier (6000) stands in the middle of 4000 .. 8000.
    EXPECT_TRUE(Near(Render(inside), frame.center().x(), frame.top() + 4.0, isMark));

    const SPlotHit hit = HitTest(m_data, inside, QRectF(QPointF(0, 0), kSize),
                                 QPointF(frame.left() + frame.width() * 0.75, frame.center().y()));
    ASSERT_TRUE(hit.valid);
    EXPECT_NEAR(static_cast<double>(hit.position), 7000.0, 4000.0 / frame.width() + 1.0);
    EXPECT_EQ(hit.probe, 6); // the probe at 7000
    m_data.bpPerUnit = 1000.0;
    EXPECT_EQ(DescribeHit(m_data, inside, hit),
              QStringLiteral("Chr 1, 7,000,000 bp: probe c1p6, value 0.000, level 0.000"));

    inside.marks = {6};
    const QImage marked = Render(inside);
    auto isOrange = [](QColor c) {
        return c.red() > 200 && c.green() > 90 && c.green() < 160 && c.blue() < 60;
    };
    EXPECT_TRUE(Near(marked, frame.left() + frame.width() * 0.75,
                     frame.top() + frame.height() * 0.2, isOrange));
    EXPECT_FALSE(Near(Render(outside), frame.left() + frame.width() * 0.75,
                      frame.top() + frame.height() * 0.2, isOrange));
}

// A genome view zoomed within one chromosome becomes that chromosome's view
// of the same stretch; one that reaches over two stays the genome's.
TEST_F(PlotTest, AGenomeStretchWithinOneRunIsShownByPosition) {
    const SPlotRun& run = m_data.runs[1];
    SPlotRequest request(EPlotView::Genome, 1, 0);
    request.xLo = run.xStart + run.xWidth * 0.25;
    request.xHi = run.xStart + run.xWidth * 0.75;
    const SPlotRequest narrowed = NarrowToRun(m_data, request);
    EXPECT_EQ(narrowed.view, EPlotView::Chromosome);
    EXPECT_EQ(narrowed.run, 1);
    EXPECT_EQ(narrowed.sample, 1);
    const double span = static_cast<double>(run.maxPos - run.minPos);
    EXPECT_NEAR(narrowed.xLo, static_cast<double>(run.minPos) + span * 0.25, 1e-9);
    EXPECT_NEAR(narrowed.xHi, static_cast<double>(run.minPos) + span * 0.75, 1e-9);
    request.xHi = m_data.runs[2].xStart + 1.0;
    EXPECT_EQ(NarrowToRun(m_data, request).view, EPlotView::Genome);
}

// Regions as people type them, and what is not one.
TEST(GenomeRegion, ReadsTheUsualFormsAndRefusesTheRest) {
    const struct {
        const char* text;
        bool ok;
        int chromosome;
        bool whole;
        double start, end;
    } cases[] = {
        {"chr7:55.0M-56.0M", true, 7, false, 55.0e6, 56.0e6},
        {"chr7:55000000-56000000", true, 7, false, 55.0e6, 56.0e6},
        {"7:55,000,000-56,000,000", true, 7, false, 55.0e6, 56.0e6},
        {"chr7:55.0-56.0M", true, 7, false, 55.0e6, 56.0e6},
        {"CHR7:55.0Mb-56.0Mb", true, 7, false, 55.0e6, 56.0e6},
        {"chrX:150k-152.5kb", true, 23, false, 150.0e3, 152.5e3},
        {" chrY:1bp-20bp ", true, 24, false, 1.0, 20.0},
        {"chr7:900k-1.2M", true, 7, false, 900.0e3, 1.2e6},
        {"chrX", true, 23, true, 0.0, 0.0},
        {"12", true, 12, true, 0.0, 0.0},
        {"chr7:56M-55M", false, 0, false, 0, 0},
        {"chr7:55M", false, 0, false, 0, 0},
        {"chr7:-5-6", false, 0, false, 0, 0},
        {"chr7:5Q-6Q", false, 0, false, 0, 0},
        {"chrQ:1-2", false, 0, false, 0, 0},
        {"EGFR", false, 0, false, 0, 0},
        {"", false, 0, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        SRegion region;
        std::string error;
        ASSERT_EQ(ParseRegion(c.text, &region, &error), c.ok) << error;
        if (!c.ok) {
            EXPECT_NE(error.find("is not a region"), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(region.chromosome, c.chromosome);
        EXPECT_EQ(region.whole, c.whole);
        if (!c.whole) {
            EXPECT_DOUBLE_EQ(region.startBp, c.start);
            EXPECT_DOUBLE_EQ(region.endBp, c.end);
        }
    }
    SRegion region;
    ASSERT_TRUE(ParseRegion("chrX:1.5M-2M", &region, nullptr));
    EXPECT_EQ(RegionText(region), "chrX:1500000-2000000");
}

// Chromosomes are named as the input names them, and found by those names:
// in a genome with a 23rd autosome (a dog's), chr23 and 23 are that
// chromosome and X is chrX, numbered 24 inside; "chr24" names nothing. A
// Levelmap table's numbers read as before (23 and X alike).
TEST(ChromosomeNames, AreShownAndFoundAsTheInputGivesThem) {
    CTempDir dir;
    WriteDogFixture(dir, "dog");
    auto input = std::make_shared<CLoadedTable>();
    ASSERT_TRUE(input->Load(dir.Path("dog.cnr")));
    SPlotData dog = MakePlotData(CLevelTable::OfValues(input));
    ASSERT_EQ(dog.runs.size(), 3u);
    ASSERT_EQ(dog.runs[2].chromosome, 24);

    WritePlotFixture(dir, "fixture");
    auto numbered = std::make_shared<CLoadedTable>();
    ASSERT_TRUE(numbered->Load(dir.Path("fixture.txt")));
    const SPlotData levelmap = MakePlotData(CLevelTable::OfValues(numbered));
    const struct {
        const SPlotData* data;
        const char* text;
        int chromosome; // 0: none
    } cases[] = {
        {&dog, "X", 24},         {&dog, "chrX", 24},    {&dog, " CHRX ", 24},
        {&dog, "23", 23},        {&dog, "chr23", 23},   {&dog, "1", 1},
        {&dog, "chr24", 0},      {&dog, "24", 0},       {&dog, "Y", 0},
        {&dog, "chr2", 0},       {&dog, "", 0},         {&levelmap, "X", 23},
        {&levelmap, "chrX", 23}, {&levelmap, "23", 23}, {&levelmap, "chr2", 2},
        {&levelmap, "Y", 0},     {&levelmap, "7", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int chromosome = 0;
        EXPECT_EQ(c.data->FindChromosome(c.text, &chromosome), c.chromosome != 0);
        if (c.chromosome != 0) {
            EXPECT_EQ(chromosome, c.chromosome);
        }
    }

    // Find and regions go by the same names.
    SFindResult found = FindInPlot(dog, "X:2k-5k");
    ASSERT_TRUE(found.found) << found.message;
    EXPECT_EQ(found.run, 2);
    EXPECT_DOUBLE_EQ(found.lo, 2000.0);
    found = FindInPlot(dog, "chr23");
    ASSERT_TRUE(found.found) << found.message;
    EXPECT_EQ(found.run, 1);
    found = FindInPlot(dog, "chr24:1-2000");
    EXPECT_FALSE(found.found);
    EXPECT_EQ(found.message, "No chromosome chr24 in this table");

    // The hover, the title and the axis say the input's name.
    const QRectF area(QPointF(0, 0), kSize);
    for (const int run : {1, 2}) {
        const SPlotRequest view{EPlotView::Chromosome, 0, run};
        const QString name = run == 1 ? QStringLiteral("chr23") : QStringLiteral("chrX");
        const SPlotHit hit = HitTest(dog, view, area, PlotFrame(dog, view, area).center());
        ASSERT_TRUE(hit.valid);
        EXPECT_TRUE(DescribeHit(dog, view, hit).startsWith(name + QStringLiteral(", ")))
            << DescribeHit(dog, view, hit).toStdString();
        QBuffer svg;
        svg.open(QIODevice::WriteOnly);
        QString error;
        ASSERT_TRUE(WritePlot(svg, EPlotFormat::Svg, kSize, dog, view, &error));
        const QString text = QString::fromUtf8(svg.data());
        EXPECT_NE(text.indexOf(QStringLiteral("Position on ") + name + QStringLiteral(" (kb)")),
                  -1);
        EXPECT_NE(text.indexOf(QStringLiteral("dog \u2014 ") + name), -1);
        EXPECT_EQ(text.indexOf(QStringLiteral("chromosome chr")), -1);
    }
    // A Levelmap table's numbers keep their word.
    const SPlotRequest numberedView{EPlotView::Chromosome, 0, 2};
    EXPECT_EQ(levelmap.ChromosomeTitle(23, "Chr"), "Chr X");
    EXPECT_TRUE(DescribeHit(levelmap, numberedView,
                            HitTest(levelmap, numberedView, area,
                                    PlotFrame(levelmap, numberedView, area).center()))
                    .startsWith(QStringLiteral("Chr X, ")));
    EXPECT_EQ(ChromosomeFileTag("X"), "chrX");
    EXPECT_EQ(ChromosomeFileTag("chr23"), "chr23");
    EXPECT_EQ(ChromosomeFileTag("CHR1/a b"), "CHR1_a_b");
}

// Positions below a few hundred thousand over several chromosomes are kb
// (below a few hundred, Mb); a chromosome or two of small numbers is a
// small stretch in bp, and large numbers are bp.
TEST(PositionUnit, IsGuessedFromTheTablesNumbers) {
    const struct {
        int chromosomes;
        int largest;
        double bpPerUnit;
    } cases[] = {
        {3, 249000, 1.0e3}, {24, 155000, 1.0e3}, {3, 250, 1.0e6},
        {2, 249000, 1.0},   {3, 300000, 1.0},    {24, 248956422, 1.0},
    };
    CTempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.chromosomes) + " chromosomes up to " +
                     std::to_string(c.largest));
        std::string text = "ID\tName\tChr\tPos\tS\n";
        for (int chr = 1; chr <= c.chromosomes; ++chr)
            for (const int pos : {1, c.largest / 2, c.largest})
                text += "p\tn\t" + std::to_string(chr) + "\t" + std::to_string(pos) + "\t0.1\n";
        WriteFile(dir.Path("units.txt"), text);
        CLoadedTable table;
        ASSERT_TRUE(table.Load(dir.Path("units.txt")));
        EXPECT_EQ(GuessPositionUnit(table), c.bpPerUnit);
    }
}
