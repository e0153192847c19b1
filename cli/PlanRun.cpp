#include "cli/PlanRun.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "analysis/OutputPaths.h"
#include "cli/CliMain.h"
#include "cli/CliOptions.h"
#include "cli/EachRun.h"
#include "cli/InputOptions.h"
#include "data/ProbeTable.h"

namespace {

// The peak memory of a run: a fixed part, a part per bin (its place, its
// identifier and name in the table's text, its end, depth and weight where
// the format has them: about 36 bytes for a probe of an array, 48 for a bin
// of GATK or QDNAseq, whose identifiers the loader makes from the place,
// and 60 for a cnvkit bin, which adds a gene name, a depth and a weight),
// per value (the loaded value and its flag, 5 bytes, and its level, 4) and
// per sample (its name, noise estimate, summary and run state). Measured
// with levelmap-cli --timings --jobs 1 (peak memory):
//   3,000,000 cnvkit bins x 1                199.8 MiB (estimate +1 %)
//   3,000,000 GATK bins x 1                  159.0 MiB (+5 %)
//   300,000 x 10, Illumina matrix export
//     with 10 columns per sample              39.3 MiB (+2 %)
//   2 x 10,000,000 samples                 2,744.0 MiB (+0.3 %)
//   1,800,000 x 4 tumour-like (bench/e2e.sh) 123.4 MiB (+4 %)
constexpr double kBaseMiB = 4.0;
double BytesPerBin(EInputFormat format) {
    switch (format) {
    case EInputFormat::Cnvkit:
        return 60.0;
    case EInputFormat::Gatk:
    case EInputFormat::QdnaseqBins:
    case EInputFormat::QdnaseqIgv:
        return 48.0;
    default:
        return 36.0;
    }
}
constexpr double kBytesPerValue = 9.05;
constexpr double kBytesPerSample = 270.0;
// CPU time: the segmenting per value (the slower e2e table's), the reading
// per byte of input, and the work per sample.
constexpr double kSecondsPerValue = 0.96e-6;
constexpr double kSecondsPerByte = 10e-9;
constexpr double kSecondsPerSample = 30e-6;

struct SPlanLine {
    std::string stem;
    std::string files;
    std::string format;
    std::int64_t bins = 0;
    std::int64_t samples = 0;
    bool estimated = false;
    double mib = 0.0;
    double seconds = 0.0;
};

} // namespace

int RunPlan(const SCliOptions& options, std::FILE* out, std::FILE* err) {
    std::vector<std::vector<std::string>> groups;
    std::string error;
    if (options.each) {
        if (!SplitEachGroups(options.inputs.files, &groups, &error)) {
            std::fprintf(err, "levelmap-cli: %s\nTry 'levelmap-cli --help'.\n", error.c_str());
            return kExitUsage;
        }
    } else {
        groups.push_back(options.inputs.files);
    }
    int status = kExitDone;
    std::fputs("Table\tFormat\tBins\tSamples\tBinsCounted\tMemoryMiB\tSeconds\tFiles\n", out);
    for (const std::vector<std::string>& group : groups) {
        SInputOptions inputs = options.inputs;
        inputs.files = group;
        SPlanLine line;
        const std::string stem = OutputStem(InputOutputPaths(inputs, options.outputDir));
        line.stem = stem.substr(stem.rfind('/') + 1);
        std::int64_t bytes = 0;
        std::int64_t largestBins = 0;
        bool ok = true;
        double bytesPerBin = 0.0;
        for (const std::string& file : group) {
            SLoadOptions loadOptions = LoadOptionsOf(options.inputs);
            STableSurvey survey;
            SLoadReport report;
            if (!SurveyTable(file, loadOptions, &survey, &report)) {
                report.errorFile = file;
                std::fprintf(err, "Error: %s\n", LoadFailureMessage(report, file).c_str());
                ok = false;
                break;
            }
            line.files += (line.files.empty() ? "" : " + ") + file;
            if (line.format.empty())
                line.format = InputFormatName(survey.format);
            bytesPerBin = std::max(bytesPerBin, BytesPerBin(survey.format));
            // Joined files of the same bins: the union is the largest file's.
            line.bins = std::max(line.bins, survey.rows);
            largestBins = std::max(largestBins, survey.rows);
            line.samples += survey.samples;
            line.estimated = line.estimated || survey.estimated;
            bytes += survey.fileBytes;
        }
        if (!ok) {
            status = kExitFailed;
            continue;
        }
        const double bins = static_cast<double>(line.bins);
        const double samples = static_cast<double>(line.samples);
        const double values = bins * samples;
        // A join loads one file at a time beside the union.
        const double joining =
            group.size() > 1 ? bytesPerBin * static_cast<double>(largestBins) : 0;
        line.mib = kBaseMiB + (bytesPerBin * bins + kBytesPerValue * values +
                               kBytesPerSample * samples + joining) /
                                  (1024.0 * 1024.0);
        line.seconds = kSecondsPerValue * values + kSecondsPerByte * static_cast<double>(bytes) +
                       kSecondsPerSample * samples;
        std::fprintf(out, "%s\t%s\t%lld\t%lld\t%s\t%.1f\t%.1f\t%s\n", line.stem.c_str(),
                     line.format.c_str(), static_cast<long long>(line.bins),
                     static_cast<long long>(line.samples), line.estimated ? "estimated" : "counted",
                     line.mib, line.seconds, line.files.c_str());
    }
    if (std::fflush(out) != 0) {
        std::fprintf(err, "Error: the plan could not be printed\n");
        return kExitFailed;
    }
    return status;
}
