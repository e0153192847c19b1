// levelmap-plot: draws the results of a run (the input table and its step
// file) into PNG, SVG or PDF files, with no display.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QString>
#include <QtGlobal>

#include <unistd.h>

#include "analysis/GenomeRegion.h"
#include "analysis/OutputPaths.h"
#include "analysis/StepFile.h"
#include "cli/CleanupSignals.h"
#include "cli/PlotOptions.h"
#include "data/LevelTable.h"
#include "data/NumberFormat.h"
#include "data/ProbeTable.h"
#include "load/LoadWarnings.h"
#include "plot/PlotData.h"
#include "plot/PlotExport.h"
#include "plot/PlotRenderer.h"

namespace {

// STEM of the pictures: the step file's name without ".step.txt", beside the
// input or in the output folder.
std::string PictureStem(const SPlotOptions& options) {
    return OutputStem(InputOutputPaths(options.inputs, options.outputDir));
}

struct SPicture {
    SPlotRequest request;
    std::string suffix;    // the end of its file name
    bool perSample = true; // a picture of request.sample
    std::string path;
};

// Qt's messages go on to its own handler, except its notes on the session's
// runtime folder (none set, or too widely readable), which say nothing about
// the pictures.
QtMessageHandler g_qtHandler = nullptr;
void FilterQtMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text.startsWith(QLatin1String("QStandardPaths: ")) &&
        text.contains(QLatin1String("runtime")))
        return;
    if (g_qtHandler != nullptr)
        g_qtHandler(type, context, text);
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "Error: %s\n", message.c_str());
    return 1;
}

} // namespace

