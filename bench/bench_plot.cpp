// Drawing speed of the pictures on a large table: 1.8 million probes by 4
// samples, made in memory (23 chromosomes, noisy values around a few gains
// and losses, 2% missing), drawn at 1600 x 500 pixels from the table and its
// levels, as the window and levelmap-plot draw them.
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include "data/LevelTable.h"
#include "data/ProbeTable.h"
#include "plot/PlotData.h"
#include "plot/PlotRenderer.h"

namespace {

constexpr int kProbes = 1800000;
constexpr int kSamples = 4;

// Chromosome lengths in Mb, roughly the human ones.
constexpr double kChrMb[23] = {249, 243, 198, 191, 181, 171, 159, 145, 138, 134, 135, 133,
                               114, 107, 102, 90,  83,  80,  59,  64,  47,  51,  156};

const SPlotData& BigData() {
    static const SPlotData data = [] {
        // The table and its levels, as a run leaves them.
        auto table = std::make_shared<CProbeTable>();
        table->m_nSamples = kSamples;
        for (int s = 0; s < kSamples; ++s)
            table->m_sampleNames.push_back("Sample" + std::to_string(s + 1));
        std::mt19937 random(12345);
        std::normal_distribution<float> noise(0.0f, 0.2f);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        double total = 0.0;
        for (const double mb : kChrMb)
            total += mb;
        int first = 0;
        for (int c = 0; c < 23; ++c) {
            const int count = c == 22 ? kProbes - first
                                      : static_cast<int>(std::lround(kProbes * kChrMb[c] / total));
            const double step = kChrMb[c] * 1.0e6 / count;
            for (int k = 0; k < count; ++k) {
                const CProbe probe = table->AppendProbe();
                probe.m_nChr = c + 1;
                probe.m_nPos = static_cast<std::int32_t>(k * step);
                ++table->m_nProbes;
            }
            first += count;
        }
        auto levels = std::make_unique<CLevelTable>(table);
        for (int s = 0; s < kSamples; ++s) {
            float* sampleLevels = levels->SampleLevels(s);
            // A few gains and losses of various widths.
            for (int e = 0; e < 12; ++e) {
                const int start = static_cast<int>(unit(random) * (kProbes - 1));
                const int length = static_cast<int>(std::pow(10.0, 1.0 + unit(random) * 4.0));
                const float level =
                    (e % 2 == 0 ? 1.0f : -1.0f) * (0.3f + 0.5f * static_cast<float>(unit(random)));
                for (int i = start; i < std::min(kProbes, start + length); ++i)
                    sampleLevels[i] = level;
            }
            for (int i = 0; i < kProbes; ++i) {
                const CProbe probe = table->m_probes[static_cast<size_t>(i)];
                const bool missing = unit(random) < 0.02;
                probe.m_valid[static_cast<size_t>(s)] = missing ? 0 : 1;
                probe.m_values[static_cast<size_t>(s)] =
                    missing ? 0.0f : sampleLevels[i] + noise(random);
            }
        }
        return MakePlotData(std::move(levels));
    }();
    return data;
}

void RenderView(benchmark::State& state, EPlotView view) {
    const SPlotData& data = BigData();
    QImage image(1600, 500, QImage::Format_ARGB32_Premultiplied);
    const SPlotRequest request{view, 0, 0};
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter painter(&image);
        RenderPlot(painter, QRectF(0, 0, 1600, 500), data, request);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations() *
                            (view == EPlotView::Heatmap ? kProbes * kSamples : kProbes));
}

void BM_GenomeView(benchmark::State& state) {
    RenderView(state, EPlotView::Genome);
}
void BM_ChromosomeView(benchmark::State& state) {
    RenderView(state, EPlotView::Chromosome);
}
void BM_PenetranceView(benchmark::State& state) {
    RenderView(state, EPlotView::Penetrance);
}
void BM_Heatmap(benchmark::State& state) {
    RenderView(state, EPlotView::Heatmap);
}

BENCHMARK(BM_GenomeView)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChromosomeView)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PenetranceView)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Heatmap)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Text needs a QGuiApplication; the offscreen platform needs no display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