// (Long: the command's steps in the order they run: load, step file, region,
// samples, the pictures and their names; each may end the program with its
// own message, and they share most of their locals.)
int main(int argc, char** argv) {
    SetUpAllocatorForLargeTables();
    RemoveCleanupFilesOnSignals();
    std::vector<std::string> args(argv + 1, argv + argc);
    SPlotOptions options;
    std::string error;
    if (!ParsePlotOptions(args, &options, &error)) {
        std::fprintf(stderr, "levelmap-plot: %s\nTry 'levelmap-plot --help'.\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(PlotUsage().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::puts("levelmap-plot " LEVELMAP_VERSION);
        return 0;
    }

    // Drawing text needs a QGuiApplication; the offscreen platform needs no
    // display. A platform the caller chose is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    g_qtHandler = qInstallMessageHandler(FilterQtMessages);
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QGuiApplication app(qtArgc, qtArgv);

    SLoadOptions loadOptions = LoadOptionsOf(options.inputs);
    SLoadReport report;
    std::optional<CProbeTable> loaded = LoadProbeTable(options.inputs.files, loadOptions, &report);
    if (!loaded) {
        std::fprintf(stderr, "Error: %s\n", LoadFailureMessage(report, options.input).c_str());
        return 1;
    }
    auto table = std::make_shared<CProbeTable>(std::move(*loaded));
    loaded.reset();
    for (const std::string& warning : LoadWarningTexts(report))
        std::fprintf(stderr, "Warning: %s\n", warning.c_str());
    const std::string stepPath =
        options.stepFile.empty() ? InputOutputPaths(options.inputs, "").stepFile : options.stepFile;
    // The step file's levels only: its probe columns are checked against the
    // table's, not kept.
    std::unique_ptr<CLevelTable> levels;
    if (!LoadStepFile(stepPath, table, &levels, &error))
        return Fail(error);
    SPlotData data = MakePlotData(std::move(levels), options.threshold, options.minDiff);
    if (options.units == "auto")
        data.bpPerUnit = GuessPositionUnit(*table);
    else
        ParsePositionUnit(options.units, &data.bpPerUnit);
    // The chromosome of --region or --chromosome as the table names it: chr7,
    // 7, X and chrX alike; a dog's chr23 is its 23rd chromosome, not X.
    const ChromosomeLookup lookup = [&data](const std::string& name, int* chromosome) {
        return data.FindChromosome(name, chromosome);
    };
    SRegion region;
    const bool haveRegion = !options.region.empty();
    if (haveRegion) {
        ParseRegion(options.region, &region, &error, lookup);
        if (!data.FindChromosome(region.chromosomeText, &region.chromosome))
            return Fail("No chromosome " + region.chromosomeText + " in this table (" +
                        options.input + ")");
    }
    int wantedChromosome = 0;
    if (!options.chromosomeText.empty() &&
        !data.FindChromosome(options.chromosomeText, &wantedChromosome))
        return Fail("no chromosome " + options.chromosomeText + " in " + options.input);

    // The samples asked for, in the order given.
    std::vector<int> samples;
    for (const std::string& name : options.samples) {
        int found = -1;
        for (int s = 0; s < data.SampleCount() && found < 0; ++s)
            if (data.samples[static_cast<size_t>(s)].name == name)
                found = s;
        if (found < 0)
            return Fail("no sample named \"" + name + "\" in " + options.input);
        samples.push_back(found);
    }
    if (options.samples.empty())
        for (int s = 0; s < data.SampleCount(); ++s)
            samples.push_back(s);

    const std::string stem = PictureStem(options);
    const std::string ext = "." + options.format;
    // The pictures, each named stem + "." + the sample's part + suffix, or
    // stem + suffix for the pictures of all samples.
    std::vector<SPicture> pictures;
    int width = options.width > 0 ? options.width : 1600;
    int height = options.height > 0 ? options.height : 500;
    if (options.view == "genome") {
        for (int s : samples)
            pictures.push_back({{EPlotView::Genome, s, 0}, ".genome" + ext, true, {}});
    } else if (options.view == "chromosome") {
        if (options.width == 0)
            width = 1200;
        bool anyRun = false;
        if (haveRegion) {
            // The region's run: the first run of its chromosome that reaches
            // into the region, else the chromosome's first run.
            const SFindResult found = FindInPlot(data, options.region);
            if (!found.found)
                return Fail(found.message + " (" + options.input + ")");
            std::string suffix = "." + ChromosomeFileTag(data.ChromosomeName(region.chromosome));
            if (!region.whole)
                suffix +=
                    RegionText(region).substr(RegionText(region).find(':')).replace(0, 1, ".");
            for (int s : samples) {
                SPlotRequest request = RegionRequest(data, s, found.run, found.lo, found.hi);
                pictures.push_back({request, suffix + ext, true, {}});
            }
            anyRun = true;
        }
        for (int s : haveRegion ? std::vector<int>() : samples) {
            // A chromosome in several runs: .chrN, .chrN.2, ...
            for (size_t r = 0; r < data.runs.size(); ++r) {
                const int chr = data.runs[r].chromosome;
                if (wantedChromosome != 0 && chr != wantedChromosome)
                    continue;
                anyRun = true;
                int copy = 1;
                for (size_t q = 0; q < r; ++q)
                    copy += data.runs[q].chromosome == chr ? 1 : 0;
                std::string suffix = "." + ChromosomeFileTag(data.ChromosomeName(chr));
                if (copy > 1)
                    suffix += "." + std::to_string(copy);
                pictures.push_back(
                    {{EPlotView::Chromosome, s, static_cast<int>(r)}, suffix + ext, true, {}});
            }
        }
        if (!anyRun && !samples.empty())
            return Fail("no chromosome " + options.chromosomeText + " in " + options.input);
    } else if (options.view == "penetrance") {
        pictures.push_back({{EPlotView::Penetrance, 0, 0}, ".penetrance" + ext, false, {}});
    } else {
        if (options.height == 0)
            height = std::clamp(140 + 26 * data.SampleCount(), 320, 1400);
        pictures.push_back({{EPlotView::Heatmap, 0, 0}, ".heatmap" + ext, false, {}});
    }

    // A missing output folder is made (with the folders above it), as
    // levelmap-cli makes its own.
    if (!options.outputDir.empty()) {
        const std::string why = MakeFolder(options.outputDir);
        if (!why.empty())
            return Fail("--output-dir " + options.outputDir +
                        ": the folder cannot be made: " + why);
    }

    // The samples' parts of the file names, unique among the samples and
    // short enough that the longest name of a picture fits the file system.
    const size_t slash = stem.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : stem.substr(0, slash + 1);
    const size_t stemName = slash == std::string::npos ? stem.size() : stem.size() - slash - 1;
    const long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    size_t longestSuffix = 0;
    for (const SPicture& picture : pictures)
        longestSuffix = std::max(longestSuffix, picture.suffix.size());
    const size_t room = static_cast<size_t>(nameMax > 0 ? nameMax : 255);
    const size_t partBytes =
        room > stemName + 1 + longestSuffix ? room - stemName - 1 - longestSuffix : 0;
    std::vector<std::string> names;
    for (const SPlotSample& sample : data.samples)
        names.push_back(sample.name);
    const std::vector<std::string> sampleParts = SampleFileNameParts(names, partBytes);
    for (SPicture& picture : pictures)
        picture.path = picture.perSample
                           ? stem + "." + sampleParts[static_cast<size_t>(picture.request.sample)] +
                                 picture.suffix
                           : stem + picture.suffix;
    if (data.SampleCount() == 0 || data.runs.empty())
        return Fail(options.input + ": holds no probes to draw");

    EPlotFormat format = EPlotFormat::Png;
    if (options.format == "svg")
        format = EPlotFormat::Svg;
    else if (options.format == "pdf")
        format = EPlotFormat::Pdf;
    for (const SPicture& picture : pictures) {
        QString saveError;
        if (!SavePlot(QFile::decodeName(picture.path.c_str()), format, QSize(width, height), data,
                      picture.request, &saveError))
            return Fail(saveError.toStdString());
        if (!options.quiet)
            std::fprintf(stderr, "Wrote %s\n", picture.path.c_str());
    }
    return 0;
}
